// Shared pieces of the SDK tests: the real quarnel executable (as `quarnel mcp` under the SDK's
// stdio client, as raw pipes, or as `quarnel serve`), the official SDK client, and schema checks.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sdkTestsDir = path.resolve(here, '..');

export function quarnelExecutable() {
  const exe = process.env.QUARNEL_EXECUTABLE;
  if (!exe) throw new Error('QUARNEL_EXECUTABLE is not set: run the SDK tests through ctest');
  if (!fs.existsSync(exe)) throw new Error(`QUARNEL_EXECUTABLE ${exe} does not exist: build the quarnel target first`);
  return exe;
}

// The SDK comes from `npm ci` here; without it the suite cannot run at all.
export async function loadSdk() {
  const installed = path.join(sdkTestsDir, 'node_modules', '@modelcontextprotocol', 'sdk', 'package.json');
  if (!fs.existsSync(installed)) {
    throw new Error('@modelcontextprotocol/sdk is not installed in tests/mcp/sdk/node_modules: run '
      + 'scripts/install-deps (or `npm ci` in tests/mcp/sdk)');
  }
  const [{ Client }, { StdioClientTransport }, { StreamableHTTPClientTransport }, types] = await Promise.all([
    import('@modelcontextprotocol/sdk/client/index.js'),
    import('@modelcontextprotocol/sdk/client/stdio.js'),
    import('@modelcontextprotocol/sdk/client/streamableHttp.js'),
    import('@modelcontextprotocol/sdk/types.js'),
  ]);
  return { Client, StdioClientTransport, StreamableHTTPClientTransport, McpError: types.McpError };
}

// Variables that would change what quarnel does, kept away from its children.
const NEUTRAL_UNSET = ['MOUSER_API', 'MOUSER_API_KEY', 'MOUSER_PORT', 'QUARNEL_MOUSER_BASE_URL',
  'QUARNEL_QUOTA_FILE', 'QUARNEL_MCP_ALLOWED_ORIGINS', 'ORBAL_ALERT_WEBHOOK', 'MOUSER_RATE_PER_MINUTE',
  'MOUSER_DAILY_LIMIT', 'QUARNEL_CLIENT_CALLS_PER_DAY', 'QUARNEL_ACCESS_TOKENS', 'QUARNEL_TOKEN',
  'QUARNEL_STORE', 'QUARNEL_STORE_MAX_MB', 'QUARNEL_STALE_MAX_AGE'];

// The child's environment: ours less the neutral list, a quota file of its own, plus `extra`.
export function childEnv(extra = {}) {
  const env = { ...process.env };
  for (const name of NEUTRAL_UNSET) delete env[name];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarnel-mcp-'));
  // No answer store unless a test gives one: no test finds another's answers in it.
  return { ...env, QUARNEL_QUOTA_FILE: path.join(dir, 'quota.json'), QUARNEL_STORE: 'none', ...extra };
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

export async function eventually(probe, what, limitMs = 20000) {
  const deadline = Date.now() + limitMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(50);
  }
}

// The SDK's client connected to `quarnel mcp [args]` over standard input/output.
export async function connectStdio(sdk, { args = [], env = {} } = {}) {
  const transport = new sdk.StdioClientTransport({
    command: quarnelExecutable(), args: ['mcp', ...args], env: childEnv(env), stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr?.on('data', (chunk) => { stderr += chunk; });
  const client = new sdk.Client({ name: 'quarnel-sdk-tests', version: '1.0.0' });
  await client.connect(transport);
  return { client, transport, stderr: () => stderr };
}

// `quarnel serve --port P` with the fake Mouser, until it answers /health.
export async function startServe(mouserUrl, env = {}) {
  const port = await freePort();
  const child = spawn(quarnelExecutable(), ['serve', '--port', String(port)], {
    env: childEnv({ MOUSER_API_KEY: 'test-key', QUARNEL_MOUSER_BASE_URL: `${mouserUrl}/api/v2`, ...env }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const serve = { url: `http://127.0.0.1:${port}`, out: '', err: '', exited: false };
  child.stdout.on('data', (chunk) => { serve.out += chunk; });
  child.stderr.on('data', (chunk) => { serve.err += chunk; });
  const exit = new Promise((resolve) => child.on('exit', () => { serve.exited = true; resolve(); }));
  serve.stop = async () => {
    if (!serve.exited) {
      child.kill('SIGTERM');
      await exit;
    }
  };
  await eventually(async () => {
    if (serve.exited) throw new Error(`quarnel serve exited: ${serve.err}`);
    return (await fetch(`${serve.url}/health`)).ok;
  }, `quarnel serve on port ${port}`);
  return serve;
}

// Ajv for JSON Schema 2020-12, strict: a schema with an unknown keyword or a mistake fails to
// compile.
export async function strictAjv() {
  const { default: Ajv2020 } = await import('ajv/dist/2020.js');
  return new Ajv2020({ strict: true, allowUnionTypes: true, allErrors: true });
}

// Every member of `value` is declared by `schema` (which itself lets records grow): a record
// member the schema does not describe is a fault of ours.
export function assertNoUndeclaredMembers(schema, value, where = '$') {
  if (value === null || typeof value !== 'object' || !schema) return;
  if (Array.isArray(value)) {
    value.forEach((item, i) => assertNoUndeclaredMembers(schema.items, item, `${where}[${i}]`));
    return;
  }
  for (const [name, member] of Object.entries(value)) {
    assert.ok(schema.properties && name in schema.properties, `${where}.${name} is not in the schema`);
    assertNoUndeclaredMembers(schema.properties[name], member, `${where}.${name}`);
  }
}

// What a tools/call result must hold: the record once as structuredContent and once as compact
// JSON text, valid against the tool's output schema.
export function assertRecordResult(ajv, tool, result) {
  assert.notEqual(result.isError, true, JSON.stringify(result));
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  const validate = ajv.compile(tool.outputSchema);
  assert.ok(validate(result.structuredContent), JSON.stringify(validate.errors));
  assertNoUndeclaredMembers(tool.outputSchema, result.structuredContent);
}

export function assertFailedCall(result, text) {
  assert.equal(result.isError, true, JSON.stringify(result));
  assert.deepEqual(result.content, [{ type: 'text', text }]);
  assert.equal(result.structuredContent, undefined);
}

// tools/list: the four tools, each schema valid JSON Schema 2020-12.
export async function listAndCheckTools(client, ajv) {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), ['search_parts', 'get_part', 'price_bom', 'service_health']);
  for (const tool of tools) {
    ajv.compile(tool.inputSchema);
    ajv.compile(tool.outputSchema);
    assert.deepEqual(tool.annotations && [tool.annotations.readOnlyHint, tool.annotations.openWorldHint], [true, true]);
  }
  return Object.fromEntries(tools.map((t) => [t.name, t]));
}
