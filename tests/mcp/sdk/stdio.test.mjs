// `quarnel mcp` over standard input/output, driven by the official SDK's client: in direct mode
// against the fake Mouser, and through a fake backend that also prices BOMs.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { startFakeBackend, startFakeMouser } from './lib/fakes.mjs';
import {
  assertFailedCall, assertRecordResult, connectStdio, listAndCheckTools, loadSdk, strictAjv,
} from './lib/harness.mjs';

let sdk;
let ajv;
let mouser;
let backend;

before(async () => {
  sdk = await loadSdk();
  ajv = await strictAjv();
  mouser = await startFakeMouser();
  backend = await startFakeBackend();
});

after(async () => {
  await mouser?.stop();
  await backend?.stop();
});

describe('quarnel mcp in direct mode', () => {
  let session;
  let tools;

  before(async () => {
    session = await connectStdio(sdk, {
      env: { MOUSER_API_KEY: 'test-key', QUARNEL_MOUSER_BASE_URL: `${mouser.url}/api/v2` },
    });
    tools = await listAndCheckTools(session.client, ajv);
  });
  after(async () => session?.client.close());

  it('introduces itself as quarnel with tools and instructions', () => {
    const info = session.client.getServerVersion();
    assert.equal(info.name, 'quarnel');
    assert.match(info.version, /^\d+\.\d+\.\d+$/);
    assert.deepEqual(session.client.getServerCapabilities(), { tools: { listChanged: false } });
    assert.match(session.client.getInstructions(), /price_bom/);
  });

  it('searches Mouser and answers the normalised parts', async () => {
    const result = await session.client.callTool({
      name: 'search_parts', arguments: { keyword: 'op amp', limit: 3, in_stock_only: true },
    });
    assertRecordResult(ajv, tools.search_parts, result);
    const record = result.structuredContent;
    assert.equal(record.count, 187);
    assert.equal(record.query, 'op amp');
    assert.deepEqual(record.components.map((c) => c.mouser_pn),
      ['595-TLV9062IDR', '71-CRCW06031K00FKEAC', '584-AD7705BRZFIX']);
    assert.equal(mouser.keywords.at(-1), 'op amp');
  });

  it('looks a part up with exact_match, and fails a number that matches nothing', async () => {
    const found = await session.client.callTool({ name: 'get_part', arguments: { part_number: '595-tlv9062idr' } });
    assertRecordResult(ajv, tools.get_part, found);
    assert.equal(found.structuredContent.exact_match, true);
    assert.equal(found.structuredContent.components[0].mpn, 'TLV9062IDR');

    const missing = await session.client.callTool({ name: 'get_part', arguments: { part_number: 'NOSUCHPART' } });
    assertFailedCall(missing, "no Mouser part matches 'NOSUCHPART'");
  });

  it("reports Mouser's own error as a failed call", async () => {
    const result = await session.client.callTool({ name: 'search_parts', arguments: { keyword: 'BADKEY' } });
    assert.equal(result.isError, true);
    assert.match(result.content[0].text, /Invalid unique identifier/);
  });

  it('tells in its health report that no service stands behind it', async () => {
    const result = await session.client.callTool({ name: 'service_health', arguments: {} });
    assertRecordResult(ajv, tools.service_health, result);
    assert.equal(result.structuredContent.mode, 'direct');
    assert.equal(result.structuredContent.ok, true);
    assert.ok(result.structuredContent.quota.searches >= 1, JSON.stringify(result.structuredContent));
  });

  it('refuses an unknown tool with the JSON-RPC error', async () => {
    await assert.rejects(
      session.client.callTool({ name: 'order_parts', arguments: {} }),
      (err) => err instanceof sdk.McpError && err.code === -32602 && /Unknown tool: 'order_parts'/.test(err.message));
  });

  it('answers bad arguments with a failed call the model can read', async () => {
    const result = await session.client.callTool({ name: 'search_parts', arguments: { keyword: 'x', limit: 500 } });
    assertFailedCall(result, 'Invalid arguments for search_parts: `limit` must be a whole number from 1 to 50, got 500');
  });

  it('says on standard error that it calls Mouser directly', () => {
    assert.match(session.stderr(), /WARN: No backend at http:\/\/127\.0\.0\.1:8775 .*calling Mouser API directly\./);
  });
});

describe('quarnel mcp through a backend', () => {
  let session;
  let tools;

  before(async () => {
    session = await connectStdio(sdk, { args: ['--api', backend.url] });
    tools = await listAndCheckTools(session.client, ajv);
  });
  after(async () => session?.client.close());

  it('prices a BOM with the bom action and answers the priced record', async () => {
    const lines = [
      { part_number: '595-TLV9062IDR', quantity: 2, references: 'U1,U2' },
      { part_number: 'CRCW06031K00FKEAC', quantity: 10, references: 'R1-R10' },
      { part_number: 'NOSUCHPART', quantity: 1 },
    ];
    const result = await session.client.callTool({ name: 'price_bom', arguments: { lines, boards: 5 } });
    assertRecordResult(ajv, tools.price_bom, result);
    assert.deepEqual(backend.actions.at(-1), { action: 'bom', boards: 5, lines });
    assert.deepEqual(result.structuredContent.totals, [{ amount: 36.55, currency: 'USD', lines: 2 }]);
    assert.equal(result.structuredContent.lines[2].error, 'not found');
  });

  it('sends the other tools as their actions', async () => {
    await session.client.callTool({ name: 'search_parts', arguments: { keyword: 'LM358' } });
    assert.deepEqual(backend.actions.at(-1), { action: 'search', inStockOnly: false, keyword: 'LM358', limit: 10 });
    const part = await session.client.callTool({ name: 'get_part', arguments: { part_number: 'ABC' } });
    assert.deepEqual(backend.actions.at(-1), { action: 'part', partNumber: 'ABC' });
    assertFailedCall(part, "no Mouser part matches 'ABC'");
    const health = await session.client.callTool({ name: 'service_health' });
    assertRecordResult(ajv, tools.service_health, health);
    assert.equal(health.structuredContent.mode, undefined);
  });

  it("turns the backend's error answer into a failed call", async () => {
    const result = await session.client.callTool({ name: 'search_parts', arguments: { keyword: 'FAIL' } });
    assertFailedCall(result, 'Mouser API: Invalid unique identifier.');
  });
});
