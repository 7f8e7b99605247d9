// The BOM view: the "Search" | "BOM" modes in the URL hash, reading a dropped, chosen or pasted
// BOM, pricing it through the app's POST bom, and the priced table with its totals, CSV download
// and copy. Every text from the file or the backend goes into the page as text, never markup.
import { MAX_FILE_BYTES, bomBody, readBoards, readBomBytes, readBomText, tooBig } from './bom_read.mjs';
import { pricedCsv, tableText } from './bom_export.mjs';

const byId = (id) => document.getElementById(id);

// What the next Price sends: the last file read, unless something was pasted since.
let loaded = null;  // { name, read }
// The last priced BOM, for the download and the copy.
let priced = null;  // { name, read, record }

// ---- Modes ----------------------------------------------------------------------------------

function showMode() {
  const bom = location.hash === '#bom';
  byId('search-view').hidden = bom;
  byId('bom-view').hidden = !bom;
  for (const [id, on] of [['mode-search', !bom], ['mode-bom', bom]]) {
    if (on) byId(id).setAttribute('aria-current', 'page');
    else byId(id).removeAttribute('aria-current');
  }
}

// A row of the priced table opens its part in the search view.
function openInSearch(partNumber) {
  location.hash = '#search';
  showMode();
  byId('q').value = partNumber;
  byId('search-form').requestSubmit();
}

// ---- Small DOM helpers ------------------------------------------------------------------------

function element(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined && text !== null) el.textContent = String(text);
  return el;
}

function setBomStatus(message, level, busy = false) {
  const status = byId('bom-status');
  status.replaceChildren();
  if (busy) status.append(element('span', 'loading'));
  status.append(document.createTextNode(message));
  status.className = level ? 'statusline ' + level : 'statusline';
}

function plural(count, one, many) {
  return `${count} ${count === 1 ? one : many}`;
}

// ---- Numbers and money ----------------------------------------------------------------------

const present = (value) => value !== null && value !== undefined && value !== '';

function quantity(value) {
  return present(value) ? Number(value).toLocaleString('en-US') : '—';
}

// An amount in its currency's own style ($12.40, ¥48, €2.10); the backend's digits are kept up
// to six decimals, so a unit price of $0.00512 is never rounded away.
function money(amount, currency) {
  if (!present(amount)) return '—';
  try {
    return new Intl.NumberFormat('en-US', {
      style: 'currency', currency: String(currency), maximumFractionDigits: 6,
    }).format(Number(amount));
  } catch (_) {
    return `${amount} ${present(currency) ? currency : ''}`.trim();
  }
}

// ---- Reading the input ----------------------------------------------------------------------

function describeRead(name, read) {
  const skipped = read.lines.filter((line) => line.dnp).length;
  const bad = read.lines.filter((line) => line.error).length;
  let text = `${name}: ${plural(read.lines.length, 'line', 'lines')}`;
  if (skipped) text += `, ${skipped} not populated`;
  if (bad) text += `, ${plural(bad, 'line', 'lines')} with a problem`;
  return text;
}

async function loadFile(file) {
  byId('bom-paste').value = '';
  byId('bom-source').textContent = '';
  let read;
  if (file.size > MAX_FILE_BYTES) {
    read = { ok: false, error: tooBig('file', file.size) };
  } else {
    try {
      read = readBomBytes(new Uint8Array(await file.arrayBuffer()), 'file');
    } catch (err) {
      read = { ok: false, error: `The file could not be read: ${err && err.message ? err.message : err}` };
    }
  }
  // A bad file stays the input, so that Price shows its message again rather than older lines.
  loaded = { name: file.name, read };
  if (!read.ok) {
    setBomStatus(read.error, 'error');
    return;
  }
  byId('bom-source').textContent = describeRead(file.name, read);
  setBomStatus('');
}

function pastedInput() {
  const text = byId('bom-paste').value;
  if (text.trim() === '') return null;
  return { name: 'pasted table', read: readBomText(text, 'pasted table') };
}

// ---- Pricing --------------------------------------------------------------------------------

