// One browser context per test: a fresh page on the app with clipboard access, its requests and
// uncaught errors recorded. Every fetch the page's script makes is counted in the page as it is
// called (window.__fetches), and settled (window.__settledFetches); with `clock` the page runs on
// Playwright's clock, which a test pauses and moves on by hand.
import fs from 'node:fs';
import path from 'node:path';
import { eventually, outputDir } from './harness.mjs';

function countFetches() {
  const original = window.fetch;
  window.__fetches = [];
  window.__settledFetches = 0;
  window.fetch = function (...args) {
    window.__fetches.push(String(args[0] && args[0].url ? args[0].url : args[0]));
    const answer = original.apply(this, args);
    answer.then(() => { window.__settledFetches += 1; }, () => { window.__settledFetches += 1; });
    return answer;
  };
}

export async function openPage(browser, app, { viewport = { width: 1280, height: 900 }, clock = false } = {}) {
  const context = await browser.newContext({
    viewport,
    locale: 'en-US',
    permissions: ['clipboard-read', 'clipboard-write'],
  });
  const page = await context.newPage();
  await page.addInitScript(countFetches);
  if (clock) await page.clock.install();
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
  // How many fetches of exactly this target the page's script has made so far.
  session.fetchesOf = (target) => page.evaluate((t) => window.__fetches.filter((u) => u === t).length, target);
  // Stops the page's clock a little ahead of its own time (timers due meanwhile fire). The clock
  // runs on while the time is read, so on a busy machine it may have passed that point already:
  // then it is stopped further ahead.
  session.pauseClock = async () => {
    for (let ahead = 100; ; ahead *= 4) {
      try {
        return await page.clock.pauseAt(await page.evaluate(() => Date.now()) + ahead);
      } catch (err) {
        if (ahead > 100000 || !/to the past/.test(err.message)) throw err;
      }
    }
  };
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
