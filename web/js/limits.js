// A tank's alarm limits on its page: shown to everyone, edited by an admin (HiHi, Hi, Lo, LoLo,
// deadband and on-delay per quantity, the capacity for the fill percentage), saved through the
// API, which journals the change with the user.

import { el, setText } from './dom.js';
import { put } from './api.js';
import { limits, subscribe } from './alarmstore.js';
import { number } from './format.js';

const kQuantities = [
  ['Level', 'Level'], ['Volume', 'Volume'], ['Temperature', 'Temperature'],
  ['LevelBelow', 'Level Below'], ['VolumeBelow', 'Volume Below'],
  ['LevelAbove', 'Level Above'], ['VolumeAbove', 'Volume Above'],
];
const kFields = [['HiHi', 'HiHi'], ['Hi', 'Hi'], ['Lo', 'Lo'], ['LoLo', 'LoLo'],
  ['Deadband', 'Deadband'], ['OnDelay', 'On-delay s']];

function valueOrNull(input) {
  const text = input.value.trim();
  return text === '' ? null : Number(text);
}

// `interfaceTank()`: whether the tank has the values below and above (they get rows too).
export function mountLimits(box, id, role, interfaceTank) {
  const admin = role === 'admin';
  const inputs = {};
  const note = el('p', { class: 'note', 'aria-live': 'polite' });
  const capacity = el('input', { type: 'number', step: 'any', min: '0', id: 'limit-Capacity',
                                 'aria-label': 'Capacity', disabled: admin ? null : '' });
  const head = el('tr', {}, el('th', { scope: 'col' }, 'Quantity'),
                  ...kFields.map(([, title]) => el('th', { scope: 'col' }, title)));
  const body = el('tbody');
  const table = el('table', { class: 'data-table limits-table' }, el('thead', {}, head), body);
  const save = el('button', { type: 'submit', class: 'primary', id: 'limits-save' }, 'Save limits');
  const form = el('form', { class: 'limits-form', id: 'limits-form' },
                  el('label', { class: 'capacity' }, 'Capacity ', capacity),
                  el('div', { class: 'table-box' }, table), admin ? save : null, note);
  box.replaceChildren(form);
  let shownQuantities = '';
  let editing = false;

  function rowsFor(quantities) {
    body.replaceChildren(...quantities.map(([q, title]) => el('tr', {},
      el('th', { scope: 'row' }, title),
      ...kFields.map(([f, label]) => {
        const input = el('input', { type: 'number', step: 'any', id: `limit-${q}-${f}`,
                                    'aria-label': `${title} ${label}`, disabled: admin ? null : '' });
        inputs[`${q}.${f}`] = input;
        return el('td', { 'data-label': label }, input);
      }))));
  }

  function fill() {
    const current = limits.get(String(id)) || {};
    const quantities = kQuantities.filter(([q], i) => i < 3 || interfaceTank() || current[q]);
    const names = quantities.map(([q]) => q).join();
    if (names !== shownQuantities) {
      shownQuantities = names;
      rowsFor(quantities);
    }
    capacity.value = current.Capacity ?? '';
    for (const [q] of quantities)
      for (const [f] of kFields) {
        const v = current[q]?.[f];
        inputs[`${q}.${f}`].value = v === undefined ? '' : number(v);
      }
  }

  form.addEventListener('input', () => { editing = true; });
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const limitsBody = { Capacity: valueOrNull(capacity) };
    for (const [q] of kQuantities) {
      const values = {};
      let any = false;
      for (const [f] of kFields) {
        const input = inputs[`${q}.${f}`];
        if (!input) continue;
        const v = valueOrNull(input);
        if (v !== null) any = true;
        values[f] = v;
      }
      if (any) limitsBody[q] = values;
    }
    save.disabled = true;
    try {
      await put(`/api/limits/${encodeURIComponent(id)}`, limitsBody);
      editing = false;
      setText(note, 'Saved.');
    } catch (e) {
      setText(note, e.message);
    } finally {
      save.disabled = false;
    }
  });
  // Live changes fill the form unless the admin is typing in it.
  subscribe(() => {
    if (!editing) fill();
  });
}