async function price() {
  const boards = readBoards(byId('bom-boards').value);
  if (!boards.ok) {
    setBomStatus(boards.error, 'error');
    byId('bom-boards').focus();
    return;
  }
  const input = loaded || pastedInput();
  if (!input) {
    setBomStatus('Drop a BOM file, choose one or paste a table first.', 'error');
    return;
  }
  if (!input.read.ok) {
    setBomStatus(input.read.error, 'error');
    return;
  }
  const toPrice = input.read.lines.filter((line) => !line.dnp && !line.error).length;
  const button = byId('bom-price');
  button.disabled = true;
  button.textContent = 'Pricing…';
  setBomStatus(` pricing ${plural(toPrice, 'line', 'lines')}…`, '', true);
  try {
    const res = await fetch('bom', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(bomBody(input.read, boards.boards)),
    });
    const record = await res.json();
    if (!res.ok) {
      showNothing();
      setBomStatus('error: ' + ((record && record.error) || res.statusText), 'error');
      return;
    }
    if (!record || !Array.isArray(record.lines)) {
      showNothing();
      setBomStatus('error: the backend\'s answer is not a priced BOM', 'error');
      return;
    }
    priced = { name: input.name, read: input.read, record };
    render(priced);
    setBomStatus(`priced ${record.lines_priced} of ${record.lines.length} lines for ` +
      `${record.boards} boards; ${record.mouser_calls} Mouser calls`, 'ok');
  } catch (err) {
    console.error('bom error', err);
    setBomStatus('error: ' + (err && err.message ? err.message : String(err)), 'error');
  } finally {
    button.disabled = false;
    button.textContent = 'Price';
  }
}

// ---- The priced table -----------------------------------------------------------------------

function showNothing() {
  priced = null;
  byId('bom-summary').hidden = true;
  byId('bom-table').hidden = true;
  byId('bom-rows').replaceChildren();
}

function renderSummary(record) {
  const totals = byId('bom-totals');
  totals.replaceChildren(element('span', 'label', 'Total'));
  const list = Array.isArray(record.totals) ? record.totals : [];
  if (list.length === 0) totals.append(element('span', 'bom-total', '—'));
  for (const total of list) {
    const item = element('span', 'bom-total');
    item.append(element('b', 'mono', money(total.amount, total.currency)));
    item.append(document.createTextNode(` ${total.currency} for ${plural(Number(total.lines), 'line', 'lines')}`));
    totals.append(item);
  }
  byId('bom-counts').textContent = [
    `${record.lines_priced} priced`, `${record.lines_unpriced} unpriced`,
    `${record.lines_skipped} skipped`, plural(Number(record.mouser_calls), 'Mouser call', 'Mouser calls'),
  ].join(' · ');
}

// The warnings of a line as flags, each coloured by what it means and always with its text:
// red for a part at its end, yellow for one to avoid or short; an error is always red.
function flagClass(text) {
  const s = text.toLowerCase();
  if (/obsolete|end of life|\beol\b/.test(s)) return 'flag bad';
  if (/not recommended|\bnrnd\b|short by/.test(s)) return 'flag caution';
  return 'flag';
}

// The stock cell shows a shortfall itself; its warning would only repeat it.
function shortfallShown(line) {
  return present(line.in_stock) && line.stock_ok !== true &&
    Number(line.order_quantity) > Number(line.in_stock);
}

function lineFlags(line) {
  const texts = (Array.isArray(line.warnings) ? line.warnings : []).map(String)
    .filter((text) => !(shortfallShown(line) && /^short by /i.test(text)));
  const error = present(line.error) ? String(line.error) : null;
  const flags = texts.map((text) => element('span', flagClass(text), text));
  if (error !== null) flags.push(element('span', 'flag bad', error));
  return flags;
}

function stockCell(line) {
  const cell = element('td', 'num stock');
  if (!present(line.in_stock)) {
    cell.textContent = '—';
    return cell;
  }
  const inStock = Number(line.in_stock);
  const level = line.stock_ok === true ? 'high' : inStock > 0 ? 'medium' : 'low';
  cell.classList.add(level);
  cell.append(element('div', 'mono', quantity(inStock)));
  if (shortfallShown(line)) {
    cell.append(element('div', 'sub', `short ${quantity(Number(line.order_quantity) - inStock)}`));
    if (present(line.lead_time)) cell.append(element('div', 'sub', `lead ${line.lead_time}`));
  }
  return cell;
}

function partCell(line) {
  const cell = element('td', 'pn');
  const partNumber = present(line.part_number) ? String(line.part_number) : '';
  if (partNumber) {
    const open = element('button', 'bom-open mono', partNumber);
    open.type = 'button';
    open.title = 'Search for this part';
    cell.append(open);
  }
  if (present(line.mouser_pn) && String(line.mouser_pn) !== partNumber) {
    cell.append(element('div', 'sub mono', line.mouser_pn));
  }
  if (present(line.mpn) && String(line.mpn) !== partNumber && String(line.mpn) !== String(line.mouser_pn)) {
    cell.append(element('div', 'sub mono', line.mpn));
  }
  return cell;
}

function priceCell(line) {
  const cell = element('td', 'num');
  cell.append(element('div', 'mono', money(line.unit_price, line.currency)));
  if (present(line.price_break_quantity) && present(line.unit_price)) {
    cell.append(element('div', 'sub', `at ${quantity(line.price_break_quantity)}+`));
  }
  return cell;
}

