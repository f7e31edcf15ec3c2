// The login page: the form goes as JSON; a good login opens the page asked for.

const form = document.getElementById('login-form');
const error = document.getElementById('login-error');

// Only a path of this server, never another site.
function nextPage() {
  const next = new URLSearchParams(location.search).get('next') || '/';
  return next.startsWith('/') && !next.startsWith('//') && !next.startsWith('/\\') ? next : '/';
}

form.addEventListener('submit', async (event) => {
  event.preventDefault();
  error.hidden = true;
  const button = document.getElementById('login-button');
  button.disabled = true;
  try {
    const response = await fetch('/api/login', {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ user: form.user.value, password: form.password.value }),
    });
    if (response.ok) {
      location.href = nextPage();
      return;
    }
    const body = await response.json().catch(() => ({}));
    error.textContent = body.error || response.statusText;
    error.hidden = false;
  } catch (_) {
    error.textContent = 'The console cannot be reached.';
    error.hidden = false;
  } finally {
    button.disabled = false;
  }
});
