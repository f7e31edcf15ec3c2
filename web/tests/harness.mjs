// What the browser tests and the screenshots share: the collector with an emulated plant on a
// pty, a console user, and Debian's Chromium driven by playwright-core (no browser download).

import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { createServer } from 'node:net';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = resolve(here, '..', '..');
export const binDir = process.env.LEVELWATCH_BIN_DIR || join(sourceDir, 'build', 'bin');
export const demoDir = join(sourceDir, 'scripts', 'demo');
export const user = { name: 'demo', password: 'demo-password', role: 'operator' };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(check, timeoutMs = 30000, what = 'condition') {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolvePort(port));
    });
    s.on('error', reject);
  });
}

function run(program, args, env, input) {
  return new Promise((resolveRun, reject) => {
    const child = spawn(program, args, { env: { ...process.env, ...env } });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolveRun(output) : reject(new Error(`${program} ${args.join(' ')}: ${code} ${output}`))));
    child.stdin.end(input ?? '');
  });
}

// The demo plant (or `plantArgs` with its `units`) on a pty, the collector polling it fast with the console on
// a free loopback port, and a user. `liveData`: the tank list's text; `history`: files to put
// into the program folder first ({name: text}).
export async function startPlant({ liveData, history = {}, plantArgs, units = [1, 2, 3, 4, 5, 12] } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'console-'));
  const home = join(root, 'home');
  const settings = join(root, 'settings');
  for (const d of [home, settings]) mkdirSync(d);
  if (liveData !== undefined) writeFileSync(join(home, 'LiveData.txt'), liveData);
  else copyFileSync(join(demoDir, 'LiveData.txt'), join(home, 'LiveData.txt'));
  for (const [name, text] of Object.entries(history)) writeFileSync(join(home, name), text);
  // The units to poll, as the operator's program writes the list.
  writeFileSync(join(home, 'OstrelServicePoll.txt'), units.map((u) => `${u}\r\n`).join(''));
  const webPort = await freePort();
  const relayPort = await freePort();
  writeFileSync(join(settings, 'machine.ini'),
    `[Ports]\nCOM1=${join(root, 'line')}\n[TCPPortInfo]\nPortNumber=${relayPort}\n` +
    `BindAddress=127.0.0.1\n[ComPortInfo]\nPollInterval=200\n[Web]\nPort=${webPort}\n`);
  const env = { OSTREL_HOME: home, OSTREL_SETTINGS_DIR: settings };
  await run(join(binDir, 'OstrelService'), ['USER', 'ADD', user.name, user.role], env,
            user.password + '\n');

  const children = [];
  const startService = async () => {
    const service = spawn(join(binDir, 'OstrelService'), [], { env: { ...process.env, ...env }, stdio: 'ignore' });
    children.push(service);
    await waitFor(async () => {
      try {
        return (await fetch(url + '/login.html')).ok;
      } catch (_) {
        return false;
      }
    }, 20000, 'the console');
    return service;
  };
  const url = `http://127.0.0.1:${webPort}`;
  const sim = spawn(join(binDir, 'ostrel-sim'),
    ['run', ...(plantArgs ?? ['--plant', join(demoDir, 'plant.txt')]), '--link', join(root, 'line'),
     '--log', join(root, 'sim.log')], { stdio: 'ignore' });
  children.push(sim);
  await waitFor(() => existsSync(join(root, 'line')), 10000, 'the emulator\'s pty');
  let service = await startService();
  return {
    url,
    root,
    home,
    log: () => readFileSync(join(home, 'OstrelServiceLog.txt'), 'utf8'),
    // The collector stopped and started again; sessions end with it.
    async restartService(whileDown = async () => {}) {
      service.kill('SIGTERM');
      await new Promise((r) => service.once('exit', r));
      await whileDown();
      service = await startService();
    },
    async stop() {
      for (const c of children.reverse()) {
        if (c.exitCode === null) {
          c.kill('SIGTERM');
          await new Promise((r) => c.once('exit', r));
        }
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// Playwright gives the browser a fresh profile of its own each launch.
export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

export async function logIn(page, url) {
  await page.goto(url + '/');
  await page.waitForURL(/login\.html/);
  await page.fill('#user', user.name);
  await page.fill('#password', user.password);
  await page.click('#login-button');
  await page.waitForURL((u) => !u.pathname.endsWith('/login.html'));
}
