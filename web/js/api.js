// The console's API as the pages use it: the session with its CSRF token, and JSON requests
// that send a page without a login to the login page.

let csrf = null;

export function toLogin() {
  const next = location.pathname + location.search;
  location.href = '/login.html?next=' + encodeURIComponent(next);
}

async function checked(response) {
  if (response.status === 401) {
    toLogin();
    throw new Error('Log in first.');
  }
  if (!response.ok) {
    let message = response.statusText;
    try {
      message = (await response.json()).error || message;
    } catch (_) {
      // not JSON: the status text says enough
    }
    throw new Error(message);
  }
  return response.json();
}

export async function getJson(url) {
  return checked(await fetch(url, { credentials: 'same-origin' }));
}

export async function session() {
  const s = await getJson('/api/session');
  csrf = s.csrf || null;
  return s;
}

export async function post(url, body = {}) {
  return send('POST', url, body);
}

export async function put(url, body = {}) {
  return send('PUT', url, body);
}

async function send(method, url, body) {
  return checked(await fetch(url, {
    method,
    credentials: 'same-origin',
    headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrf || '' },
    body: JSON.stringify(body),
  }));
}