function warningsCell(line) {
  const cell = element('td', 'warnings');
  const flags = element('div', 'bom-flags');
  flags.append(...lineFlags(line));
  cell.append(flags);
  const replacement = present(line.suggested_replacement) ? String(line.suggested_replacement) : '';
  const named = (Array.isArray(line.warnings) ? line.warnings : []).some((w) => String(w).includes(replacement));
  if (replacement && !named) cell.append(element('div', 'bom-note', `replacement: ${replacement}`));
  const next = line.next_break;
  if (next && typeof next === 'object') {
    cell.append(element('div', 'bom-note advice',
      `order ${quantity(next.quantity)} for ${money(next.extended_price, line.currency)} instead of ` +
      `${quantity(line.order_quantity)} for ${money(line.extended_price, line.currency)}`));
  }
  return cell;
}

function renderRow(line, posted) {
  const row = element('tr', 'bom-row');
  if (posted && posted.dnp) row.classList.add('skipped');
  if (present(line.error)) row.classList.add('failed');
  const searchFor = present(line.mouser_pn) ? line.mouser_pn : line.part_number;
  if (present(searchFor)) row.dataset.part = String(searchFor);
  row.append(
    element('td', 'num mono', line.line),
    element('td', 'refs', line.references),
    partCell(line),
    element('td', 'mfg', line.manufacturer),
    element('td', 'desc', line.description),
    element('td', 'num mono', quantity(line.order_quantity)),
    stockCell(line),
    priceCell(line),
    element('td', 'num mono', money(line.extended_price, line.currency)),
    warningsCell(line));
  return row;
}

function render({ read, record }) {
  const posted = new Map(read.lines.map((line) => [line.line, line]));
  renderSummary(record);
  const rows = record.lines.filter((line) => line && typeof line === 'object')
    .map((line) => renderRow(line, posted.get(line.line)));
  byId('bom-rows').replaceChildren(...rows);
  byId('bom-summary').hidden = false;
  byId('bom-table').hidden = false;
}

// ---- Download and copy ----------------------------------------------------------------------

function csvName(name) {
  const base = String(name).replace(/\.[^.]*$/, '').replace(/[^\w.-]+/g, '-') || 'bom';
  return `${base}-priced.csv`;
}

function downloadCsv() {
  if (!priced) return;
  const blob = new Blob([pricedCsv(priced.read, priced.record)], { type: 'text/csv;charset=utf-8' });
  const url = URL.createObjectURL(blob);
  const link = element('a');
  link.href = url;
  link.download = csvName(priced.name);
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function copyTable() {
  if (!priced) return;
  const button = byId('bom-copy');
  navigator.clipboard.writeText(tableText(priced.record))
    .then(() => {
      button.textContent = '✓ Copied';
      clearTimeout(Number(button.dataset.timer));
      button.dataset.timer = String(setTimeout(() => { button.textContent = 'Copy as table'; }, 1200));
    })
    .catch((err) => console.warn('clipboard write failed', err));
}

// ---- Start ----------------------------------------------------------------------------------

function installDropZone() {
  const zone = byId('bom-drop');
  const picker = byId('bom-file');
  zone.addEventListener('click', () => picker.click());
  picker.addEventListener('change', () => {
    if (picker.files && picker.files[0]) loadFile(picker.files[0]);
    picker.value = '';
  });
  // A file dropped anywhere on the view is read; the browser must never open it instead.
  const view = byId('bom-view');
  view.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('over');
  });
  view.addEventListener('dragleave', (event) => {
    if (!view.contains(event.relatedTarget)) zone.classList.remove('over');
  });
  view.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    const files = event.dataTransfer && event.dataTransfer.files;
    if (files && files[0]) {
      loadFile(files[0]);
    } else if (event.dataTransfer) {
      const text = event.dataTransfer.getData('text/plain');
      if (text) {
        byId('bom-paste').value = text;
        byId('bom-paste').dispatchEvent(new Event('input'));
      }
    }
  });
}

function start() {
  window.addEventListener('hashchange', showMode);
  showMode();
  installDropZone();
  byId('bom-paste').addEventListener('input', () => {
    loaded = null;
    byId('bom-source').textContent = '';
  });
  byId('bom-form').addEventListener('submit', (event) => {
    event.preventDefault();
    price();
  });
  byId('bom-rows').addEventListener('click', (event) => {
    const row = event.target.closest('tr[data-part]');
    const selecting = !event.target.closest('button') && String(window.getSelection()) !== '';
    if (row && !selecting) openInSearch(row.dataset.part);
  });
  byId('bom-csv').addEventListener('click', downloadCsv);
  byId('bom-copy').addEventListener('click', copyTable);
}

start();
