// The Tank page: the chosen day's trend of one tank (with zoom), the month's daily minima and
// maxima, the CSV of both, and the tank's current values, live.

import uPlot from '/vendor/uPlot.esm.js';
import { byId, el, setText } from './dom.js';
import { getJson } from './api.js';
import { startPage } from './nav.js';
import { connectLive } from './live.js';
import { battery, isoDate, localTime, number } from './format.js';
import { mountLimits } from './limits.js';
import { limits, subscribe, tankPriority } from './alarmstore.js';

// The trend's series: the colours of the operator's program's chart.
const kSeries = [
  ['Level', '#8080ff', 'y'], ['Volume', '#4466a3', 'y'], ['Temperature', '#f39c35', 'r'],
  ['LevelBelow', '#f14c14', 'y'], ['VolumeBelow', '#4e97a8', 'y'], ['LevelAbove', '#2b406b', 'y'],
  ['VolumeAbove', '#1d7b63', 'y'], ['Input1', '#b3080e', 'r'], ['Input2', '#f2c05d', 'r'],
];
const kMonthBands = [
  ['Level', 'Level'], ['Volume', 'Vol'], ['Temperature', 'Temp'], ['LevelBelow', 'Level Below'],
  ['VolumeBelow', 'Vol Below'], ['LevelAbove', 'Level Above'], ['VolumeAbove', 'Vol Above'],
  ['Input1', 'Input1'], ['Input2', 'Input2'],
];

const params = new URLSearchParams(location.search);
const id = params.get('id') || '';
const dateInput = byId('date');
let chart = null;
let loaded = { day: null, month: null };

function chartWidth() {
  return Math.max(280, byId('chart').clientWidth);
}

function chartHeight() {
  return window.innerWidth < 600 ? 260 : 380;
}

let current = null;

function showNow(tank) {
  if (!tank) return;
  current = tank;
  setText(byId('tank-title'), tank.TankName ? `${tank.ID} – ${tank.TankName}` : tank.ID);
  document.title = `Levelwatch – Tank ${tank.ID}`;
  const items = [['Status', tank.StatusText ?? ''], ['Level', number(tank.Level)],
    ['Volume', number(tank.Volume)], ['Temp', number(tank.Temperature)],
    ['Battery', `${battery(tank.BatDisplay).word} / ${battery(tank.BatSender).word}`],
    ['Last Update', localTime(tank.DateTime)]];
  const capacity = limits.get(String(tank.ID))?.Capacity;
  if (capacity > 0 && typeof tank.Volume === 'number')
    items.push(['Fill', `${((tank.Volume / capacity) * 100).toFixed(1)} %`]);
  const priority = tankPriority(tank.ID);
  if (priority) items.push(['Alarm', priority]);
  byId('tank-now').dataset.alarm = priority || '';
  if (tank.Lost) items.push(['Unit', 'lost']);
  if (tank.Stale) items.push(['Values', 'stale']);
  byId('tank-now').replaceChildren(el('dl', { class: 'values wide' },
    ...items.flatMap(([k, v]) => [el('dt', {}, k), el('dd', {}, v)])));
}

// The day's columns as uPlot takes them: times in seconds of the plant's local time, shown
// as UTC so that the browser's own zone does not move them.
function drawDay(day) {
  const fields = day.fields;
  const present = kSeries.filter(([name]) => {
    const column = day.columns[fields.indexOf(name)];
    return column && column.some((v) => v !== null);
  });
  const data = [day.columns[fields.indexOf('DateTime')],
    ...present.map(([name]) => day.columns[fields.indexOf(name)])];
  const options = {
    width: chartWidth(),
    height: chartHeight(),
    tzDate: (ts) => uPlot.tzDate(new Date(ts * 1000), 'Etc/UTC'),
    cursor: { drag: { x: true, y: false } },
    scales: { x: { time: true } },
    axes: [{}, { label: 'Volume / Level', size: 60 },
      { scale: 'r', side: 1, label: 'Temperature / Inputs', size: 60, grid: { show: false } }],
    series: [{}, ...present.map(([name, colour, scale]) => ({
      label: name, stroke: colour, scale, width: 1.5, spanGaps: false,
      points: { show: false },
    }))],
  };
  if (chart) chart.destroy();
  chart = new uPlot(options, data, byId('chart'));
}

