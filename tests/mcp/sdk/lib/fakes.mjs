// Loopback stand-ins for quarnel's peers: the Mouser Search API (keyword endpoint) and a backend
// that speaks the service's action protocol, including the `bom` action. Both record what they
// were asked.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.resolve(here, '..', '..', '..', 'fixtures', 'mouser');

export const keywordAnswer = fs.readFileSync(path.join(fixtures, 'mouser-keyword-answer.json'), 'utf8');

// Mouser's answer to a key it does not know.
export const invalidKeyAnswer = JSON.stringify({
  Errors: [{
    Id: 0, Code: 'Invalid', Message: 'Invalid unique identifier.', ResourceKey: 'InvalidIdentifier',
    ResourceFormatString: null, ResourceFormatString2: null, PropertyName: 'API Key',
  }],
  SearchResults: null,
});

const noParts = JSON.stringify({ Errors: [], SearchResults: { NumberOfResult: 0, Parts: [] } });

function send(res, status, body) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

function readBody(req) {
  return new Promise((resolve) => {
    let text = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { text += chunk; });
    req.on('end', () => resolve(text));
  });
}

async function listen(server) {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    stop: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}

// The keyword endpoint: "NOSUCHPART" finds nothing, "BADKEY" gets the invalid-key answer, every
// other keyword the three parts of the shared fixture.
export async function startFakeMouser() {
  const mouser = { keywords: [] };
  const server = http.createServer(async (req, res) => {
    const body = await readBody(req);
    if (req.method !== 'POST' || !req.url.startsWith('/api/v2/search/keyword?apiKey=')) {
      return send(res, 404, { Message: 'No HTTP resource was found.' });
    }
    const keyword = JSON.parse(body).SearchByKeywordRequest.keyword;
    mouser.keywords.push(keyword);
    if (keyword === 'NOSUCHPART') return send(res, 200, noParts);
    if (keyword === 'BADKEY') return send(res, 200, invalidKeyAnswer);
    return send(res, 200, keywordAnswer);
  });
  Object.assign(mouser, await listen(server));
  return mouser;
}

// A priced BOM record as the service's `bom` action writes it: two lines priced in USD, one not
// found.
export function pricedBom(action) {
  const line = (n, given, fields) => ({
    currency: null, description: null, error: null, extended_price: null, in_stock: null,
    lead_time: null, lifecycle: null, line: n, manufacturer: null, mouser_pn: null, mpn: null,
    next_break: null, order_quantity: null, part_number: given.part_number,
    price_break_quantity: null, quantity_per_board: given.quantity,
    references: given.references ?? null, stock_ok: null, suggested_replacement: null,
    unit_price: null, warnings: [], ...fields,
  });
  const [first, second, third] = action.lines;
  return {
    boards: action.boards,
    lines: [
      line(1, first, {
        currency: 'USD', description: 'Op Amps Dual 10MHz RRIO', extended_price: 6.55,
        in_stock: 12840, lead_time: '42 Days', lifecycle: 'Active', manufacturer: 'Texas Instruments',
        mouser_pn: '595-TLV9062IDR', mpn: 'TLV9062IDR', order_quantity: 10,
        price_break_quantity: 10, stock_ok: true, unit_price: 0.655,
        next_break: { extended_price: 14.75, quantity: 25, unit_price: 0.59 },
      }),
      line(2, second, {
        currency: 'USD', description: 'Thick Film Resistors - SMD 1Kohms', extended_price: 30,
        in_stock: 0, lead_time: '112 Days', lifecycle: 'New Product', manufacturer: 'Vishay / Dale',
        mouser_pn: '71-CRCW06031K00FKEAC', mpn: 'CRCW06031K00FKEAC', order_quantity: 5000,
        price_break_quantity: 5000, stock_ok: false, unit_price: 0.006,
        warnings: ['short by 5000; lead time 112 Days'],
      }),
      line(3, third, { error: 'not found' }),
    ],
    lines_priced: 2,
    lines_skipped: 0,
    lines_unpriced: 1,
    mouser_calls: 1,
    totals: [{ amount: 36.55, currency: 'USD', lines: 2 }],
  };
}

// A backend: answers the actions search, part, health and bom; a keyword of "FAIL" gets a 400
// with Mouser's error text, and "SLOW" waits `slowMs` first.
export async function startFakeBackend({ slowMs = 300 } = {}) {
  const backend = { actions: [] };
  const server = http.createServer(async (req, res) => {
    const body = await readBody(req);
    if (req.method === 'GET' && req.url === '/health') return send(res, 200, { ok: true });
    if (req.method !== 'POST' || req.url !== '/') return send(res, 404, { error: 'unknown endpoint' });
    const action = JSON.parse(body);
    backend.actions.push(action);
    const result = (query, exact) => ({
      components: [], count: 0, query, ...(exact === undefined ? {} : { exact_match: exact }),
    });
    switch (action.action) {
      case 'search':
        if (action.keyword === 'FAIL') return send(res, 400, { error: 'Mouser API: Invalid unique identifier.' });
        if (action.keyword === 'SLOW') await new Promise((r) => setTimeout(r, slowMs));
        return send(res, 200, result(action.keyword.trim()));
      case 'part':
        return send(res, 200, result(action.partNumber.trim(), false));
      case 'health':
        return send(res, 200, {
          cache_max: 200, cache_size: 0, cache_ttl_ms: 600000, ok: true, orbal_alert_configured: false,
          quota: { alerted: false, date_ct: '2026-12-16', first_quota_hit_ts: null, results_returned: 0, searches: 0 },
          upstream: { calls_last_minute: 0, daily_limit: 1000, in_flight: 0, rate_per_minute: 30, refused_today: 0, waiting: 0 },
          version: '0.1.8',
        });
      case 'bom':
        return send(res, 200, pricedBom(action));
      default:
        return send(res, 400, { error: `unknown action: '${action.action}'. Try: search, part, health, bom` });
    }
  });
  Object.assign(backend, await listen(server));
  return backend;
}
