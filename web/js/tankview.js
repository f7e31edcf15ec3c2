// One tank as the Tanks page shows it: a card and a table row, kept up to date in place.

import { el, setText } from './dom.js';
import { ageSeconds, ageText, battery, localTime, number } from './format.js';

// The grid's columns, in its order.
export const kColumns = [
  ['ID', 'ID'], ['TankName', 'Tank Name'], ['StatusText', 'Status'], ['Level', 'Level'],
  ['Volume', 'Volume'], ['Temperature', 'Temp'], ['LevelBelow', 'Level Below'],
  ['VolumeBelow', 'Vol Below'], ['VolumeAbove', 'Vol Above'], ['LevelAbove', 'Level Above'],
  ['Input1', 'Input 1'], ['Input2', 'Input 2'], ['Alarm1', 'Alarm 1'], ['Alarm2', 'Alarm 2'],
  ['Alarm3', 'Alarm 3'], ['Alarm4', 'Alarm 4'], ['BatDisplay', 'Battery Display'],
  ['BatSender', 'Battery Sender'], ['DateTime', 'Last Update'], ['ComTypeText', 'Com Type'],
  ['DispTypeText', 'Display Type'],
];

function cellText(tank, field) {
  const value = tank[field];
  if (field.startsWith('Alarm')) return value ? 'On' : value === false ? 'Off' : '';
  if (field.startsWith('Bat')) return battery(value).word;
  if (field === 'DateTime') return localTime(value);
  return typeof value === 'number' ? number(value) : value ?? '';
}

function batteryBar(label) {
  const fill = el('span', { class: 'bar-fill' });
  const word = el('span', { class: 'bar-word' });
  const box = el('div', { class: 'battery' }, el('span', { class: 'bar-label' }, label),
                 el('span', { class: 'bar' }, fill), word);
  return { box, fill, word };
}

export class TankView {
  constructor(tank) {
    this.id = tank.ID;
    const link = el('a', { href: '/tank.html?id=' + encodeURIComponent(tank.ID) });
    this.idText = el('span', { class: 'tank-id' });
    this.name = el('span', { class: 'tank-name' });
    link.append(this.idText, this.name);
    this.status = el('span', { class: 'status' });
    this.marks = el('span', { class: 'marks' });
    this.values = el('dl', { class: 'values' });
    this.alarms = [1, 2, 3, 4].map((n) => el('span', { class: 'alarm' }, 'A' + n));
    this.batteries = [batteryBar('Display'), batteryBar('Sender')];
    this.updated = el('span', { class: 'updated' });
    this.age = el('span', { class: 'age' });
    this.card = el('article', { class: 'card' },
      el('header', {}, link, this.status),
      this.marks, this.values,
      el('div', { class: 'alarms', 'aria-label': 'Alarms' }, ...this.alarms),
      el('div', { class: 'batteries' }, ...this.batteries.map((b) => b.box)),
      el('footer', {}, this.updated, this.age));
    this.row = null; // made when the table is first shown
    this.capacity = undefined;
    this.alarmPriority = null;
    this.update(tank);
  }

  // The tank's alarms (the highest priority active or unacknowledged, null for none) and its
  // capacity from the limits, for the card's colour and the fill percentage.
  setAlarms(priority, capacity) {
    if (priority === this.alarmPriority && capacity === this.capacity) return;
    this.alarmPriority = priority;
    this.capacity = capacity;
    for (const p of ['High', 'Medium', 'Low']) this.card.classList.toggle('alarm-' + p.toLowerCase(), priority === p);
    this.card.dataset.alarm = priority || '';
    this.row?.classList.toggle('in-alarm', !!priority);
    this.update(this.tank);
  }

  // The table row, made on first use: most people look at the cards.
  tableRow() {
    if (!this.row) {
      this.cells = kColumns.map(([field]) => el('td', { 'data-field': field }));
      this.cells[0].append(el('a', { href: '/tank.html?id=' + encodeURIComponent(this.id) }));
      this.row = el('tr', {}, ...this.cells);
      this.row.hidden = this.card.hidden;
      this.updateRow();
    }
    return this.row;
  }

  updateRow() {
    const tank = this.tank;
    this.row.classList.toggle('stale', !!tank.Stale || !!tank.Lost);
    kColumns.forEach(([field], i) => {
      const cell = this.cells[i];
      setText(i === 0 ? cell.firstChild : cell, cellText(tank, field));
      if (field.startsWith('Alarm')) cell.classList.toggle('on', !!tank[field]);
    });
  }

  update(tank) {
    this.tank = tank;
    this.searchText = `${tank.ID} ${tank.TankName || ''}`.toLowerCase();
    setText(this.idText, tank.ID);
    setText(this.name, tank.TankName || '');
    setText(this.status, tank.StatusText ?? (tank.Status === undefined ? '' : tank.Status));
    this.status.classList.toggle('bad', tank.Status !== undefined && tank.Status !== 0);

    const marks = [];
    if (tank.Lost) marks.push(el('span', { class: 'mark lost' }, 'Unit lost'));
    if (tank.Stale) marks.push(el('span', { class: 'mark stale' }, 'Stale'));
    this.marks.replaceChildren(...marks);
    this.card.classList.toggle('stale', !!tank.Stale);
    this.card.classList.toggle('lost', !!tank.Lost);

    const shown = [['Level', 'Level'], ['Volume', 'Volume'], ['Temperature', 'Temp'],
      ['LevelBelow', 'Level Below'], ['VolumeBelow', 'Vol Below'],
      ['LevelAbove', 'Level Above'], ['VolumeAbove', 'Vol Above']]
      .filter(([field], i) => i < 3 || tank[field] !== undefined);
    const items = shown.flatMap(([field, title]) => [
      el('dt', {}, title), el('dd', { 'data-field': field }, number(tank[field]))]);
    if (this.capacity > 0 && typeof tank.Volume === 'number') {
      const percent = (tank.Volume / this.capacity) * 100;
      items.push(el('dt', {}, 'Fill'), el('dd', { 'data-field': 'Fill' }, `${percent.toFixed(1)} %`));
    }
    if (this.alarmPriority) {
      items.push(el('dt', {}, 'Alarm'), el('dd', { 'data-field': 'AlarmPriority' }, this.alarmPriority));
    }
    this.values.replaceChildren(...items);

    this.alarms.forEach((a, i) => {
      const on = !!tank['Alarm' + (i + 1)];
      a.classList.toggle('on', on);
      a.setAttribute('title', `Alarm ${i + 1} ${on ? 'on' : 'off'}`);
    });
    ['BatDisplay', 'BatSender'].forEach((field, i) => {
      const b = battery(tank[field]);
      const bar = this.batteries[i];
      bar.fill.className = 'bar-fill ' + b.kind;
      bar.fill.style.width = `${Math.round(b.fill * 100)}%`;
      setText(bar.word, b.word);
    });
    setText(this.updated, localTime(tank.DateTime));
    if (this.row) this.updateRow();
  }

  tickAge(now) {
    const age = ageSeconds(this.tank.DateTime, now);
    setText(this.age, age === null ? '' : ageText(age) + ' ago');
  }
}
