// The console in headless Chromium against the collector and an emulated plant: log in, see
// the tanks, watch a value change without reloading, open a tank's day chart, a phone's width
// without horizontal scrolling, a hostile tank name shown as text, the connection-lost banner.
// One browser and one plant for the file.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, logIn, startPlant, waitFor } from './harness.mjs';
import { historyDay } from './history.mjs';

const kHostile = '<img src onerror=1>';
const today = new Date();
let plant;
let browser;

before(async () => {
  const liveData = readFileSync(
    new URL('../../scripts/demo/LiveData.txt', import.meta.url), 'utf8')
    .replace('North Diesel', kHostile);
  plant = await startPlant({ liveData, history: historyDay('1', today, 2880) });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await plant?.stop();
});

async function loggedInPage(viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await logIn(page, plant.url);
  return { context, page, errors };
}

test('log in, see the plant\'s tanks, and watch a value change without reloading', async () => {
  const { context, page, errors } = await loggedInPage();
  await waitFor(async () => (await page.locator('.card').count()) === 8, 30000, 'eight cards');
  const level = page.locator('.card', { hasText: 'Water East' }).locator('dd[data-field="Level"]');
  const first = await level.textContent();
  await waitFor(async () => (await level.textContent()) !== first, 30000, 'a new level');
  assert.equal(await page.evaluate(() => performance.getEntriesByType('navigation').length), 1);

  await page.fill('#filter', 'gasoline');
  assert.equal(await page.locator('.card:visible').count(), 2);
  await page.click('#view-table');
  assert.equal(await page.locator('#tank-rows tr:visible').count(), 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a tank named with markup shows the markup as text', async () => {
  const { context, page, errors } = await loggedInPage();
  const name = page.locator('.card .tank-name', { hasText: '<img' });
  await name.waitFor();
  assert.equal(await name.textContent(), kHostile);
  assert.equal(await page.locator('#cards img').count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a tank\'s day chart, its month and its CSV', async () => {
  const { context, page, errors } = await loggedInPage();
  await page.goto(`${plant.url}/tank.html?id=1`);
  await page.waitForSelector('.uplot canvas');
  // The day written beforehand, and the rows the collector added since.
  const rows = Number((await page.textContent('#day-note')).match(/^(\d+) rows/)?.[1]);
  assert.ok(rows >= 2880, `${rows} rows`);
  assert.ok(await page.locator('.uplot .u-legend').textContent(), 'a legend to toggle the series');
  await page.locator('#month-rows tr td', { hasText: /^\d{4}-\d{2}-\d{2}$/ }).first().waitFor();
  const csv = await page.evaluate(async () => (await fetch(document.getElementById('csv-day').href)).text());
  assert.match(csv, /^DateTime,Level,Volume,Temperature/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a 360-pixel phone needs no horizontal scrolling on any page', async () => {
  const { context, page, errors } = await loggedInPage({ width: 360, height: 740 });
  for (const path of ['/', '/units.html', '/tank.html?id=1', '/login.html']) {
    await page.goto(plant.url + path);
    await page.waitForLoadState('networkidle');
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `${path} is ${overflow} px too wide`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('a lost connection shows the banner, and the page comes back by itself', async () => {
  const { context, page } = await loggedInPage();
  await page.locator('.card').first().waitFor();
  assert.equal(await page.isVisible('#banner'), false);
  await plant.restartService(() => page.waitForSelector('#banner', { state: 'visible' }));
  // The restart ended the session: the page asks for a login, then shows the tanks again.
  await page.waitForURL(/login\.html/, { timeout: 30000 });
  await page.fill('#user', 'demo');
  await page.fill('#password', 'demo-password');
  await page.click('#login-button');
  await page.locator('.card').first().waitFor();
  assert.equal(await page.isVisible('#banner'), false);
  await context.close();
});
