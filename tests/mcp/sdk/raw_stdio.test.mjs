// `quarnel mcp` on raw pipes, for what a well-behaved client never sends or does: lines that are
// no JSON, oversized messages, duplicate ids, ending the input or vanishing mid-call, SIGTERM.
// Standard output must only ever carry JSON-RPC messages.
import { spawn } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { startFakeBackend } from './lib/fakes.mjs';
import { childEnv, eventually, quarnelExecutable } from './lib/harness.mjs';

const MiB = 1024 * 1024;

let backend;

before(async () => {
  backend = await startFakeBackend({ slowMs: 1500 });
});

after(async () => backend?.stop());

// `quarnel mcp --api backend` on pipes: every stdout line is parsed (and must parse).
function startMcp() {
  const child = spawn(quarnelExecutable(), ['mcp', '--api', backend.url], {
    env: childEnv(), stdio: ['pipe', 'pipe', 'pipe'],
  });
  const mcp = { child, messages: [], stdout: '', stderr: '', exit: null };
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    mcp.stdout += chunk;
    let end;
    while ((end = mcp.stdout.indexOf('\n')) >= 0) {
      const line = mcp.stdout.slice(0, end);
      mcp.stdout = mcp.stdout.slice(end + 1);
      const message = JSON.parse(line);
      assert.equal(message.jsonrpc, '2.0', line);
      mcp.messages.push(message);
    }
  });
  child.stdout.on('error', () => {});
  child.stdin.on('error', () => {});
  child.stderr.on('data', (chunk) => { mcp.stderr += chunk; });
  mcp.exited = new Promise((resolve) => child.on('exit', (code, signal) => {
    mcp.exit = { code, signal };
    resolve(mcp.exit);
  }));
  mcp.write = (text) => child.stdin.write(text);
  mcp.send = (message) => child.stdin.write(`${JSON.stringify(message)}\n`);
  mcp.answer = (id) => eventually(() => mcp.messages.find((m) => m.id === id), `the answer to id ${JSON.stringify(id)}`);
  return mcp;
}

const ping = (id) => ({ jsonrpc: '2.0', id, method: 'ping' });
const slowCall = (id) => ({
  jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'search_parts', arguments: { keyword: 'SLOW' } },
});

describe('quarnel mcp on raw pipes', () => {
  it('answers a line that is no JSON with a parse error and goes on', async () => {
    const mcp = startMcp();
    mcp.write('this is not json\n\n   \n');
    mcp.send(ping(1));
    assert.deepEqual(await mcp.answer(1), { id: 1, jsonrpc: '2.0', result: {} });
    assert.equal(mcp.messages.length, 2, JSON.stringify(mcp.messages));
    assert.equal(mcp.messages[0].id, null);
    assert.equal(mcp.messages[0].error.code, -32700);
    mcp.child.stdin.end();
    assert.deepEqual(await mcp.exited, { code: 0, signal: null });
  });

  it('drops a message over 1 MiB with an error, and takes one of exactly 1 MiB', async () => {
    const mcp = startMcp();
    const oversized = JSON.stringify({ jsonrpc: '2.0', id: 'big', method: 'ping', params: { pad: 'x'.repeat(MiB) } });
    mcp.write(`${oversized}\n`);
    const exact = JSON.stringify(ping('exact'));
    mcp.write(`${exact}${' '.repeat(MiB - exact.length)}\n`);
    assert.deepEqual(await mcp.answer('exact'), { id: 'exact', jsonrpc: '2.0', result: {} });
    assert.equal(mcp.messages[0].id, null);
    assert.equal(mcp.messages[0].error.code, -32600);
    assert.match(mcp.messages[0].error.message, /over 1 MiB/);
    assert.match(mcp.stderr, /WARN: dropped a message over 1 MiB/);
    mcp.child.stdin.end();
    assert.equal((await mcp.exited).code, 0);
  });

  it('answers pings while a tool call is under way, and refuses its id until it is done', async () => {
    const mcp = startMcp();
    mcp.send(slowCall(7));
    mcp.send(ping(8));
    assert.deepEqual(await mcp.answer(8), { id: 8, jsonrpc: '2.0', result: {} });
    mcp.send(ping(7));
    const refused = await eventually(() => mcp.messages.find((m) => m.id === 7), 'the refusal of id 7');
    assert.equal(refused.error.code, -32600);
    assert.match(refused.error.message, /id 7 is already in use/);
    await eventually(() => mcp.messages.filter((m) => m.id === 7).length === 2, 'the slow call');
    assert.deepEqual(mcp.messages.filter((m) => m.id === 7)[1].result.structuredContent,
      { components: [], count: 0, query: 'SLOW' });
    mcp.child.kill('SIGTERM');
    assert.deepEqual(await mcp.exited, { code: 0, signal: null });
  });

  it('writes the answers still due after the end of its input, then ends', async () => {
    const mcp = startMcp();
    mcp.send(slowCall(1));
    mcp.child.stdin.end();
    assert.deepEqual(await mcp.exited, { code: 0, signal: null });
    assert.equal(mcp.messages.length, 1);
    assert.equal(mcp.messages[0].id, 1);
    assert.equal(mcp.messages[0].result.structuredContent.query, 'SLOW');
  });

  it('ends cleanly when the client vanishes in the middle of a call', async () => {
    const mcp = startMcp();
    mcp.send(slowCall(1));
    await eventually(() => backend.actions.some((a) => a.keyword === 'SLOW'), 'the call to reach the backend');
    mcp.child.stdout.destroy();
    mcp.child.stdin.destroy();
    assert.deepEqual(await mcp.exited, { code: 0, signal: null });
    assert.doesNotMatch(mcp.stderr, /ERROR|runtime error|Sanitizer/);
  });

  it('ends cleanly on SIGTERM, even with its input still open', async () => {
    const mcp = startMcp();
    mcp.send(ping(1));
    await mcp.answer(1);
    mcp.child.kill('SIGTERM');
    assert.deepEqual(await mcp.exited, { code: 0, signal: null });
  });
});
