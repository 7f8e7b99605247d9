// The priced BOM written out for spreadsheets: the CSV download (the file's own columns, then
// the priced record's) and the tab-separated table for the clipboard. No DOM.

// The members of a priced line, in the order `quarnel bom --format csv` appends them.
export const PRICED_COLUMNS = [
  'line', 'part_number', 'references', 'quantity_per_board', 'order_quantity', 'mouser_pn', 'mpn',
  'manufacturer', 'description', 'in_stock', 'lead_time', 'lifecycle', 'unit_price',
  'extended_price', 'currency', 'price_break_quantity', 'next_break', 'stock_ok',
  'suggested_replacement', 'warnings', 'error',
];

// The columns of "Copy as table": what the page's table shows, with plain numbers.
const TABLE_COLUMNS = [
  ['Line', 'line'], ['References', 'references'], ['Part number', 'part_number'],
  ['Mouser PN', 'mouser_pn'], ['Manufacturer', 'manufacturer'], ['Description', 'description'],
  ['Order qty', 'order_quantity'], ['In stock', 'in_stock'], ['Unit price', 'unit_price'],
  ['Extended price', 'extended_price'], ['Currency', 'currency'], ['Warnings', 'warnings'],
];

// One value as cell text: nothing for null, a list joined by "; ", the next break as
// "quantity @ unit price = extended price".
export function cellText(value) {
  if (value === null || value === undefined) return '';
  if (Array.isArray(value)) return value.map(cellText).join('; ');
  if (typeof value === 'object') {
    return `${cellText(value.quantity)} @ ${cellText(value.unit_price)} = ${cellText(value.extended_price)}`;
  }
  return String(value);
}

// A spreadsheet would run a cell starting with = + - @ as a formula; such texts (numbers aside)
// get a leading apostrophe so that they stay text.
function inert(text) {
  return /^[=+\-@\t\r]/.test(text) && !/^[+-]?\d+(\.\d+)?$/.test(text) ? `'${text}` : text;
}

// One CSV field (RFC 4180): quoted when it holds a comma, a quote, a line break or edge spaces.
export function csvField(value) {
  const text = inert(cellText(value));
  return /[",\r\n]|^\s|\s$/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function csvRecord(values) {
  return values.map(csvField).join(',') + '\r\n';
}

// The priced BOM as CSV: one row per row of the file, its cells as written, then the priced
// members of the line read from it (empty when the answer has none for that line).
export function pricedCsv(read, record) {
  const priced = new Map();
  for (const line of (record && Array.isArray(record.lines) ? record.lines : [])) {
    if (line && typeof line === 'object') priced.set(line.line, line);
  }
  const width = Math.max(read.header.length, ...read.rows.map((row) => row.cells.length));
  const pad = (cells) => cells.concat(Array(width - cells.length).fill(''));
  let text = csvRecord(pad(read.header).concat(PRICED_COLUMNS));
  for (const row of read.rows) {
    const line = priced.get(row.line) || {};
    text += csvRecord(pad(row.cells).concat(PRICED_COLUMNS.map((name) => line[name])));
  }
  return text;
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
