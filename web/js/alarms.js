// The Alarms page: the alarms that are not normal, live, with Acknowledge (a comment) and Shelve
// (1, 8 or 24 hours, a reason) for operators; the journal of a day, filtered, and its CSV.

import { byId, el, setText } from './dom.js';
import { getJson, post } from './api.js';
import { startPage } from './nav.js';
import { connectLive } from './live.js';
import { alarms, priorityRank, subscribe, unacknowledged } from './alarmstore.js';
import { isoDate, localTime, number } from './format.js';

const kActiveColumns = [
  ['Priority', 'Priority'], ['Tank', 'Tank'], ['Words', 'Alarm'], ['State', 'State'],
  ['Value', 'Value'], ['Limit', 'Limit'], ['Since', 'Since'], ['Note', 'Note'], ['Act', ''],
];
const kJournalColumns = [
  ['Time', 'Time'], ['Tank', 'Tank'], ['Words', 'Alarm'], ['Transition', 'Transition'],
  ['State', 'State'], ['Priority', 'Priority'], ['Value', 'Value'], ['Limit', 'Limit'],
  ['User', 'User'], ['Comment', 'Comment'],
];
const kStateWords = {
  ActiveUnacknowledged: 'Active, unacknowledged',
  ActiveAcknowledged: 'Active, acknowledged',
  ReturnedUnacknowledged: 'Returned, unacknowledged',
  Shelved: 'Shelved',
  Normal: 'Normal',
};

let canAct = false;
let journalTimer = null;
const rows = new Map(); // key -> { row, cells, form }

function tankText(a) {
  return a.TankName ? `${a.Tank} ${a.TankName}` : String(a.Tank);
}

function noteText(a) {
  if (a.State === 'Shelved')
    return `Shelved by ${a.ShelveUser || '?'} until ${localTime(a.ShelvedUntil)}: ${a.ShelveReason || ''}`;
  if (a.AckUser) return `Acknowledged by ${a.AckUser}${a.AckComment ? ': ' + a.AckComment : ''}`;
  return '';
}

function showError(message) {
  const p = byId('act-error');
  setText(p, message || '');
  p.hidden = !message;
}

async function act(url, body) {
  showError('');
  try {
    await post(url, body);
    return true;
  } catch (e) {
    showError(e.message);
    return false;
  }
}

// The form under an alarm's buttons: a comment to acknowledge, or hours and a reason to shelve.
function openForm(entry, alarm, kind) {
  entry.form?.remove();
  const text = el('input', { type: 'text', maxlength: '500', required: kind === 'shelve' ? '' : null,
                             'aria-label': kind === 'ack' ? 'Comment' : 'Reason',
                             placeholder: kind === 'ack' ? 'Comment' : 'Reason' });
  const hours = el('select', { 'aria-label': 'Hours' },
                   ...[1, 8, 24].map((h) => el('option', { value: String(h) }, `${h} h`)));
  const confirm = el('button', { type: 'submit', class: 'primary' },
                     kind === 'ack' ? 'Acknowledge' : 'Shelve');
  const cancel = el('button', { type: 'button' }, 'Cancel');
  const form = el('form', { class: 'act-form', 'data-kind': kind },
                  kind === 'shelve' ? hours : null, text, confirm, cancel);
  cancel.addEventListener('click', () => { form.remove(); entry.form = null; });
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    confirm.disabled = true;
    const ok = kind === 'ack'
      ? await act('/api/alarms/ack', { key: alarm.Key, comment: text.value })
      : await act('/api/alarms/shelve', { key: alarm.Key, hours: Number(hours.value), reason: text.value });
    confirm.disabled = false;
    if (ok) { form.remove(); entry.form = null; }
  });
  entry.cells.Act.append(form);
  entry.form = form;
  text.focus();
}

function buttons(entry, alarm) {
  if (!canAct) return [];
  const out = [];
  if (unacknowledged(alarm) || (alarm.State === 'Shelved' && alarm.Underlying?.endsWith('Unacknowledged'))) {
    const b = el('button', { type: 'button', class: 'ack' }, 'Acknowledge');
    b.addEventListener('click', () => openForm(entry, alarm, 'ack'));
    out.push(b);
  }
  if (alarm.State === 'Shelved') {
    const b = el('button', { type: 'button', class: 'unshelve' }, 'Unshelve');
    b.addEventListener('click', () => act('/api/alarms/unshelve', { key: alarm.Key }));
    out.push(b);
  } else {
    const b = el('button', { type: 'button', class: 'shelve' }, 'Shelve');
    b.addEventListener('click', () => openForm(entry, alarm, 'shelve'));
    out.push(b);
  }
  return out;
}

