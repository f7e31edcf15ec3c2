// PNGs of every console page at desktop and phone size, with the demo plant and a day of
// history for the Tank page:  node web/tests/screens.mjs OUT_DIR
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, logIn, startPlant, waitFor } from './harness.mjs';
import { historyDay } from './history.mjs';

const out = process.argv[2] || 'build/screens';
mkdirSync(out, { recursive: true });
const today = new Date();
// Limits that put two of the demo tanks in alarm (one of high priority) and give capacities.
const limits = 'ID\tQuantity\tHiHi\tHi\tLo\tLoLo\tDeadband\tOnDelay\tCapacity\r\n' +
  '1\tLevel\t\t800\t100\t\t5\t0\t40000\r\n' +
  '4\tLevel\t2000\t1800\t\t\t5\t0\t900000\r\n' +
  '2\tVolume\t\t\t1000\t500\t10\t30\t50000\r\n';
const plant = await startPlant({ history: { ...historyDay('1', today, 8640), 'AlarmLimits.txt': limits } });
const browser = await launchBrowser();
try {
  for (const [size, viewport] of [['desktop', { width: 1280, height: 800 }],
                                  ['phone', { width: 360, height: 740 }]]) {
    const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
    const page = await context.newPage();
    await page.goto(plant.url + '/login.html');
    await page.screenshot({ path: join(out, `console-login-${size}.png`) });
    await logIn(page, plant.url);
    await waitFor(async () => (await page.locator('.card').count()) >= 8, 30000, 'eight tanks');
    await page.waitForTimeout(1500);
    await page.screenshot({ path: join(out, `console-tanks-${size}.png`), fullPage: size === 'desktop' });
    await page.click('#view-table');
    await page.screenshot({ path: join(out, `console-tanks-table-${size}.png`) });
    await page.click('#view-cards');
    await page.goto(plant.url + '/tank.html?id=1');
    await page.waitForSelector('.uplot');
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(out, `console-tank-${size}.png`), fullPage: true });
    await page.goto(plant.url + '/units.html');
    await waitFor(async () => (await page.locator('#unit-rows tr').count()) >= 6, 30000, 'six units');
    await page.screenshot({ path: join(out, `console-units-${size}.png`), fullPage: true });
    await page.goto(plant.url + '/alarms.html');
    await waitFor(async () => (await page.locator('#active-rows tr').count()) >= 2, 30000, 'two alarms');
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(out, `console-alarms-${size}.png`), fullPage: true });
    await context.close();
  }
} finally {
  await browser.close();
  await plant.stop();
}
console.log(`console screens in ${out}`);
