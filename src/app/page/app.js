'use strict';

const $ = (id) => document.getElementById(id);
const JSON_HEADERS = { 'Content-Type': 'application/json' };

const TIPS = {
  stock: ' units reported in stock at Mouser. Stock counts refresh every 10 minutes on the backend cache.',
  unitPrice: 'Unit price at quantity 1. The "Breaks" line below shows quantity pricing tiers — ordering more gets you a lower per-unit price.',
  leadTime: 'How long Mouser says it will take to get more of this part from the manufacturer if stock runs out.',
  rohs: "RoHS = Restriction of Hazardous Substances. 'Compliant' means the part doesn't contain banned amounts of lead, cadmium, mercury, etc.",
  lifecycle: "Lifecycle status from the manufacturer. Active = currently produced. NRND = 'not recommended for new design'. Obsolete = don't design in. New = recently released.",
  order: 'Smallest order quantity and the step size. Min 1 / Mult 1 means you can order any number; Mult 100 means you must order in multiples of 100 (typical for reel packaging).',
  product: 'Open the Mouser product page in your default browser. Use this to view the full spec sheet, order, or check real-time stock at all Mouser warehouses.',
  datasheet: "Open the manufacturer's PDF datasheet.",
  copyMouserPn: 'Copy the Mouser part number to your clipboard. Use this for BOM ordering.',
  copyMpn: 'Copy the manufacturer part number (MPN) to your clipboard. Use this in schematic symbols and footprint names.'
};

// ---- Text helpers -------------------------------------------------------------------------

