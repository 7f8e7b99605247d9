// One browser context per test: a fresh page on the app with clipboard access, its requests and
// uncaught errors recorded.
import fs from 'node:fs';
import path from 'node:path';
import { eventually, outputDir } from './harness.mjs';

export async function openPage(browser, app, { viewport = { width: 1280, height: 900 } } = {}) {
  const context = await browser.newContext({
    viewport,
    locale: 'en-US',
    permissions: ['clipboard-read', 'clipboard-write'],
  });
  const page = await context.newPage();
  const session = { context, page, requests: [], pageErrors: [], stateAnswers: 0 };
  page.on('request', (req) => session.requests.push(`${req.method()} ${req.url()}`));
  page.on('pageerror', (err) => session.pageErrors.push(String(err)));
  page.on('response', (res) => {
    if (res.url() === `${app.url}state`) session.stateAnswers += 1;
  });
  await page.goto(app.url);
  // The script reads /state twice at load (eval channel, restore); after both the page is settled.
  await eventually(() => session.stateAnswers >= 2, 'the page to read /state twice');
  await page.waitForFunction(() => document.querySelector('#backend-status .txt').textContent !== 'checking…');
  await page.waitForTimeout(50);
  session.close = () => context.close();
  return session;
}

export async function screenshot(page, name, options = {}) {
  fs.mkdirSync(outputDir, { recursive: true });
  const file = path.join(outputDir, name);
  await page.screenshot({ path: file, ...options });
  return file;
}

export async function search(page, keyword) {
  await page.fill('#q', keyword);
  await page.press('#q', 'Enter');
}

// Waits until the status line reads exactly `text`; returns its class.
export async function statusReads(page, text) {
  await page.waitForFunction((t) => document.getElementById('status').textContent === t, text, { timeout: 15000 });
  return page.getAttribute('#status', 'class');
}

export function computedColour(page, selector) {
  return page.$eval(selector, (el) => getComputedStyle(el).color);
}
