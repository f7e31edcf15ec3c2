// The Tanks page: a card per tank of the collector's table (or a table with the grid's
// columns), filtered by ID or name, changed in place as the live channel reports.

import { byId, el, setText } from './dom.js';
import { startPage } from './nav.js';
import { connectLive } from './live.js';
import { kColumns, TankView } from './tankview.js';
import { limits, subscribe, tankPriority } from './alarmstore.js';

const views = new Map();
const cards = byId('cards');
const rows = byId('tank-rows');
let live = null;
let filter = '';
let tableView = localStorage.getItem('lw.view') === 'table';

function matches(view) {
  return !filter || view.searchText.includes(filter);
}

function showView() {
  byId('view-cards').setAttribute('aria-pressed', String(!tableView));
  byId('view-table').setAttribute('aria-pressed', String(tableView));
  if (tableView) {
    const missing = [...views.values()].filter((v) => !v.row);
    rows.append(...missing.map((v) => v.tableRow()));
  }
  cards.hidden = tableView;
  byId('table-box').hidden = !tableView;
}

function summarise() {
  let stale = 0;
  let lost = 0;
  for (const v of views.values()) {
    if (v.tank.Stale) ++stale;
    if (v.tank.Lost) ++lost;
  }
  const parts = [`${views.size} tank${views.size === 1 ? '' : 's'}`];
  if (stale) parts.push(`${stale} stale`);
  if (lost) parts.push(`${lost} behind a lost unit`);
  setText(byId('summary'), parts.join(', '));
  byId('empty').hidden = views.size > 0;
}

function applyFilter(view) {
  const hide = !matches(view);
  view.card.hidden = hide;
  if (view.row) view.row.hidden = hide;
}

function upsert(tanks) {
  const newCards = [];
  const newRows = [];
  for (const tank of tanks) {
    let view = views.get(tank.ID);
    if (view) {
      view.update(tank);
    } else {
      view = new TankView(tank);
      views.set(tank.ID, view);
      newCards.push(view.card);
      if (tableView) newRows.push(view.tableRow());
    }
    applyFilter(view);
    markAlarms(view);
    view.tickAge(live ? live.now() : Date.now());
  }
  cards.append(...newCards);
  rows.append(...newRows);
}

function remove(ids) {
  for (const id of ids) {
    const view = views.get(id);
    if (!view) continue;
    view.card.remove();
    view.row?.remove();
    views.delete(id);
  }
}

// The card's colour from the tank's alarms, its fill from the limits' capacity.
function markAlarms(view) {
  view.setAlarms(tankPriority(view.id), limits.get(String(view.id))?.Capacity);
}

const started = startPage();
subscribe(() => {
  for (const view of views.values()) markAlarms(view);
});
byId('tank-head').replaceChildren(...kColumns.map(([, title]) => el('th', { scope: 'col' }, title)));
showView();
byId('view-cards').addEventListener('click', () => {
  tableView = false;
  localStorage.setItem('lw.view', 'cards');
  showView();
});
byId('view-table').addEventListener('click', () => {
  tableView = true;
  localStorage.setItem('lw.view', 'table');
  showView();
});
byId('filter').addEventListener('input', (event) => {
  filter = event.target.value.trim().toLowerCase();
  for (const view of views.values()) applyFilter(view);
});

live = connectLive({
  state(state) {
    const keep = new Set(state.tanks.map((t) => t.ID));
    remove([...views.keys()].filter((id) => !keep.has(id)));
    upsert(state.tanks);
    summarise();
  },
  tanks(change) {
    upsert(change.tanks);
    remove(change.removed);
    summarise();
  },
});
setInterval(() => {
  const now = live.now();
  for (const view of views.values()) if (!view.card.hidden || (view.row && !view.row.hidden)) view.tickAge(now);
}, 1000);
await started;
