// The console's pages in Chromium on loopback: the Tanks page with 1,000 tanks, from the start
// of the navigation to the frame painted with all 1,000 cards (goal <= 1 s); and a busy day's
// chart, 17,280 rows (a row every 5 s), from its request to the drawn chart (goal <= 300 ms).
//   node bench/web/pages_bench.mjs      (LEVELWATCH_BIN_DIR: the build's bin folder)
import { launchBrowser, logIn, startPlant, waitFor } from '../../web/tests/harness.mjs';
import { historyDay } from '../../web/tests/history.mjs';

const kTanks = 1000;
const kRounds = 5;
const today = new Date();
const pad = (n) => String(n).padStart(2, '0');
const stamp = `${today.getMonth() + 1}/${today.getDate()}/${today.getFullYear()} ` +
              `${pad(today.getHours())}:${pad(today.getMinutes())}:00`;
let lastData = 'ID\tTankName\tStatus\tLevel\tVolume\tTemperature\tBatDisplay\tBatSender\tDateTime\r\n';
for (let i = 0; i < kTanks; ++i) {
  lastData += `${1000 + i}\t\t0\t${(500 + i / 10).toFixed(1)}\t${15000 + i}\t${10 + (i % 20)}\t100\t50\t${stamp}\r\n`;
}
const plant = await startPlant({
  plantArgs: ['--unit', '1:R200S:1'],
  units: [1],
  history: { 'LastData.txt': lastData, ...historyDay('1', today, 17280) },
});
const browser = await launchBrowser();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  await logIn(page, plant.url);
  const paints = [];
  for (let i = 0; i < kRounds; ++i) {
    await page.goto(plant.url + '/');
    await page.waitForFunction((n) => document.querySelectorAll('.card').length >= n, kTanks);
    paints.push(await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(performance.now())))));
  }
  const paint = median(paints);
  console.log(`pages_bench: Tanks page with ${kTanks} tanks painted after ${paint.toFixed(0)} ms ` +
              `(median of ${kRounds}; max ${Math.max(...paints).toFixed(0)} ms)`);
  const charts = [];
  for (let i = 0; i < kRounds; ++i) {
    await page.goto(plant.url + '/tank.html?id=1');
    await waitFor(() => page.evaluate(() => performance.getEntriesByName('day-drawn').length > 0), 30000, 'the chart');
    charts.push(await page.evaluate(() => new Promise((r) => requestAnimationFrame(() =>
      r(performance.now() - performance.getEntriesByName('day-requested')[0].startTime)))));
  }
  const chart = median(charts);
  console.log(`pages_bench: day chart of 17280 rows drawn ${chart.toFixed(0)} ms after its request ` +
              `(median of ${kRounds}; max ${Math.max(...charts).toFixed(0)} ms)`);
  console.log(`goals: first page <= 1000 ms ${paint <= 1000 ? 'met' : 'MISSED'}, ` +
              `chart <= 300 ms ${chart <= 300 ? 'met' : 'MISSED'}`);
} finally {
  await browser.close();
  await plant.stop();
}