function fill(entry, a) {
  const c = entry.cells;
  setText(c.Priority, a.Priority);
  c.Tank.replaceChildren(el('a', { href: '/tank.html?id=' + encodeURIComponent(a.Tank) }, tankText(a)));
  setText(c.Words, a.Words);
  setText(c.State, kStateWords[a.State] || a.State);
  setText(c.Value, number(a.Value));
  setText(c.Limit, number(a.Limit));
  setText(c.Since, localTime(a.Since));
  setText(c.Note, noteText(a));
  entry.row.dataset.priority = a.Priority;
  entry.row.dataset.state = a.State;
  const stamp = `${a.State}|${canAct}`;
  if (entry.stamp !== stamp) {
    entry.stamp = stamp;
    entry.box.replaceChildren(...buttons(entry, a));
  }
}

function render() {
  const list = [...alarms.values()].sort((a, b) =>
    priorityRank(b.Priority) - priorityRank(a.Priority) || (a.Since || '').localeCompare(b.Since || ''));
  const body = byId('active-rows');
  for (const [key, entry] of rows)
    if (!alarms.has(key)) { entry.row.remove(); rows.delete(key); }
  for (const a of list) {
    let entry = rows.get(a.Key);
    if (!entry) {
      const cells = {};
      const tds = kActiveColumns.map(([field, title]) =>
        (cells[field] = el('td', { 'data-field': field, 'data-label': title })));
      entry = { row: el('tr', { 'data-key': a.Key }, ...tds), cells, form: null,
                box: el('div', { class: 'act-buttons' }) };
      cells.Act.append(entry.box);
      rows.set(a.Key, entry);
    }
    fill(entry, a);
    body.append(entry.row); // in the list's order
  }
  const unacked = list.filter(unacknowledged).length;
  setText(byId('active-summary'), list.length === 0 ? 'No alarm is active.' :
    `${list.length} alarm${list.length === 1 ? '' : 's'}, ${unacked} unacknowledged`);
}

function journalQuery() {
  const q = new URLSearchParams({ date: byId('journal-date').value });
  const tank = byId('journal-tank').value.trim();
  const priority = byId('journal-priority').value;
  const text = byId('journal-text').value.trim();
  if (tank) q.set('tank', tank);
  if (priority) q.set('priority', priority);
  if (text) q.set('text', text);
  return q.toString();
}

async function loadJournal() {
  const query = journalQuery();
  byId('journal-csv').href = '/api/alarms/journal.csv?' + query;
  setText(byId('journal-note'), 'Loading…');
  try {
    const day = await getJson('/api/alarms/journal?' + query);
    const body = byId('journal-rows');
    body.replaceChildren(...day.rows.slice().reverse().map((r) => el('tr', { 'data-priority': r.Priority },
      ...kJournalColumns.map(([field]) => {
        let text = r[field];
        if (field === 'Time') text = localTime(r.Time);
        else if (field === 'Tank') text = r.TankName ? `${r.Tank} ${r.TankName}` : r.Tank;
        else if (field === 'Words') text = r.Words || r.Quantity || '';
        else if (field === 'Value' || field === 'Limit') text = number(r[field]);
        else if (field === 'State') text = kStateWords[r.State] || r.State;
        return el('td', { 'data-field': field }, text ?? '');
      }))));
    const notes = [`${day.rows.length} row${day.rows.length === 1 ? '' : 's'}`];
    if (!day.found) notes.push('no journal for this day');
    if (day.truncated) notes.push('the last ones only');
    if (day.error) notes.push(day.error);
    setText(byId('journal-note'), notes.join(', '));
  } catch (e) {
    setText(byId('journal-note'), e.message);
  }
}

const s = await startPage();
canAct = s.role === 'operator' || s.role === 'admin';
byId('active-head').replaceChildren(...kActiveColumns.map(([, t]) => el('th', { scope: 'col' }, t)));
byId('journal-head').replaceChildren(...kJournalColumns.map(([, t]) => el('th', { scope: 'col' }, t)));
byId('journal-date').value = isoDate(new Date());
byId('journal-form').addEventListener('submit', (event) => {
  event.preventDefault();
  loadJournal();
});
subscribe(() => {
  render();
  // A new transition: the day's journal shown follows when it is today's.
  if (byId('journal-date').value === isoDate(new Date())) scheduleJournal();
});
function scheduleJournal() {
  clearTimeout(journalTimer);
  journalTimer = setTimeout(loadJournal, 500);
}
connectLive({});
loadJournal();
