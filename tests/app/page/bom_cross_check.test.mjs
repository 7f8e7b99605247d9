// The page and `quarnel bom` read a BOM file to the same entries: each file is read by the
// page's module here, and by the real executable, whose `bom` action body a fake backend on
// loopback catches. A file the page refuses whole, the command sends nothing for.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { readBomBytes } from '../../../src/app/page/bom_read.mjs';
import { LINE_CASES, REFUSED_CASES, manyLines } from './bom_cases.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixturesDir = path.join(here, '..', '..', 'fixtures', 'bom');
const executable = process.env.QUARNEL_EXECUTABLE;

let backend;
let backendUrl;
let bodies = [];
let workDir;

before(async () => {
  workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarnel-bom-cross-'));
  backend = http.createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      bodies.push(JSON.parse(body));
      res.writeHead(400, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ error: 'caught by the cross-check' }));
    });
  });
  await new Promise((resolve) => backend.listen(0, '127.0.0.1', resolve));
  backendUrl = `http://127.0.0.1:${backend.address().port}`;
});

after(async () => {
  await new Promise((resolve) => backend?.close(resolve));
  if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
});

// Only what the command needs: no setting of the developer's may send it elsewhere.
function commandEnv() {
  const env = { PATH: process.env.PATH, HOME: workDir, QUARNEL_STORE: 'none' };
  for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) {
    if (process.env[name] !== undefined) env[name] = process.env[name];
  }
  return env;
}

// Runs `quarnel bom FILE --api BACKEND`; the body it posted, or null when it posted none.
async function commandBody(bytes) {
  const file = path.join(workDir, 'bom.csv');
  fs.writeFileSync(file, bytes);
  bodies = [];
  const status = await new Promise((resolve) => {
    execFile(executable, ['bom', file, '--api', backendUrl, '--boards', '3'], { env: commandEnv() },
      (error) => resolve(error ? error.code : 0));
  });
  assert.notEqual(status, 0, 'the fake backend refuses every BOM');
  assert.ok(bodies.length <= 1, 'one post at most');
  return bodies[0] ?? null;
}

const files = [
  ...fs.readdirSync(fixturesDir).filter((name) => /\.(csv|tsv)$/.test(name))
    .map((name) => ({ name, bytes: fs.readFileSync(path.join(fixturesDir, name)) })),
  ...LINE_CASES.map((c) => ({ name: c.name, bytes: Buffer.from(c.text) })),
  { name: '500 lines', bytes: Buffer.from(manyLines(500)) },
  { name: 'bytes that are not UTF-8', bytes: Uint8Array.from([...Buffer.from('MPN,Qty\nX'), 0xb5, ...Buffer.from('F,1\n')]) },
];

describe('the page and quarnel bom read a file alike', { skip: !executable && 'QUARNEL_EXECUTABLE is not set' }, () => {
  for (const file of files) {
    it(file.name, async () => {
      const page = readBomBytes(file.bytes);
      assert.equal(page.ok, true, page.error);
      const body = await commandBody(file.bytes);
      assert.ok(body, 'the command posted the BOM');
      assert.deepEqual(body, { action: 'bom', boards: 3, lines: page.lines });
    });
  }

  for (const [name, text] of REFUSED_CASES) {
    it(`refused alike: ${name}`, async () => {
      assert.equal(readBomBytes(Buffer.from(text)).ok, false);
      assert.equal(await commandBody(Buffer.from(text)), null);
    });
  }
});