async function loadDay(date) {
  setText(byId('day-note'), 'Loading…');
  performance.mark('day-requested');
  const day = await getJson(`/api/tanks/${encodeURIComponent(id)}/day?date=${date}`);
  loaded.day = date;
  const rows = day.columns[0]?.length ?? 0;
  const note = !day.found ? 'No history for this day.'
    : `${rows} row${rows === 1 ? '' : 's'}` + (day.error ? ` – read up to a fault: ${day.error}` : '');
  setText(byId('day-note'), note);
  drawDay(day);
  performance.mark('day-drawn'); // bench/web/pages_bench.mjs measures the load to here
}

function monthCell(value, isDate) {
  if (isDate) return value ?? '';
  return number(value);
}

async function loadMonth(date) {
  const month = date.slice(0, 7);
  if (loaded.month === month) return;
  const result = await getJson(`/api/tanks/${encodeURIComponent(id)}/month?date=${date}`);
  loaded.month = month;
  setText(byId('month-title'), `Daily minima and maxima, ${month}`);
  const bands = el('tr', {}, el('th', { rowspan: 2, scope: 'col' }, 'Date'),
    ...kMonthBands.map(([, title]) => el('th', { colspan: 2, scope: 'colgroup' }, title)));
  const names = el('tr', {}, ...kMonthBands.flatMap(() => [el('th', { scope: 'col' }, 'Min'),
    el('th', { scope: 'col' }, 'Max')]));
  byId('month-head').replaceChildren(bands, names);
  byId('month-rows').replaceChildren(...result.rows.map((row) => el('tr', {},
    el('td', {}, monthCell(row.DateTime, true)),
    ...kMonthBands.flatMap(([field]) => [el('td', {}, monthCell(row[field + 'Min'])),
      el('td', {}, monthCell(row[field + 'Max']))]))));
  if (!result.rows.length) {
    byId('month-rows').replaceChildren(el('tr', {}, el('td', { colspan: 19 }, 'No history this month.')));
  }
}

function exportLink(kind, date) {
  return `/api/export?kind=${kind}&tank=${encodeURIComponent(id)}&date=${date}`;
}

async function choose(date) {
  dateInput.value = date;
  const url = new URL(location.href);
  url.searchParams.set('date', date);
  history.replaceState(null, '', url);
  byId('csv-day').href = exportLink('history', date);
  byId('csv-month').href = exportLink('monthly', date);
  const monthError = (error) => byId('month-rows').replaceChildren(
    el('tr', {}, el('td', { colspan: 19 }, error.message)));
  await Promise.all([loadDay(date).catch((error) => setText(byId('day-note'), error.message)),
    loadMonth(date).catch(monthError)]);
}

function shift(days) {
  const d = new Date(dateInput.value + 'T12:00:00');
  d.setDate(d.getDate() + days);
  choose(isoDate(d));
}

const s = await startPage();
mountLimits(byId('limits'), id, s.role, () => current?.LevelBelow !== undefined);
subscribe(() => showNow(current));
const today = isoDate(new Date());
dateInput.max = today;
dateInput.addEventListener('change', () => dateInput.value && choose(dateInput.value));
byId('day-before').addEventListener('click', () => shift(-1));
byId('day-after').addEventListener('click', () => shift(1));
byId('zoom-reset').addEventListener('click', () => {
  if (!chart) return;
  const xs = chart.data[0];
  if (xs.length) chart.setScale('x', { min: xs[0], max: xs[xs.length - 1] });
});
window.addEventListener('resize', () => chart?.setSize({ width: chartWidth(), height: chartHeight() }));
getJson(`/api/tanks/${encodeURIComponent(id)}`).then(showNow, () => setText(byId('tank-title'), `Tank ${id}`));
choose(params.get('date') || today);
connectLive({
  state(state) {
    showNow(state.tanks.find((t) => t.ID === id));
  },
  tanks(change) {
    showNow(change.tanks.find((t) => t.ID === id));
  },
});
