// The priced BOM written out for spreadsheets: the CSV download, as `quarnel bom --format csv`
// writes it (the file's own columns, then the priced ones), and the tab-separated table for the
// clipboard. No DOM.

// The priced columns appended to the file's own, in the order `quarnel bom --format csv` uses,
// each with the text of its cell.
export const PRICED_COLUMNS = [
  ['Order Qty', (l) => l.order_quantity],
  ['Unit Price', (l) => l.unit_price],
  ['Extended Price', (l) => l.extended_price],
  ['Currency', (l) => l.currency],
  ['Price Break Qty', (l) => l.price_break_quantity],
  ['Matched Mouser PN', (l) => l.mouser_pn],
  ['Matched MPN', (l) => l.mpn],
  ['Matched Manufacturer', (l) => l.manufacturer],
  ['Matched Description', (l) => l.description],
  ['In Stock', (l) => l.in_stock],
  ['Stock OK', (l) => (l.stock_ok === true ? 'yes' : l.stock_ok === false ? 'no' : null)],
  ['Lead Time', (l) => l.lead_time],
  ['Lifecycle', (l) => l.lifecycle],
  ['Next Break Qty', (l) => (l.next_break ? l.next_break.quantity : null)],
  ['Next Break Unit Price', (l) => (l.next_break ? l.next_break.unit_price : null)],
  ['Next Break Extended Price', (l) => (l.next_break ? l.next_break.extended_price : null)],
  ['Suggested Replacement', (l) => l.suggested_replacement],
  ['Warnings', (l) => (Array.isArray(l.warnings) ? l.warnings.filter((w) => w !== '') : [])],
  ['Error', (l) => l.error],
];

// The columns of "Copy as table": what the page's table shows, with plain numbers.
const TABLE_COLUMNS = [
  ['Line', 'line'], ['References', 'references'], ['Part number', 'part_number'],
  ['Mouser PN', 'mouser_pn'], ['Manufacturer', 'manufacturer'], ['Description', 'description'],
  ['Order qty', 'order_quantity'], ['In stock', 'in_stock'], ['Unit price', 'unit_price'],
  ['Extended price', 'extended_price'], ['Currency', 'currency'], ['Warnings', 'warnings'],
];

// One value as cell text: nothing for null, a list joined by "; ".
export function cellText(value) {
  if (value === null || value === undefined) return '';
  if (Array.isArray(value)) return value.map(cellText).join('; ');
  return String(value);
}

// One CSV field, quoted as every field is, quotes doubled.
export function csvField(value) {
  return `"${cellText(value).replace(/"/g, '""')}"`;
}

// The priced BOM as CSV in the file's own delimiter: one row per row of the file, its cells as
// written, then the priced columns of the line read from it (empty when the answer has none).
export function pricedCsv(read, record) {
  const priced = new Map();
  for (const line of (record && Array.isArray(record.lines) ? record.lines : [])) {
    if (line && typeof line === 'object') priced.set(line.line, line);
  }
  const width = Math.max(read.header.length, ...read.rows.map((row) => row.cells.length));
  const pad = (cells) => cells.concat(Array(width - cells.length).fill(''));
  const write = (cells) => cells.map(csvField).join(read.delimiter) + '\r\n';
  let text = write(pad(read.header).concat(PRICED_COLUMNS.map(([title]) => title)));
  for (const row of read.rows) {
    const line = priced.get(row.line);
    text += write(pad(row.cells).concat(PRICED_COLUMNS.map(([, cell]) => (line ? cell(line) : null))));
  }
  return text;
}

// A spreadsheet would run a pasted cell starting with = + - @ as a formula; such texts (numbers
// aside) get a leading apostrophe so that they stay text.
function inert(text) {
  return /^[=+\-@\t\r]/.test(text) && !/^[+-]?\d+(\.\d+)?$/.test(text) ? `'${text}` : text;
}

// One table cell: tabs and line breaks would split the row, so they become spaces.
function tableField(value) {
  return inert(cellText(value).replace(/[\t\r\n]+/g, ' '));
}

// The priced lines as tab-separated text with a header row, for pasting into a spreadsheet.
export function tableText(record) {
  const lines = record && Array.isArray(record.lines) ? record.lines : [];
  const rows = [TABLE_COLUMNS.map(([title]) => title)];
  for (const line of lines) {
    const warnings = [].concat(line.warnings || [], line.error ? [line.error] : []);
    rows.push(TABLE_COLUMNS.map(([, name]) => (name === 'warnings' ? warnings : line[name])));
  }
  return rows.map((row) => row.map(tableField).join('\t')).join('\n') + '\n';
}
