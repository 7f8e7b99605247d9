// `quarnel serve`'s /mcp over Streamable HTTP, driven by the official SDK's client against the
// fake Mouser, and the transport's own rules checked with plain requests.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { startFakeMouser } from './lib/fakes.mjs';
import {
  assertFailedCall, assertRecordResult, listAndCheckTools, loadSdk, startServe, strictAjv,
} from './lib/harness.mjs';

let sdk;
let ajv;
let mouser;
let serve;

before(async () => {
  sdk = await loadSdk();
  ajv = await strictAjv();
  mouser = await startFakeMouser();
  serve = await startServe(mouser.url, { QUARNEL_MCP_ALLOWED_ORIGINS: 'https://parts.team.example, https://other.example' });
});

after(async () => {
  await serve?.stop();
  await mouser?.stop();
});

const initialize = {
  jsonrpc: '2.0', id: 1, method: 'initialize',
  params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
};

async function post(message, headers = {}) {
  const res = await fetch(`${serve.url}/mcp`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream', ...headers },
    body: typeof message === 'string' ? message : JSON.stringify(message),
  });
  const text = await res.text();
  return { status: res.status, headers: res.headers, text, body: text ? JSON.parse(text) : undefined };
}

describe('quarnel serve /mcp with the SDK client', () => {
  let client;
  let tools;

  before(async () => {
    client = new sdk.Client({ name: 'quarnel-sdk-tests', version: '1.0.0' });
    await client.connect(new sdk.StreamableHTTPClientTransport(new URL(`${serve.url}/mcp`)));
    tools = await listAndCheckTools(client, ajv);
  });
  after(async () => client?.close());

  it('searches through the service, and a repeat comes from its cache', async () => {
    const before = mouser.keywords.length;
    const first = await client.callTool({ name: 'search_parts', arguments: { keyword: 'TLV9062', limit: 5 } });
    assertRecordResult(ajv, tools.search_parts, first);
    const second = await client.callTool({ name: 'search_parts', arguments: { keyword: 'TLV9062', limit: 5 } });
    assert.deepEqual(second.structuredContent, first.structuredContent);
    assert.equal(mouser.keywords.length, before + 1);
  });

  it('looks a part up', async () => {
    const result = await client.callTool({ name: 'get_part', arguments: { part_number: 'CRCW06031K00FKEAC' } });
    assertRecordResult(ajv, tools.get_part, result);
    assert.equal(result.structuredContent.exact_match, true);
    assert.equal(result.structuredContent.components[0].mouser_pn, '71-CRCW06031K00FKEAC');
  });

  it("answers the service's health report, counting the calls made", async () => {
    const result = await client.callTool({ name: 'service_health', arguments: {} });
    assertRecordResult(ajv, tools.service_health, result);
    assert.equal(result.structuredContent.ok, true);
    assert.equal(result.structuredContent.mode, undefined);
    assert.ok(result.structuredContent.quota.searches >= 2);
    assert.equal(result.structuredContent.upstream.rate_per_minute, 30);
  });

  it("reports Mouser's error as a failed call", async () => {
    const result = await client.callTool({ name: 'search_parts', arguments: { keyword: 'BADKEY' } });
    assert.equal(result.isError, true);
    assert.match(result.content[0].text, /Invalid unique identifier/);
  });

  it('refuses an unknown tool with the JSON-RPC error', async () => {
    await assert.rejects(
      client.callTool({ name: 'order_parts', arguments: {} }),
      (err) => err instanceof sdk.McpError && err.code === -32602);
  });
});

describe('the HTTP transport of /mcp', () => {
  it('answers a request as JSON and a notification with 202 and no body', async () => {
    const answer = await post(initialize);
    assert.equal(answer.status, 200);
    assert.equal(answer.headers.get('content-type'), 'application/json');
    assert.equal(answer.headers.get('mcp-session-id'), null);
    assert.equal(answer.body.result.protocolVersion, '2025-11-25');

    const notified = await post({ jsonrpc: '2.0', method: 'notifications/initialized' });
    assert.equal(notified.status, 202);
    assert.equal(notified.text, '');
  });

  it('refuses a foreign Origin with 403 and takes loopback and listed ones', async () => {
    const foreign = await post(initialize, { Origin: 'http://evil.example' });
    assert.equal(foreign.status, 403);
    assert.equal(foreign.body.error.code, -32000);
    assert.match(foreign.body.error.message, /origin http:\/\/evil\.example may not use this MCP server/);
    const rebound = await post(initialize, { Origin: `http://attacker.example:${new URL(serve.url).port}` });
    assert.equal(rebound.status, 403);

    for (const origin of ['http://localhost:6274', 'http://127.0.0.1', 'https://parts.team.example', 'https://other.example']) {
      const allowed = await post(initialize, { Origin: origin });
      assert.equal(allowed.status, 200, origin);
      assert.equal(allowed.headers.get('access-control-allow-origin'), origin);
    }
  });

  it('refuses an unsupported MCP-Protocol-Version with 400 and takes the two it speaks', async () => {
    const refused = await post({ jsonrpc: '2.0', id: 2, method: 'ping' }, { 'MCP-Protocol-Version': '1999-01-01' });
    assert.equal(refused.status, 400);
    assert.match(refused.body.error.message, /unsupported MCP-Protocol-Version '1999-01-01'/);
    for (const version of ['2025-11-25', '2025-06-18']) {
      const taken = await post({ jsonrpc: '2.0', id: 2, method: 'ping' }, { 'MCP-Protocol-Version': version });
      assert.deepEqual(taken.body, { id: 2, jsonrpc: '2.0', result: {} });
    }
  });

  it('answers GET with 405: there is no event stream', async () => {
    const res = await fetch(`${serve.url}/mcp`, { headers: { Accept: 'text/event-stream' } });
    assert.equal(res.status, 405);
    assert.equal(res.headers.get('allow'), 'POST, OPTIONS');
  });

  it('answers an unreadable message with 400 and the JSON-RPC error', async () => {
    const garbled = await post('{"jsonrpc":');
    assert.equal(garbled.status, 400);
    assert.equal(garbled.body.error.code, -32700);
    const batch = await post([{ jsonrpc: '2.0', id: 1, method: 'ping' }]);
    assert.equal(batch.status, 400);
    assert.equal(batch.body.error.code, -32600);
  });
});
