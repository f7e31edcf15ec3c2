// The alarms in headless Chromium on a phone's screen: the emulator drives a tank over its Hi
// limit, the banner and the card show it, the Alarms page lists it, and the operator
// acknowledges it with a comment; the journal keeps who and why. The tank's name carries markup
// that must stay text.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { binDir, launchBrowser, logIn, startPlant, user, waitFor } from './harness.mjs';

const kHostile = '<b>North</b>"&';
let plant;
let browser;
let control;

before(async () => {
  const { mkdtempSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  control = join(mkdtempSync(join(tmpdir(), 'alarm-control-')), 'control');
  plant = await startPlant({
    liveData: `ID\tTankName\r\n1\t${kHostile}\r\n`,
    history: { 'AlarmLimits.txt': 'ID\tQuantity\tHiHi\tHi\tDeadband\tCapacity\r\n1\tLevel\t99\t80\t2\t200\r\n' },
    plantArgs: ['--no-drift', '--unit', '1:R200S:level=500:volume=50:status=0', '--control', control],
    units: [1],
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await plant?.stop();
});

function journal() {
  return readdirSync(plant.home).filter((n) => n.startsWith('AlarmJournal-'))
    .map((n) => readFileSync(join(plant.home, n), 'utf8')).join('');
}

test('a level over Hi is acknowledged from the phone layout', async () => {
  const context = await browser.newContext({ viewport: { width: 360, height: 740 }, isMobile: true, hasTouch: true });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await logIn(page, plant.url);
  const card = page.locator('.card').first();
  await waitFor(async () => (await page.locator('.card').count()) === 1, 30000, 'the card');
  await waitFor(async () => (await card.locator('dd[data-field="Fill"]').count()) === 1, 30000, 'the fill');
  assert.equal(await card.locator('dd[data-field="Fill"]').textContent(), '25.0 %');
  assert.equal(await page.locator('#alarm-banner').isHidden(), true);

  writeFileSync(control, 'set 1 level=950\n');
  await waitFor(() => page.locator('#alarm-banner').isVisible(), 30000, 'the banner');
  assert.match(await page.locator('#alarm-banner').textContent(), /1 unacknowledged alarm – highest priority Medium/);
  await waitFor(async () => (await card.getAttribute('class')).includes('alarm-medium'), 10000, 'the card\'s colour');
  assert.equal(await card.locator('.tank-name').textContent(), kHostile);
  assert.equal(await page.locator('.card b').count(), 0, 'the name stays text');

  await page.click('#alarm-banner a');
  await page.waitForURL(/alarms\.html/);
  const row = page.locator('tr[data-key="1:Level:Hi"]');
  await waitFor(() => row.isVisible(), 10000, 'the alarm\'s row').catch((e) => { throw new Error(e.message + ' ' + errors.join('; ')); });
  assert.equal(await row.locator('td[data-field="State"]').textContent(), 'Active, unacknowledged');
  assert.equal(await row.locator('td[data-field="Tank"]').textContent(), `1 ${kHostile}`);
  assert.equal(await row.locator('td[data-field="Value"]').textContent(), '95');
  assert.equal(await row.locator('td[data-field="Limit"]').textContent(), '80');
  if (process.env.LEVELWATCH_SCREENS) await page.screenshot({ path: join(process.env.LEVELWATCH_SCREENS, 'alarms-phone-raised.png'), fullPage: true });

  await row.locator('button.ack').tap();
  await row.locator('form[data-kind="ack"] input').fill('pump <i>stopped</i>');
  await row.locator('form[data-kind="ack"] button[type="submit"]').tap();
  await waitFor(async () => (await row.locator('td[data-field="State"]').textContent()) === 'Active, acknowledged',
                10000, 'acknowledged');
  assert.equal(await row.locator('td[data-field="Note"]').textContent(),
               `Acknowledged by ${user.name}: pump <i>stopped</i>`);
  await waitFor(() => page.locator('#alarm-banner').isHidden(), 10000, 'the banner gone');
  await waitFor(() => journal().includes(`\tAcknowledged\tActiveAcknowledged\tMedium\t95\t80\t${user.name}\tpump <i>stopped</i>\r\n`),
                10000, 'the journal row');
  await waitFor(async () => (await page.locator('#journal-rows tr').count()) >= 2, 10000, 'the journal on the page');
  assert.equal(await page.locator('#journal-rows i').count(), 0, 'the comment stays text');

  // A phone's width: nothing scrolls sideways.
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
  assert.deepEqual(errors, []);
  if (process.env.LEVELWATCH_SCREENS) await page.screenshot({ path: join(process.env.LEVELWATCH_SCREENS, 'alarms-phone.png'), fullPage: true });
  await context.close();
});

test('an admin edits the limits on the tank page; an operator only sees them', async () => {
  const admin = { name: 'root', password: 'root-password' };
  const made = spawnSync(join(binDir, 'OstrelService'), ['USER', 'ADD', admin.name, 'admin'], {
    input: admin.password + '\n',
    env: { ...process.env, OSTREL_HOME: plant.home, OSTREL_SETTINGS_DIR: join(plant.root, 'settings') },
  });
  assert.equal(made.status, 0, String(made.stderr));

  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await logIn(page, plant.url);
  await page.goto(plant.url + '/tank.html?id=1');
  await waitFor(async () => (await page.inputValue('#limit-Level-Hi')) === '80', 10000, 'the operator\'s view');
  assert.equal(await page.locator('#limit-Level-Hi').isDisabled(), true);
  assert.equal(await page.locator('#limits-save').count(), 0);
  await context.close();

  const adminContext = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const adminPage = await adminContext.newPage();
  adminPage.on('pageerror', (e) => errors.push(e.message));
  await adminPage.goto(plant.url + '/login.html');
  await adminPage.fill('#user', admin.name);
  await adminPage.fill('#password', admin.password);
  await adminPage.click('#login-button');
  await adminPage.waitForURL((u) => !u.pathname.endsWith('/login.html'));
  await adminPage.goto(plant.url + '/tank.html?id=1');
  await waitFor(async () => (await adminPage.inputValue('#limit-Level-Hi')) === '80', 10000, 'the limits');
  assert.equal(await adminPage.textContent('#tank-title'), `1 – ${kHostile}`);
  // Limits in the wrong order are refused with the reason; the file keeps the old ones.
  await adminPage.fill('#limit-Level-Lo', '90');
  await adminPage.click('#limits-save');
  await waitFor(async () => /order/.test(await adminPage.textContent('#limits-form .note')), 10000, 'the refusal');
  await adminPage.fill('#limit-Level-Lo', '');
  await adminPage.fill('#limit-Level-Hi', '98');
  await adminPage.fill('#limit-Capacity', '400');
  await adminPage.click('#limits-save');
  await waitFor(async () => (await adminPage.textContent('#limits-form .note')) === 'Saved.', 10000, 'saved');
  await waitFor(() => readFileSync(join(plant.home, 'AlarmLimits.txt'), 'utf8').includes('1\tLevel\t99\t98\t'),
                10000, 'the table file');
  await waitFor(() => journal().includes('\tLimitsChanged\tNormal\tLow\t\t\troot\tHi 80 -> 98\r\n'), 10000,
                'the journal row with the admin');
  assert.ok(journal().includes('\troot\tCapacity 200 -> 400\r\n'));
  // 95 is now under Hi 98 less the deadband of 2: the alarm clears, and the card shows the new fill.
  await waitFor(() => journal().includes('\tHi\tCleared\tNormal\t'), 10000, 'the alarm cleared');
  await adminPage.goto(plant.url + '/');
  await waitFor(async () => (await adminPage.locator('.card dd[data-field="Fill"]').textContent()) === '12.5 %',
                10000, 'the new fill');
  assert.deepEqual(errors, []);
  if (process.env.LEVELWATCH_SCREENS) {
    await adminPage.goto(plant.url + '/tank.html?id=1');
    await adminPage.waitForTimeout(500);
    await adminPage.screenshot({ path: join(process.env.LEVELWATCH_SCREENS, 'limits-desktop.png'), fullPage: true });
  }
  await adminContext.close();
});
