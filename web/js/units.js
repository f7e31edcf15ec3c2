// The Units page: how every polled unit answers, with the columns of "LinkStatus.txt", live.

import { byId, el, setText } from './dom.js';
import { startPage } from './nav.js';
import { connectLive } from './live.js';
import { localTime, number } from './format.js';

const kColumns = [
  ['Unit', 'Unit'], ['Tanks', 'Tanks'], ['State', 'State'], ['Polls', 'Polls'],
  ['Replies', 'Replies'], ['CRCErrors', 'CRC Errors'], ['Misses', 'Misses'],
  ['ConsecutiveMisses', 'Misses in a Row'], ['LastReply', 'Last Reply'], ['ReplyMs', 'Reply ms'],
];
const rows = new Map();
const body = byId('unit-rows');

function text(unit, field) {
  const value = unit[field];
  if (field === 'LastReply') return localTime(value);
  return typeof value === 'number' ? number(value) : value ?? '';
}

function upsert(units) {
  for (const unit of units) {
    const key = String(unit.Unit);
    let row = rows.get(key);
    if (!row) {
      row = el('tr', {}, ...kColumns.map(([field, title]) => el('td', { 'data-label': title,
                                                                        'data-field': field })));
      rows.set(key, row);
      body.append(row);
    }
    kColumns.forEach(([field], i) => setText(row.children[i], text(unit, field)));
    row.dataset.state = unit.State || '';
  }
}

function remove(keys) {
  for (const key of keys) {
    rows.get(key)?.remove();
    rows.delete(key);
  }
}

function summarise() {
  let lost = 0;
  for (const row of rows.values()) if (row.dataset.state === 'Lost') ++lost;
  setText(byId('units-summary'),
          `${rows.size} unit${rows.size === 1 ? '' : 's'} polled` + (lost ? `, ${lost} lost` : ''));
  byId('units-empty').hidden = rows.size > 0;
}

// The history in PostgreSQL, when the collector keeps one.
function showHistorian(historian) {
  const line = byId('historian');
  line.hidden = !historian || historian.State === 'Off';
  if (line.hidden) return;
  const parts = [`Historian: ${historian.State === 'Connected' ? 'connected' : 'not connected'}`,
                 `${number(historian.Backlog ?? 0)} rows waiting`];
  if (historian.LastCommit) parts.push(`last commit ${localTime(historian.LastCommit)}`);
  setText(line, parts.join(', '));
  line.dataset.state = historian.State;
}

await startPage();
byId('unit-head').replaceChildren(...kColumns.map(([, title]) => el('th', { scope: 'col' }, title)));
connectLive({
  state(state) {
    remove([...rows.keys()]);
    upsert(state.units);
    summarise();
    showHistorian(state.historian?.[0]);
  },
  historian(change) {
    showHistorian(change.historian?.[0]);
  },
  units(change) {
    upsert(change.units);
    remove(change.removed);
    summarise();
  },
});
