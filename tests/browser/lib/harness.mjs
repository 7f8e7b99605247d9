// Shared pieces of the browser tests: the real `quarnel app` as a child process, Debian's
// chromium driven through playwright-core, and small HTTP helpers. Everything stays on 127.0.0.1.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const browserTestsDir = path.resolve(here, '..');
export const outputDir = path.join(browserTestsDir, 'output');

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

// playwright-core comes from `npm ci` in tests/browser; without it the suite cannot run at all.
async function loadPlaywright() {
  const installed = path.join(browserTestsDir, 'node_modules', 'playwright-core', 'package.json');
  if (!fs.existsSync(installed)) {
    throw new Error(
      'playwright-core is not installed in tests/browser/node_modules: run scripts/install-deps ' +
        '(or `npm ci` in tests/browser) before the browser tests');
  }
  return import('playwright-core');
}

export async function launchBrowser() {
  if (!fs.existsSync(CHROMIUM)) {
    throw new Error(`${CHROMIUM} is missing: install Debian's chromium package (scripts/install-deps)`);
  }
  const { chromium } = await loadPlaywright();
  return chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS, headless: true });
}

export function quarnelExecutable() {
  const exe = process.env.QUARNEL_EXECUTABLE;
  if (!exe) {
    throw new Error('QUARNEL_EXECUTABLE is not set: run the browser tests through ctest');
  }
  if (!fs.existsSync(exe)) {
    throw new Error(`QUARNEL_EXECUTABLE ${exe} does not exist: build the quarnel target first`);
  }
  return exe;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it returns a true-like value; its last value, or throws after `limitMs`.
export async function eventually(probe, what, limitMs = 10000) {
  const deadline = Date.now() + limitMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what} (last: ${last})`);
    }
    await sleep(50);
  }
}

// Variables that would change what the app does, kept away from the child.
const NEUTRAL_UNSET = ['MOUSER_API', 'MOUSER_API_KEY', 'QUARNEL_DEV', 'VSCODE_PROXY_URI', 'MOUSER_PORT',
  'QUARNEL_APP_BIND', 'QUARNEL_TOKEN'];

// Starts `quarnel app --no-tab --port P --api URL [--dev]` on a free port and waits until it
// answers /state. Another process may take the port before the app binds it: the app then ends
// with "Address already in use", and it is started again on another port.
export async function startApp(options) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startAppOnce(options);
    } catch (err) {
      if (attempt >= 10 || !/Address already in use/.test(err.message)) throw err;
    }
  }
}

async function startAppOnce({ backendUrl, dev = false }) {
  const exe = quarnelExecutable();
  const port = await freePort();
  const args = ['app', '--no-tab', '--port', String(port), '--api', backendUrl];
  if (dev) args.push('--dev');
  const env = { ...process.env };
  for (const name of NEUTRAL_UNSET) delete env[name];
  const child = spawn(exe, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const app = {
    port,
    url: `http://127.0.0.1:${port}/`,
    out: '',
    err: '',
    exited: false,
    child,
  };
  child.stdout.on('data', (chunk) => { app.out += chunk; });
  child.stderr.on('data', (chunk) => { app.err += chunk; });
  const exit = new Promise((resolve) => child.on('exit', (code, signal) => {
    app.exited = true;
    resolve({ code, signal });
  }));
  app.stop = async () => {
    if (!app.exited) {
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exit;
      clearTimeout(timer);
    }
  };
  try {
    await eventually(async () => {
      if (app.exited) throw new Error(`quarnel app exited early: ${app.err}`);
      const res = await fetch(app.url + 'state');
      return res.ok;
    }, `quarnel app on port ${port}`, 30000);
  } catch (err) {
    await app.stop();
    throw new Error(`${err.message}\nstdout: ${app.out}\nstderr: ${app.err}`);
  }
  return app;
}

export async function getJson(url) {
  const res = await fetch(url);
  return { status: res.status, body: await res.json() };
}

export async function postJson(url, value) {
  const res = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(value),
  });
  return { status: res.status, body: await res.json() };
}
