// PNGs of every console page at desktop and phone size, with the demo plant and a day of
// history for the Tank page:  node web/tests/screens.mjs OUT_DIR
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, logIn, startPlant, waitFor } from './harness.mjs';
import { historyDay } from './history.mjs';

const out = process.argv[2] || 'build/screens';
mkdirSync(out, { recursive: true });
const today = new Date();
const plant = await startPlant({ history: historyDay('1', today, 8640) });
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
    await context.close();
  }
} finally {
  await browser.close();
  await plant.stop();
}
console.log(`console screens in ${out}`);
