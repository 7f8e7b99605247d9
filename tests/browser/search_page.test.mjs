// What a person sees and does on the search page of the real `quarnel app`, in chromium, with
// the app's backend played by a fake service on loopback.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { HEALTHY, startFakeBackend } from './lib/fake_backend.mjs';
import { converter, opAmp, regulator, resistor, searchResult } from './lib/components.mjs';
import { eventually, getJson, launchBrowser, startApp } from './lib/harness.mjs';
import { computedColour, openPage, screenshot, search, statusReads } from './lib/page_session.mjs';

const GREEN = 'rgb(63, 185, 80)';
const RED = 'rgb(248, 81, 73)';
const YELLOW = 'rgb(210, 153, 34)';
const BLUE = 'rgb(88, 166, 255)';
const TEXT = 'rgb(230, 237, 243)';
const SEPARATOR = '  \u00a0·\u00a0  ';

let backend;
let app;
let browser;

before(async () => {
  backend = await startFakeBackend();
  const parts = [opAmp(backend.url), resistor(backend.url), converter(), regulator()];
  backend.answer('TLV9062', { body: searchResult('TLV9062', parts, 187) });
  backend.answer('bad request', {
    status: 400,
    body: { error: 'Mouser API error: Invalid unique identifier.' },
  });
  app = await startApp({ backendUrl: backend.url });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await backend?.stop();
});

// Runs `body` with a fresh page and closes it afterwards, whatever happens.
async function withPage(body, options) {
  const session = await openPage(browser, app, options);
  try {
    await body(session.page, session);
    assert.deepEqual(session.pageErrors, [], 'the page threw');
  } finally {
    await session.close();
  }
}

// The status dot fades between colours, so its colour is read once the fade is over.
function dotTurns(page, colour) {
  return eventually(async () => (await page.$eval('#backend-status .dot',
    (e) => getComputedStyle(e).backgroundColor)) === colour, `the status dot to turn ${colour}`, 3000);
}

function cardTexts(page, index) {
  return page.$$eval('.card', (cards, i) => {
    const card = cards[i];
    const text = (sel) => (card.querySelector(sel) ? card.querySelector(sel).textContent : null);
    const value = (n) => card.querySelectorAll('.card-field .value')[n];
    return {
      mouserPn: text('.mouser-pn'),
      mpn: text('.mpn'),
      mfg: text('.mfg'),
      desc: text('.card-desc'),
      category: text('.card-category'),
      labels: [...card.querySelectorAll('.card-field .label')].map((e) => e.textContent),
      values: [0, 1, 2].map((n) => value(n).textContent),
      stockClass: value(0).className,
      stockTooltip: card.querySelector('.card-field').getAttribute('data-tooltip'),
      breaks: text('.price-tiers'),
      boldTiers: card.querySelectorAll('.price-tiers b').length,
      flags: [...card.querySelectorAll('.card-flags .flag')].map((e) => ({
        text: e.textContent,
        cls: e.className,
        tip: e.getAttribute('data-tooltip'),
      })),
      links: [...card.querySelectorAll('.card-actions a')].map((a) => ({
        text: a.textContent,
        href: a.getAttribute('href'),
        target: a.getAttribute('target'),
        rel: a.getAttribute('rel'),
        copy: a.getAttribute('data-copy'),
      })),
    };
  }, index);
}

