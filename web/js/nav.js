// The bar at the top of every page: the pages, the user and role, and logout.

import { el } from './dom.js';
import { post, session, toLogin } from './api.js';

const kPages = [
  ['tanks', '/', 'Tanks'],
  ['units', '/units.html', 'Units'],
  ['alarms', '/alarms.html', 'Alarms'],
];

export async function startPage() {
  const s = await session();
  const bar = document.getElementById('topbar');
  const current = document.body.dataset.page;
  const links = el('nav', { 'aria-label': 'Pages' });
  for (const [page, href, title] of kPages) {
    links.append(el('a', { href, 'aria-current': page === current ? 'page' : null }, title));
  }
  const who = el('span', { class: 'who' }, s.user, ' ', el('span', { class: 'role' }, s.role));
  const right = el('div', { class: 'account' }, who);
  if (!s.anonymous) {
    const logout = el('button', { type: 'button', id: 'logout' }, 'Log out');
    logout.addEventListener('click', async () => {
      try {
        await post('/api/logout');
      } finally {
        toLogin();
      }
    });
    right.append(logout);
  }
  bar.replaceChildren(el('a', { class: 'brand', href: '/' }, 'Levelwatch'), links, right);
  return s;
}
