// The development-only eval channel: code posted to the real `quarnel app --dev` runs inside the
// page in chromium, and its result comes back through GET /eval/{id} and the console buffer.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { startFakeBackend } from './lib/fake_backend.mjs';
import { eventually, getJson, launchBrowser, postJson, startApp } from './lib/harness.mjs';
import { openPage } from './lib/page_session.mjs';

let backend;
let app;
let browser;
let session;

before(async () => {
  backend = await startFakeBackend();
  app = await startApp({ backendUrl: backend.url, dev: true });
  browser = await launchBrowser();
  session = await openPage(browser, app);
});

after(async () => {
  await session?.close();
  await browser?.close();
  await app?.stop();
  await backend?.stop();
});

async function evaluate(code) {
  const posted = await postJson(app.url + 'eval', { code });
  assert.equal(posted.status, 200);
  const { id } = posted.body;
  const answer = await eventually(async () => {
    const { body } = await getJson(app.url + 'eval/' + id);
    return body.done && body;
  }, `the result of eval ${id}`, 10000);
  return { id, result: answer.result };
}

describe('eval channel with --dev', () => {
  it('runs a snippet in the page and returns its result', async () => {
    const { id, result } = await evaluate(
      "return { title: document.title, pill: document.querySelector('#backend-status .txt').textContent };");
    assert.deepEqual(result, { title: 'Mouser Search', pill: 'backend ok' });
    const { body } = await getJson(app.url + 'console');
    const logged = body.messages.find((m) => m && m.message && m.message.startsWith('eval-result ' + id));
    assert.ok(logged, 'the result is logged through the forwarded console');
    assert.equal(logged.level, 'log');
    assert.equal(logged.message, `eval-result ${id} {"title":"Mouser Search","pill":"backend ok"}`);
  });

  it('lets a snippet await and drive the page', async () => {
    const { result } = await evaluate(`
      document.getElementById('q').value = 'nothing here';
      document.getElementById('search-form').requestSubmit();
      for (let i = 0; i < 100 && !document.querySelector('.empty'); i++) {
        await new Promise((r) => setTimeout(r, 50));
      }
      return document.getElementById('status').textContent;`);
    assert.equal(result, '0 results');
    assert.equal(backend.searches().at(-1).keyword, 'nothing here');
  });

  it('reports a throwing snippet as error and stack, and a silent one as null', async () => {
    const thrown = await evaluate("throw new Error('kaboom');");
    assert.equal(thrown.result.error, 'kaboom');
    assert.match(thrown.result.stack, /kaboom/);

    const silent = await evaluate('const x = 1;');
    assert.equal(silent.result, null);
  });

  it('polls the app for snippets every half second', async () => {
    const timed = await openPage(browser, app, { clock: true });
    try {
      await timed.pauseClock();
      const before = await timed.fetchesOf('eval/pending');
      // Whenever the last poll was, two seconds hold exactly four more.
      await timed.page.clock.runFor(2000);
      assert.equal(await timed.fetchesOf('eval/pending') - before, 4);
      await timed.page.clock.runFor(2000);
      assert.equal(await timed.fetchesOf('eval/pending') - before, 8);
    } finally {
      await timed.close();
    }
  });
});
