// A stand-in for `quarnel serve` on 127.0.0.1: the action protocol of POST / (search, part, bom,
// health), GET /health, and product photos under /img/. Tests choose what each keyword answers,
// what the health route reports and how the bom action answers, and read back the action bodies
// it received.
import http from 'node:http';

import { priceBom } from './bom_catalogue.mjs';

export const HEALTHY = {
  cache_max: 200,
  cache_size: 0,
  cache_ttl_ms: 600000,
  ok: true,
  orbal_alert_configured: false,
  quota: { alerted: false, date_ct: '2026-12-16', first_quota_hit_ts: null, results_returned: 0, searches: 0 },
  version: '0.1.8',
};

// A small product photo: a black SOIC-8 package on white, as Mouser's thumbnails look.
const CHIP_PHOTO = `<svg xmlns="http://www.w3.org/2000/svg" width="240" height="180" viewBox="0 0 240 180">
<rect width="240" height="180" fill="#ffffff"/>
<g fill="#b8bcc2">${[0, 1, 2, 3].map((i) => `<rect x="${72 + i * 28}" y="34" width="12" height="22"/><rect x="${72 + i * 28}" y="124" width="12" height="22"/>`).join('')}</g>
<rect x="60" y="52" width="120" height="76" rx="6" fill="#1d1f22"/>
<circle cx="76" cy="112" r="5" fill="#3a3d42"/>
<text x="120" y="96" fill="#9aa0a6" font-family="monospace" font-size="14" text-anchor="middle">TLV9062</text>
</svg>`;

function send(res, status, value, type = 'application/json') {
  const body = typeof value === 'string' ? value : JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

function readBody(req) {
  return new Promise((resolve) => {
    let text = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { text += chunk; });
    req.on('end', () => resolve(text));
  });
}

export async function startFakeBackend() {
  const answers = new Map();
  const backend = {
    actions: [],  // every action body received, in order
    health: { status: 200, body: HEALTHY },
    url: '',
    // What a search for exactly this keyword answers; unknown keywords find nothing.
    answer(keyword, { status = 200, body, delayMs = 0 }) {
      answers.set(keyword, { status, body, delayMs });
    },
    searches() {
      return this.actions.filter((a) => a && a.action === 'search');
    },
    // The bom action: priced from the catalogue after `delayMs`, unless `body` is given.
    bomAnswer: { status: 200, body: null, delayMs: 0 },
    boms() {
      return this.actions.filter((a) => a && a.action === 'bom');
    },
  };

  const server = http.createServer(async (req, res) => {
    const path = req.url.split('?')[0];
    if (req.method === 'GET' && path === '/health') {
      return send(res, backend.health.status, backend.health.body);
    }
    if (req.method === 'GET' && path === '/img/chip.svg') {
      return send(res, 200, CHIP_PHOTO, 'image/svg+xml');
    }
    if (req.method === 'POST' && path === '/') {
      let action;
      try {
        action = JSON.parse(await readBody(req));
      } catch (_) {
        return send(res, 400, { error: 'invalid JSON' });
      }
      backend.actions.push(action);
      const name = action && typeof action.action === 'string' ? action.action : '';
      if (name === 'health') return send(res, backend.health.status, backend.health.body);
      if (name === 'search') {
        const keyword = typeof action.keyword === 'string' ? action.keyword : '';
        const chosen = answers.get(keyword);
        if (chosen) {
          if (chosen.delayMs) await new Promise((r) => setTimeout(r, chosen.delayMs));
          return send(res, chosen.status, chosen.body);
        }
        if (!keyword) return send(res, 400, { error: 'keyword is required' });
        return send(res, 200, { components: [], count: 0, query: keyword.trim() });
      }
      if (name === 'bom') {
        const { status, body, delayMs } = backend.bomAnswer;
        if (delayMs) await new Promise((r) => setTimeout(r, delayMs));
        if (body) return send(res, status, body);
        if (!Array.isArray(action.lines) || action.lines.length > 500) {
          return send(res, 400, { error: 'lines: a BOM has 1 to 500 lines' });
        }
        return send(res, 200, priceBom(action));
      }
      if (name === 'part') {
        return send(res, 200, { components: [], count: 0, exact_match: false, query: String(action.partNumber || '').trim() });
      }
      return send(res, 400, { error: `unknown action: '${name}'. Try: search, part, bom, health` });
    }
    return send(res, 404, { error: `unknown endpoint: ${req.method} ${path}` });
  });

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  backend.url = `http://127.0.0.1:${server.address().port}`;
  backend.stop = () => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(() => resolve());
  });
  return backend;
}