describe('search page', () => {
  it('opens on an empty page with the search form and a healthy backend pill', async () => {
    await withPage(async (page, session) => {
      assert.equal(await page.title(), 'Mouser Search');
      assert.equal(await page.textContent('h1'), 'Mouser Search');
      assert.equal(await page.textContent('.subtitle'),
        'Live component search, pricing, and stock — via the shared backend service.');
      assert.equal(await page.textContent('#backend-status .txt'), 'backend ok');
      assert.match(await page.getAttribute('#backend-status', 'class'), /\bok\b/);
      await dotTurns(page, GREEN);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'q', 'the search box has focus');
      assert.deepEqual(await page.$$eval('#limit option', (os) => os.map((o) => o.value)), ['5', '10', '20', '50']);
      assert.equal(await page.inputValue('#limit'), '10');
      assert.equal(await page.textContent('#results'), '');
      assert.equal(await page.textContent('#status'), '');

      // The header logo is drawn in the text colour, never the accent; only the icon is teal.
      assert.equal(await computedColour(page, '.logo'), TEXT);
      assert.equal(await page.getAttribute('.logo svg', 'stroke'), 'currentColor');
      const icon = await fetch(app.url + (await page.getAttribute('link[rel="icon"]', 'href')));
      assert.equal(icon.headers.get('content-type'), 'image/svg+xml');
      assert.match(await icon.text(), /#00b8b0/);

      // No web fonts are configured in this build, and the page talks to nobody but the app.
      const fontFaces = await page.evaluate(() => [...document.styleSheets]
        .flatMap((s) => [...s.cssRules]).filter((r) => r instanceof CSSFontFaceRule).length);
      assert.equal(fontFaces, 0);
      assert.ok(session.requests.length > 0);
      for (const request of session.requests) {
        assert.ok(request.split(' ')[1].startsWith(app.url), `request outside the app: ${request}`);
      }
    });
  });

  it('renders one card per component with stock, prices, flags and links', async () => {
    await withPage(async (page) => {
      await page.fill('#q', 'TLV9062');
      await page.selectOption('#limit', '20');
      await page.check('#instock');
      await page.press('#q', 'Enter');
      assert.equal(await statusReads(page, 'found 187 results; showing 4'), 'statusline ok');
      assert.deepEqual(backend.searches().at(-1),
        { action: 'search', inStockOnly: true, keyword: 'TLV9062', limit: 20 });
      assert.equal(await page.locator('.card').count(), 4);
      assert.equal(await computedColour(page, '#status'), GREEN);

      const amp = await cardTexts(page, 0);
      assert.equal(amp.mouserPn, '595-TLV9062IDR');
      assert.equal(amp.mpn, 'TLV9062IDR');
      assert.equal(amp.mfg, 'Texas Instruments');
      assert.equal(amp.desc, 'Operational Amplifiers - Op Amps Dual 10MHz RRIO 1.8V to 5.5V ±1.6mV');
      assert.equal(amp.category, 'Operational Amplifiers - Op Amps');
      assert.deepEqual(amp.labels, ['stock', 'unit price', 'lead time']);
      assert.deepEqual(amp.values, ['12840 In Stock', '$0.91', '42 Days']);
      assert.equal(amp.stockClass, 'value high');
      assert.equal(amp.stockTooltip,
        '12,840 units reported in stock at Mouser. Stock counts refresh every 10 minutes on the backend cache.');
      assert.equal(amp.boldTiers, 6, 'six price breaks at most');
      assert.equal(amp.breaks, 'Breaks: ' +
        ['1+: $0.91', '10+: $0.655', '25+: $0.59', '100+: $0.448', '250+: $0.41', '500+: $0.37'].join(SEPARATOR));
      assert.deepEqual(amp.flags.slice(0, 3).map((f) => [f.text, f.cls]), [
        ['RoHS Compliant', 'flag rohs'],
        ['Active', 'flag lifecycle-active'],
        ['MinQty 1 · Mult 1', 'flag'],
      ]);
      const attributes = amp.flags.slice(3);
      assert.deepEqual(attributes.map((f) => f.text), [
        'Packaging: Reel', 'Packaging: Cut Tape', 'Packaging: MouseReel', 'Standard Pack Qty: 2500',
        'Number of Channels: 2 Channel', 'GBP - Gain Bandwidth Product: 10 MHz',
      ], 'six attributes at most');
      for (const f of attributes) assert.equal(f.tip, f.text);
      assert.deepEqual(amp.links, [
        { text: 'Product page ↗', href: opAmp(backend.url).product_url, target: '_blank', rel: 'noopener noreferrer', copy: null },
        { text: 'Datasheet ↗', href: opAmp(backend.url).datasheet_url, target: '_blank', rel: 'noopener noreferrer', copy: null },
        { text: 'Copy Mouser PN', href: '#', target: null, rel: null, copy: '595-TLV9062IDR' },
        { text: 'Copy MPN', href: '#', target: null, rel: null, copy: 'TLV9062IDR' },
      ]);
      assert.equal(await computedColour(page, '.card .value.high'), GREEN);
      assert.equal(await computedColour(page, '.card .flag.lifecycle-active'), GREEN);

      const res = await cardTexts(page, 1);
      assert.deepEqual(res.values, ['None', '$0.006', '112 Days']);
      assert.equal(res.stockClass, 'value low');
      assert.equal(res.breaks, `Breaks: 5000+: $0.006${SEPARATOR}10000+: $0.005`);
      assert.deepEqual(res.flags.slice(1, 3).map((f) => [f.text, f.cls]),
        [['New Product', 'flag lifecycle-new'], ['MinQty 5000 · Mult 5000', 'flag']]);
      assert.equal(await computedColour(page, '.card .value.low'), RED);
      assert.equal(await computedColour(page, '.card .flag.lifecycle-new'), BLUE);

      // Markup inside catalogue texts is shown as text and never runs.
      const adc = await cardTexts(page, 2);
      assert.equal(adc.desc, converter().description);
      assert.equal(await page.locator('.card').nth(2).locator('.card-desc *').count(), 0);
      // Had the description's <img src=x onerror=...> become markup, its load would have failed
      // by the time a control image asking for the same address has.
      await page.evaluate(() => new Promise((resolve) => {
        const control = document.createElement('img');
        control.addEventListener('error', resolve);
        control.src = 'x';
      }));
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.deepEqual(adc.values, ['1000.0k', '—', '—'], 'an unknown stock text gives way to the number');
      assert.equal(adc.breaks, null, 'no price breaks, no breaks line');
      assert.deepEqual(adc.flags.map((f) => [f.text, f.cls]),
        [['Obsolete', 'flag lifecycle-obsolete'], ['MinQty 1 · Mult 1', 'flag']]);
      assert.deepEqual(adc.links.map((l) => l.text), ['Product page ↗', 'Copy Mouser PN', 'Copy MPN']);
      assert.equal(await page.locator('.card').nth(2).locator('.card-img img').count(), 0);
      assert.ok(await page.locator('.card').nth(2).locator('.placeholder').isVisible());
      assert.equal(await computedColour(page, '.card .flag.lifecycle-obsolete'), RED);

      const ldo = await cardTexts(page, 3);
      assert.equal(ldo.values[0], '1.5M');
      assert.equal(ldo.stockClass, 'value medium');
      assert.equal(ldo.flags[1].cls, 'flag lifecycle-nrnd', 'not recommended wins over new');
      assert.equal(await computedColour(page, '.card .value.medium'), YELLOW);
      assert.equal(await computedColour(page, '.card .flag.lifecycle-nrnd'), YELLOW);

      await page.waitForFunction(() => document.querySelector('.card-img img').complete);
      await page.mouse.move(0, 0);
      await screenshot(page, 'results.png', { fullPage: true });
    });
  });

  it('shows the last search again after a reload', async () => {
    await withPage(async (page) => {
      assert.equal(await page.inputValue('#q'), 'TLV9062');
      assert.equal(await statusReads(page, 'cached: 187 results for "TLV9062"'), 'statusline ok');
      assert.deepEqual(await page.$$eval('.card .mpn', (es) => es.map((e) => e.textContent)),
        ['TLV9062IDR', 'CRCW06031K00FKEAC', 'AD7705BRZ-FIXTURE', 'LD1117S33TR']);
      await page.reload();
      await statusReads(page, 'cached: 187 results for "TLV9062"');
      assert.equal(await page.locator('.card').count(), 4);
    });
  });

  it('falls back to "no image" for a broken photo, which does not open the lightbox', async () => {
    await withPage(async (page) => {
      const well = page.locator('.card').nth(1).locator('.card-img');
      await page.waitForFunction(() => document.querySelectorAll('.card')[1].querySelector('img').hidden);
      assert.ok(await well.locator('.placeholder').isVisible());
      assert.equal(await well.locator('.placeholder').textContent(), 'no image');
      assert.equal(await well.locator('img').isVisible(), false);
      await well.click();
      await page.waitForTimeout(300);
      assert.doesNotMatch(await page.getAttribute('#lightbox', 'class'), /\bopen\b/);
      assert.equal(await page.getAttribute('#lightbox', 'aria-hidden'), 'true');
    });
  });

  it('zooms a photo in the lightbox and closes it by backdrop, close control and Escape', async () => {
    await withPage(async (page, session) => {
      const photo = opAmp(backend.url).image_url;
      const lightbox = page.locator('#lightbox');
      const well = page.locator('.card').first().locator('.card-img');
      const isOpen = async () => /\bopen\b/.test(await lightbox.getAttribute('class'));
      const open = async () => {
        await well.click();
        await eventually(isOpen, 'the lightbox to open', 2000);
        assert.equal(await lightbox.getAttribute('aria-hidden'), 'false');
        assert.equal(await page.getAttribute('#lb-img', 'src'), photo);
        assert.equal(await page.textContent('#lb-caption'), 'TLV9062IDR — Texas Instruments');
      };

      await open();  // closed, the lightbox let the click through to the photo beneath it
      await page.waitForFunction(() => document.getElementById('lb-img').complete);
      await page.waitForTimeout(250);
      await screenshot(page, 'lightbox.png');

      await page.click('#lb-img');
      await page.click('#lb-caption');
      assert.ok(await isOpen(), 'the photo and the caption do not close it');

      await page.mouse.click(40, 450);  // the backdrop
      assert.equal(await isOpen(), false);
      assert.equal(await lightbox.getAttribute('aria-hidden'), 'true');
      await eventually(async () => (await page.getAttribute('#lb-img', 'src')) === null,
        'the photo to be released', 2000);

      await open();
      await page.click('#lb-close');
      assert.equal(await isOpen(), false);

      await open();
      await page.keyboard.press('Escape');
      assert.equal(await isOpen(), false);

      // Reopened within the release delay, the photo stays once the delay is over.
      await session.pauseClock();
      await page.evaluate(() => {
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
        document.querySelector('.card-img').click();
      });
      assert.ok(await isOpen());
      await page.clock.runFor(200);
      assert.equal(await page.getAttribute('#lb-img', 'src'), photo);
      await page.keyboard.press('Escape');
    }, { clock: true });
  });

  it('copies part numbers to the clipboard and confirms it on the button', async () => {
    await withPage(async (page, session) => {
      await session.pauseClock();
      const card = page.locator('.card').first();
      // The confirmation comes once the clipboard has taken the text, which is not timed.
      const copyPn = card.locator('a[data-copy="595-TLV9062IDR"]');
      assert.equal(await copyPn.textContent(), 'Copy Mouser PN');
      await copyPn.click();
      await eventually(async () => (await copyPn.textContent()) === '✓ Copied', 'the confirmation', 5000);
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '595-TLV9062IDR');
      assert.equal(page.url(), app.url, 'the link does not navigate');
      await page.clock.runFor(1199);
      assert.equal(await copyPn.textContent(), '✓ Copied', 'shown for 1.2 s');
      await page.clock.runFor(1);
      assert.equal(await copyPn.textContent(), 'Copy Mouser PN');

      // Clicked again while confirming: the confirmation lasts 1.2 s from the second click, and
      // the label still comes back.
      const copyMpn = card.locator('a[data-copy="TLV9062IDR"]');
      const timer = () => copyMpn.evaluate((a) => a.dataset.timer);
      await copyMpn.click();
      await eventually(async () => (await copyMpn.textContent()) === '✓ Copied', 'the confirmation', 5000);
      const first = await timer();
      await page.clock.runFor(600);
      await copyMpn.click({ force: true });
      await eventually(async () => (await timer()) !== first, 'the second confirmation', 5000);
      await page.clock.runFor(1199);
      assert.equal(await copyMpn.textContent(), '✓ Copied');
      await page.clock.runFor(1);
      assert.equal(await copyMpn.textContent(), 'Copy MPN');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'TLV9062IDR');
    }, { clock: true });
  });

  it('shows the empty state when nothing matches', async () => {
    await withPage(async (page) => {
      await search(page, 'no such part 42');
      assert.equal(await statusReads(page, '0 results'), 'statusline ok');
      assert.equal(await page.textContent('.empty h3'), 'No parts found');
      assert.equal(await page.textContent('.empty p'),
        'Try a different keyword, a full MPN, or turn off the in-stock-only filter.');
      assert.equal(await page.locator('.card').count(), 0);
      await screenshot(page, 'empty.png');
    });
  });

  it('reports a failed search in red and clears the results', async () => {
    await withPage(async (page) => {
      await search(page, 'TLV9062');
      await statusReads(page, 'found 187 results; showing 4');
      await search(page, 'bad request');
      assert.equal(await statusReads(page, 'error: Mouser API error: Invalid unique identifier.'),
        'statusline error');
      assert.equal(await computedColour(page, '#status'), RED);
      assert.equal(await page.textContent('#results'), '');
      assert.equal(await page.textContent('#go'), 'Search');
      assert.equal(await page.isEnabled('#go'), true);
    });
  });

  it('shows a yellow note with the age and the reason above a stale answer, and only then', async () => {
    const fetchedAt = new Date(Date.now() - (2 * 3600 + 5 * 60) * 1000).toISOString().replace(/\.\d+Z$/, 'Z');
    const reason = 'Mouser transport error: <b>Timeout</b> was reached';
    backend.answer('kept op amp', {
      body: { ...searchResult('kept op amp', [opAmp(backend.url)], 1), stale: { fetched_at: fetchedAt, reason } },
    });
    await withPage(async (page) => {
      assert.equal(await page.isHidden('#stale-note'), true, 'no note before any search');
      await search(page, 'kept op amp');
      await statusReads(page, 'found 1 results; showing 1');
      assert.equal(await page.isVisible('#stale-note'), true);
      assert.equal(await page.textContent('#stale-note'),
        `Answer from 2 h 5 min ago (${fetchedAt}): Mouser could not answer: ${reason}`);
      assert.equal(await page.locator('#stale-note b').count(), 0, 'the reason is text, not markup');
      assert.equal(await computedColour(page, '#stale-note'), YELLOW);
      const [note, results] = await Promise.all(['#stale-note', '#results'].map(
        (selector) => page.$eval(selector, (el) => el.getBoundingClientRect().top)));
      assert.ok(note < results, 'the note stands above the results');
      assert.equal(await page.locator('.card').count(), 1);
      await screenshot(page, 'stale.png');

      await search(page, 'TLV9062');
      await statusReads(page, 'found 187 results; showing 4');
      assert.equal(await page.isHidden('#stale-note'), true, 'a fresh answer has no note');
      await search(page, 'kept op amp');
      await statusReads(page, 'found 1 results; showing 1');
      await search(page, 'bad request');
      await statusReads(page, 'error: Mouser API error: Invalid unique identifier.');
      assert.equal(await page.isHidden('#stale-note'), true, 'nor has an error');
    });
  });

  it('shows a keyword with & and < as typed and never as markup', async () => {
    const keyword = 'R&D <b>op</b> amp';
    backend.answer(keyword, { body: searchResult(keyword, [opAmp(backend.url)], 0), delayMs: 1500 });
    await withPage(async (page) => {
      await search(page, keyword);
      await page.waitForFunction(() => document.getElementById('status').textContent.includes('searching'));
      assert.equal(await page.textContent('#status'), ` searching Mouser for "${keyword}"…`);
      assert.equal(await page.locator('#status .loading').count(), 1, 'a spinner while searching');
      assert.equal(await page.locator('#status b').count(), 0);
      assert.equal(await page.textContent('#go'), 'Searching…');
      assert.equal(await page.isDisabled('#go'), true);

      assert.equal(await statusReads(page, 'found 1 results; showing 1'), 'statusline ok');
      assert.equal(await page.isEnabled('#go'), true);
      assert.equal(backend.searches().at(-1).keyword, keyword);

      await page.reload();
      await statusReads(page, `cached: 1 results for "${keyword}"`);
      assert.equal(await page.inputValue('#q'), keyword);
      assert.equal(await page.locator('#status b').count(), 0);
    });
  });

  it('sends nothing for an empty or blank keyword', async () => {
    await withPage(async (page) => {
      const before = backend.actions.length;
      await search(page, '   ');
      await page.click('#go');
      await page.waitForTimeout(300);
      assert.equal(backend.actions.length, before);
    });
  });

  it('shows the backend health in the pill and re-checks it on click', async () => {
    await withPage(async (page) => {
      const pillReads = async (text) => {
        await page.click('#backend-status');
        await page.waitForFunction((t) => document.querySelector('#backend-status .txt').textContent === t, text);
        return page.getAttribute('#backend-status', 'class');
      };
      try {
        backend.health = { status: 200, body: { ...HEALTHY, api_reachable: false, api_error: 'Mouser transport error' } };
        assert.equal(await pillReads('API unreachable'), 'backend-status err');
        await dotTurns(page, RED);

        const noKey = { ...HEALTHY, ok: false, error: 'MOUSER_API_KEY not set' };
        backend.health = { status: 500, body: noKey };
        assert.equal(await pillReads('no API key'), 'backend-status err');

        backend.health = { status: 200, body: { ...HEALTHY, api_reachable: true, test_results: 1234 } };
        assert.equal(await pillReads('backend ok'), 'backend-status ok');
      } finally {
        backend.health = { status: 200, body: HEALTHY };
      }
    });
  });

  it('turns the pill to "backend down" when the app server is gone', async () => {
    const shortLived = await startApp({ backendUrl: backend.url });
    const session = await openPage(browser, shortLived);
    try {
      assert.equal(await session.page.textContent('#backend-status .txt'), 'backend ok');
      await shortLived.stop();
      await session.page.click('#backend-status');
      await session.page.waitForFunction(
        () => document.querySelector('#backend-status .txt').textContent === 'backend down');
      assert.match(await session.page.getAttribute('#backend-status', 'class'), /\berr\b/);
    } finally {
      await session.close();
      await shortLived.stop();
    }
  });

  it('opens tooltips leftwards at the right edge without a horizontal scroll bar', async () => {
    await withPage(async (page) => {
      // A bubble fades in after a delay: it is read once it is fully shown.
      const shownBubble = (selector, { onParent = false } = {}) => eventually(async () => {
        const bubble = await page.$eval(selector, (el, parent) => {
          const after = getComputedStyle(parent ? el.parentElement : el, '::after');
          return { opacity: after.opacity, content: after.content, right: after.right };
        }, onParent);
        return bubble.opacity === '1' && bubble;
      }, `the ${selector} tooltip to show`, 5000);
      for (const selector of ['#go', '#backend-status']) {
        await page.hover(selector);
        const bubble = await shownBubble(selector);
        assert.equal(bubble.right, '0px', `${selector} tooltip hangs from its right edge`);
        assert.equal(bubble.content, JSON.stringify(await page.getAttribute(selector, 'data-tooltip')));
        assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
      }
      // A select draws no bubble of its own: its wrapper shows the select's tooltip.
      await page.hover('#limit');
      const selectBubble = await shownBubble('#limit', { onParent: true });
      assert.equal(selectBubble.content, JSON.stringify(await page.getAttribute('#limit', 'data-tooltip')));
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);

      await page.hover('#go');
      await shownBubble('#go');
      await screenshot(page, 'tooltip.png', { clip: { x: 640, y: 0, width: 640, height: 260 } });
    });
  });

  it('forwards console output, errors and rejections to GET /console without looping', async () => {
    await fetch(app.url + 'console', {
      method: 'DELETE',
      headers: { 'Content-Type': 'application/json' },
    });
    await withPage(async (page, session) => {
      await page.evaluate(() => {
        console.log('hello from the page', { part: 'TLV9062IDR', qty: 3 });
        console.warn('careful', 42);
        console.error('broken', [1, 2]);
        setTimeout(() => { throw new Error('boom'); }, 0);
        Promise.reject(new Error('nope'));
      });
      const messages = await eventually(async () => {
        const { body } = await getJson(app.url + 'console');
        return body.messages.length >= 5 && body.messages;
      }, 'five console messages', 5000);
      const byText = (text) => messages.find((m) => m && typeof m.message === 'string' && m.message.startsWith(text));
      assert.deepEqual({ ...byText('hello'), ts: 0 },
        { level: 'log', message: 'hello from the page {"part":"TLV9062IDR","qty":3}', ts: 0 });
      assert.ok(Math.abs(byText('hello').ts - Date.now()) < 60000, 'ts is the time in milliseconds');
      assert.equal(byText('careful').level, 'warn');
      assert.equal(byText('careful').message, 'careful 42');
      assert.equal(byText('broken').message, 'broken [1,2]');
      assert.equal(byText('broken').level, 'error');
      const thrown = messages.find((m) => m.message.includes('boom'));
      assert.equal(thrown.level, 'error');
      assert.match(thrown.message, /^Uncaught Error: boom \S*:\d+$/);
      const rejected = byText('unhandledrejection');
      assert.equal(rejected.level, 'error');
      assert.equal(rejected.message, 'unhandledrejection Error: nope');

      // Both were thrown on purpose. The browser reports them on its own schedule, so they are
      // awaited before the list is cleared; a late one would otherwise count as a page fault.
      await eventually(async () => session.pageErrors.length >= 2, 'both page errors', 5000);
      assert.deepEqual([...session.pageErrors].sort(), ['Error: boom', 'Error: nope']);
      session.pageErrors.length = 0;

      // With the console route failing, one log is one attempt and nothing more: once the failed
      // attempt has settled, whatever the page does about it has been done.
      await page.route('**/console', (route) => route.abort());
      const attemptsBefore = await session.fetchesOf('console');
      const settledBefore = await page.evaluate(() => window.__settledFetches);
      await page.evaluate(() => console.error('while the app is away'));
      await page.waitForFunction((n) => window.__settledFetches > n, settledBefore);
      assert.equal(await session.fetchesOf('console') - attemptsBefore, 1);
    });
  });

  it('formats stock and lifecycle, and escapes every catalogue text', async () => {
    await withPage(async (page) => {
      const results = await page.evaluate(() => ({
        stock: [
          [999999, 'Unknown'], [1000000, ''], [999, undefined], [1000, 'Unknown'], [12345, null],
          [1500000, 'Unknown'], [0, ''], [5, '5 In Stock'], [7, 'On Order'],
        ].map(([n, t]) => fmtStock(n, t)),
        lifecycle: ['Not Recommended for New Designs', 'NRND', 'EOL', 'Obsolete', 'New Product',
          'Active', 'ACTIVE', '', 'Preliminary'].map(lifecycleClass),
        escaped: [escape('<a href="x">R&D</a> \'q\''), escape(null), escape(0), escape(false)],
        scriptLink: renderCard({ mouser_pn: 'p', mpn: 'm', product_url: 'javascript:alert(1)' }),
      }));
      assert.deepEqual(results.stock,
        ['1000.0k', '1.0M', 999, '1.0k', '12.3k', '1.5M', 0, '5 In Stock', 'On Order']);
      assert.deepEqual(results.lifecycle, ['lifecycle-nrnd', 'lifecycle-nrnd', 'lifecycle-obsolete',
        'lifecycle-obsolete', 'lifecycle-new', 'lifecycle-active', 'lifecycle-active', '', '']);
      assert.deepEqual(results.escaped,
        ['&lt;a href=&quot;x&quot;&gt;R&amp;D&lt;/a&gt; &#39;q&#39;', '', '', '']);
      assert.doesNotMatch(results.scriptLink, /javascript:/, 'a script URL never becomes a link');
    });
  });

  it('never polls for eval snippets without --dev', async () => {
    await withPage(async (page, session) => {
      await session.pauseClock();
      await page.clock.runFor(5000);  // ten polls' worth with --dev
      assert.deepEqual(await page.evaluate(() => window.__fetches.filter((u) => u.includes('eval/'))), []);
      assert.deepEqual(session.requests.filter((r) => r.includes('eval/')), []);
      const { status } = await getJson(app.url + 'eval/pending');
      assert.equal(status, 404);
    }, { clock: true });
  });
});