function escape(value) {
  const map = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  return String(value || '').replace(/[&<>"']/g, (ch) => map[ch]);
}

// Numbers go into the markup as they are; everything else through escape.
function markup(value) {
  return typeof value === 'number' ? String(value) : escape(value);
}

function plainString(value) {
  try {
    return String(value);
  } catch (_) {
    return Object.prototype.toString.call(value);
  }
}

function errorMessage(err) {
  return err && err.message ? String(err.message) : plainString(err);
}

function fmtStock(stock, stockText) {
  if (stockText && stockText !== 'Unknown') return stockText;
  const n = Number(stock) || 0;
  if (n >= 1000000) return (n / 1000000).toFixed(1) + 'M';
  if (n >= 1000) return (n / 1000).toFixed(1) + 'k';
  return n;
}

function lifecycleClass(lifecycle) {
  const s = String(lifecycle || '').toLowerCase();
  if (s.includes('obsolete') || s.includes('eol')) return 'lifecycle-obsolete';
  if (s.includes('nrnd') || s.includes('not recommended')) return 'lifecycle-nrnd';
  if (s.includes('new')) return 'lifecycle-new';
  if (s.includes('active')) return 'lifecycle-active';
  return '';
}

// Links from the catalogue open in a new window; a script URL never becomes a link.
function linkTarget(url) {
  const s = String(url || '');
  return /^\s*(javascript|vbscript|data):/i.test(s) ? '' : s;
}

function setStatus(message, level) {
  const status = $('status');
  status.textContent = message;
  status.className = level ? 'statusline ' + level : 'statusline';
}

// ---- Console forwarding -------------------------------------------------------------------

let forwarding = false;

function describeArg(arg) {
  if (typeof arg === 'string') return arg;
  if (arg instanceof Error) return plainString(arg);
  try {
    const json = JSON.stringify(arg);
    return json === undefined ? plainString(arg) : json;
  } catch (_) {
    return plainString(arg);
  }
}

// Sends one console entry to the app server. Failures vanish silently: logging them would be
// forwarded again, so forwarding could never stop.
function forwardConsole(level, args) {
  if (forwarding) return;
  forwarding = true;
  try {
    const message = Array.from(args, describeArg).join(' ');
    fetch('console', {
      method: 'POST',
      headers: JSON_HEADERS,
      body: JSON.stringify({ level: level, ts: Date.now(), message: message })
    }).catch(() => {});
  } catch (_) {
    // dropped on purpose
  } finally {
    forwarding = false;
  }
}

function installConsoleForwarding() {
  for (const level of ['log', 'warn', 'error']) {
    const native = console[level];
    console[level] = function (...args) {
      native.apply(console, args);
      forwardConsole(level, args);
    };
  }
  window.addEventListener('error', (event) => {
    const where = (event.filename || '') + ':' + (event.lineno || '');
    forwardConsole('error', [event.message || '', where]);
  });
  window.addEventListener('unhandledrejection', (event) => {
    forwardConsole('error', ['unhandledrejection', plainString(event.reason)]);
  });
}

// ---- Eval channel (development mode only) -------------------------------------------------

const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

async function runSnippet(code) {
  try {
    return await new AsyncFunction(code)();
  } catch (err) {
    return { error: errorMessage(err), stack: (err && err.stack) || '' };
  }
}

async function pollEval() {
  try {
    const res = await fetch('eval/pending');
    if (!res.ok) return;
    const job = await res.json();
    if (!job || typeof job.code !== 'string' || job.code === '') return;
    const result = await runSnippet(job.code);
    console.log('eval-result', job.id, result);
    await fetch('eval/' + job.id + '/result', {
      method: 'POST',
      headers: JSON_HEADERS,
      body: JSON.stringify({ result: result === undefined ? null : result })
    });
  } catch (_) {
    // a failed poll is retried by the next tick
  }
}

async function startEvalChannel() {
  let state;
  try {
    const res = await fetch('state');
    state = await res.json();
  } catch (_) {
    return;
  }
  if (!state || state.dev !== true) return;
  setInterval(pollEval, 500);
}

// ---- Backend status pill ------------------------------------------------------------------

function setPill(cls, text) {
  const pill = $('backend-status');
  pill.classList.toggle('ok', cls === 'ok');
  pill.classList.toggle('err', cls === 'err');
  pill.querySelector('.txt').textContent = text;
}

async function updateBackendStatus() {
  try {
    const res = await fetch('backend-health');
    const health = await res.json();
    if (res.ok && health && health.ok) {
      setPill('ok', 'backend ok');
      if (health.api_reachable === false) setPill('err', 'API unreachable');
    } else {
      setPill('err', health && health.error ? 'no API key' : 'backend down');
    }
  } catch (_) {
    setPill('err', 'backend down');
  }
}

// ---- Result cards -------------------------------------------------------------------------

const TIER_SEPARATOR = '  \u00a0·\u00a0  ';
const MAX_TIERS = 6;
const MAX_ATTRIBUTES = 6;

function field(label, value, valueClass, tooltip) {
  const cls = valueClass ? 'value ' + valueClass : 'value';
  return '<div class="card-field" data-tooltip="' + escape(tooltip) + '">' +
    '<span class="label">' + label + '</span>' +
    '<span class="' + cls + '">' + value + '</span></div>';
}

function flag(classes, text, tooltip) {
  return '<span class="' + ['flag'].concat(classes).filter(Boolean).join(' ') + '" data-tooltip="' +
    tooltip + '">' + text + '</span>';
}

function actionLink(href, text, tooltip) {
  return '<a href="' + escape(href) + '" target="_blank" rel="noopener noreferrer" data-tooltip="' +
    escape(tooltip) + '">' + text + '</a>';
}

function copyLink(value, text, tooltip) {
  return '<a href="#" data-copy="' + escape(value) + '" data-tooltip="' + escape(tooltip) + '">' + text + '</a>';
}

function renderCard(c) {
  c = c || {};
  const image = c.image_url
    ? '<img src="' + escape(c.image_url) + '" alt="" loading="lazy" referrerpolicy="no-referrer" ' +
      'onerror="this.hidden=true;this.nextElementSibling.hidden=false">'
    : '';
  const well = '<div class="card-img">' + image +
    '<span class="placeholder"' + (image ? ' hidden' : '') + '>no image</span></div>';

  const stockCount = Number(c.stock) || 0;
  const fields = '<div class="card-row2">' +
    field('stock', markup(fmtStock(c.stock, c.stock_text)), escape(c.popularity),
      stockCount.toLocaleString() + TIPS.stock) +
    field('unit price', escape(c.unit_price) || '—', '', TIPS.unitPrice) +
    field('lead time', escape(c.lead_time) || '—', '', TIPS.leadTime) +
    '</div>';

  const tiers = Array.isArray(c.price_tiers) ? c.price_tiers : [];
  const breaks = tiers.length
    ? '<div class="price-tiers">Breaks: ' + tiers.slice(0, MAX_TIERS).map((t) => {
      t = t || {};
      return '<b>' + markup(t.qty) + '+</b>: ' + escape(t.price);
    }).join(TIER_SEPARATOR) + '</div>'
    : '';

  const flags = [];
  if (c.rohs) flags.push(flag(['rohs'], escape(c.rohs), escape(TIPS.rohs)));
  if (c.lifecycle) flags.push(flag([lifecycleClass(c.lifecycle)], escape(c.lifecycle), escape(TIPS.lifecycle)));
  flags.push(flag([], 'MinQty ' + markup(c.min_order || 1) + ' · Mult ' + markup(c.mult || 1), escape(TIPS.order)));
  const attributes = Array.isArray(c.attributes) ? c.attributes : [];
  for (const a of attributes.slice(0, MAX_ATTRIBUTES)) {
    const text = escape((a || {}).name) + ': ' + escape((a || {}).value);
    flags.push(flag([], text, text));
  }

  const links = [];
  const productUrl = linkTarget(c.product_url);
  const datasheetUrl = linkTarget(c.datasheet_url);
  if (productUrl) links.push(actionLink(productUrl, 'Product page ↗', TIPS.product));
  if (datasheetUrl) links.push(actionLink(datasheetUrl, 'Datasheet ↗', TIPS.datasheet));
  links.push(copyLink(c.mouser_pn, 'Copy Mouser PN', TIPS.copyMouserPn));
  links.push(copyLink(c.mpn, 'Copy MPN', TIPS.copyMpn));

  return '<div class="card"><div class="card-top">' + well +
    '<div class="card-body">' +
    '<div class="card-row1"><span class="mouser-pn">' + escape(c.mouser_pn) + '</span>' +
    '<span class="mpn">' + escape(c.mpn) + '</span>' +
    '<span class="mfg">' + escape(c.manufacturer) + '</span></div>' +
    (c.description ? '<div class="card-desc">' + escape(c.description) + '</div>' : '') +
    (c.category ? '<div class="card-category">' + escape(c.category) + '</div>' : '') +
    fields + breaks +
    '<div class="card-flags">' + flags.join('') + '</div>' +
    '<div class="card-actions">' + links.join('') + '</div>' +
    '</div></div></div>';
}

const EMPTY_STATE =
  '<div class="empty">' +
  '<svg viewBox="0 0 64 64" fill="none" stroke="currentColor" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' +
  '<rect x="10" y="14" width="28" height="28" rx="3" stroke-width="4"/>' +
  '<path stroke-width="4" d="M6 20h4M6 28h4M6 36h4M38 20h4M38 28h4M38 36h4M16 10v4M24 10v4M32 10v4M16 42v4M24 42v4M32 42v4"/>' +
  '<circle class="lens" cx="42" cy="40" r="10" stroke-width="4"/><path stroke-width="5" d="M50 48 58 56"/></svg>' +
  '<h3>No parts found</h3>' +
  '<p>Try a different keyword, a full MPN, or turn off the in-stock-only filter.</p>' +
  '</div>';

// ---- Search -------------------------------------------------------------------------------

// How long ago a moment was, in its largest two units: "45 s", "12 min", "3 h 5 min", "2 d 4 h".
function ageText(seconds) {
  const units = [['d', 86400], ['h', 3600], ['min', 60], ['s', 1]];
  let rest = Math.max(0, Math.floor(seconds));
  const first = units.findIndex(([, size]) => rest >= size);
  if (first < 0) return '0 s';
  const parts = [];
  for (const [name, size] of units.slice(first, first + 2)) {
    const count = Math.floor(rest / size);
    rest -= count * size;
    if (count > 0) parts.push(count + ' ' + name);
  }
  return parts.join(' ');
}

// An answer the backend kept from before, given because Mouser could not answer now.
function showStaleNote(stale) {
  const note = $('stale-note');
  const fetched = stale && Date.parse(stale.fetched_at);
  if (!stale || Number.isNaN(fetched)) {
    note.hidden = true;
    note.textContent = '';
    return;
  }
  const age = ageText((Date.now() - fetched) / 1000);
  note.textContent = 'Answer from ' + age + ' ago (' + stale.fetched_at + '): Mouser could not answer: ' +
    String(stale.reason || 'no reason given');
  note.hidden = false;
}

let searchStarted = false;

async function doSearch(keyword) {
  if (!keyword || !keyword.trim()) return;
  searchStarted = true;
  const limit = parseInt($('limit').value, 10);
  const inStockOnly = $('instock').checked;
  const button = $('go');
  const results = $('results');
  const status = $('status');
  button.disabled = true;
  button.textContent = 'Searching…';
  status.className = 'statusline';
  status.innerHTML = '<span class="loading"></span> searching Mouser for "' + escape(keyword) + '"…';
  try {
    const res = await fetch('search', {
      method: 'POST',
      headers: JSON_HEADERS,
      body: JSON.stringify({ keyword: keyword, limit: limit, inStockOnly: inStockOnly })
    });
    const data = await res.json();
    showStaleNote(res.ok && data ? data.stale : null);
    if (!res.ok) {
      setStatus('error: ' + ((data && data.error) || res.statusText), 'error');
      results.innerHTML = '';
      return;
    }
    const components = (data && Array.isArray(data.components)) ? data.components : [];
    if (components.length === 0) {
      results.innerHTML = EMPTY_STATE;
      setStatus('0 results', 'ok');
      return;
    }
    results.innerHTML = components.map(renderCard).join('');
    setStatus('found ' + (data.count || components.length) + ' results; showing ' + components.length, 'ok');
  } catch (err) {
    console.error('search error', err);
    showStaleNote(null);
    setStatus('error: ' + errorMessage(err), 'error');
  } finally {
    button.disabled = false;
    button.textContent = 'Search';
  }
}

// ---- Copy buttons -------------------------------------------------------------------------

function handleCopyClick(event) {
  const link = event.target.closest && event.target.closest('a[data-copy]');
  if (!link) return;
  event.preventDefault();
  const value = link.getAttribute('data-copy');
  Promise.resolve()
    .then(() => navigator.clipboard.writeText(value))
    .then(() => {
      // A second click while "✓ Copied" shows must not make that the link's lasting text.
      if (!link.dataset.label) link.dataset.label = link.textContent;
      link.textContent = '✓ Copied';
      clearTimeout(Number(link.dataset.timer));
      link.dataset.timer = String(setTimeout(() => {
        link.textContent = link.dataset.label;
        delete link.dataset.label;
      }, 1200));
    })
    .catch((err) => console.warn('clipboard write failed', err));
}

// ---- Lightbox -----------------------------------------------------------------------------

let releaseTimer = 0;

function openLightbox(well) {
  const img = well.querySelector('img');
  if (!img || !img.getAttribute('src') || img.hidden) return;
  const card = well.closest('.card');
  const texts = card ? [card.querySelector('.mpn'), card.querySelector('.mfg')] : [];
  const lightbox = $('lightbox');
  clearTimeout(releaseTimer);
  $('lb-img').src = img.getAttribute('src');
  $('lb-caption').textContent = texts.map((el) => (el ? el.textContent : '')).filter(Boolean).join(' — ');
  lightbox.classList.add('open');
  lightbox.setAttribute('aria-hidden', 'false');
}

function closeLightbox() {
  const lightbox = $('lightbox');
  lightbox.classList.remove('open');
  lightbox.setAttribute('aria-hidden', 'true');
  clearTimeout(releaseTimer);
  // Release the photo once the fade-out is over, unless it was reopened meanwhile.
  releaseTimer = setTimeout(() => {
    if (!lightbox.classList.contains('open')) $('lb-img').removeAttribute('src');
  }, 200);
}

function installLightbox() {
  document.addEventListener('click', (event) => {
    const well = event.target.closest && event.target.closest('.card-img');
    if (well) openLightbox(well);
  });
  $('lightbox').addEventListener('click', (event) => {
    if (event.target === event.currentTarget || event.target.closest('#lb-close')) closeLightbox();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && $('lightbox').classList.contains('open')) closeLightbox();
  });
}

// ---- Restore the last search --------------------------------------------------------------

async function restoreLastSearch() {
  try {
    const res = await fetch('state');
    const state = await res.json();
    if (searchStarted) return;
    if (typeof state.last_query === 'string') $('q').value = state.last_query;
    const last = state.last_results;
    const components = last && Array.isArray(last.components) ? last.components : [];
    if (components.length === 0) return;
    $('results').innerHTML = components.map(renderCard).join('');
    setStatus('cached: ' + (last.count || components.length) + ' results for "' + (state.last_query || '') + '"', 'ok');
  } catch (_) {
    // nothing to restore
  }
}

// ---- Tooltips of form controls ------------------------------------------------------------

// A select draws no ::after bubble; its wrapper shows the control's tooltip instead.
function mirrorControlTooltips() {
  for (const control of document.querySelectorAll('.tip-host > [data-tooltip]')) {
    control.parentElement.setAttribute('data-tooltip', control.getAttribute('data-tooltip'));
  }
}

// ---- Start --------------------------------------------------------------------------------

mirrorControlTooltips();
installConsoleForwarding();
startEvalChannel();
$('backend-status').addEventListener('click', updateBackendStatus);
updateBackendStatus();
setInterval(updateBackendStatus, 30000);
$('search-form').addEventListener('submit', (event) => {
  event.preventDefault();
  doSearch($('q').value);
});
document.addEventListener('click', handleCopyClick);
installLightbox();
restoreLastSearch();
