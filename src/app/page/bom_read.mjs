// Reading a BOM file into the body of the `bom` action, by the same rules as `quarnel bom`, so
// that both send the same lines for the same file: CSV, TSV or semicolons (the delimiter the
// header line uses most), RFC 4180 quoting read as libcsv reads it, an optional byte-order mark,
// columns found by name. Plain data in, plain data out: no DOM, so the page and node's tests
// import the same module.
//
// A result is { ok: true, delimiter, header, rows, lines } or { ok: false, error }. `rows` are
// the file's non-blank records below the header ({ line, cells }, cells as written); `lines`
// are what is posted, one entry a row:
//   { line, part_number, references, quantity?, error?, dnp? }
// `line` is where the row starts in the file; `part_number` the Mouser part number, else the
// MPN, else "" (trimmed); `references` the trimmed cell. `quantity` comes only from a quantity
// cell that holds a positive whole number (the backend counts the references when there is
// none); any other quantity text makes `error` instead. `dnp: true` marks a do-not-populate row.

export const MAX_FILE_BYTES = 2 * 1024 * 1024;
export const MAX_LINES = 500;
export const MAX_COUNT = 4294967295;

// Header names per column, most specific first: when a file has two of them, the earlier name
// in the list wins.
export const COLUMN_NAMES = {
  mouser: ['mouser part number', 'mouser pn', 'mouser#'],
  mpn: ['mpn', 'manufacturer part number', 'mfr part number', 'part number', 'manf#'],
  quantity: ['qty', 'quantity', 'qty per board'],
  references: ['reference', 'references', 'ref', 'refs', 'designator'],
  dnp: ['dnp', 'do not populate'],
};

const DELIMITERS = [',', '\t', ';'];
const NOT_DNP = new Set(['0', 'no', 'false']);

// Unicode's White_Space, the set `quarnel bom` trims (JavaScript's own trim differs in U+0085
// and U+FEFF). A loop rather than a pattern, which would take quadratic time on a long run of
// spaces inside a cell.
const WHITE_SPACE = new Set([
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
  0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000,
]);

export function trim(text) {
  const s = String(text);
  let start = 0;
  let end = s.length;
  while (start < end && WHITE_SPACE.has(s.charCodeAt(start))) start += 1;
  while (end > start && WHITE_SPACE.has(s.charCodeAt(end - 1))) end -= 1;
  return s.slice(start, end);
}

// A header name as compared: `_` read as a space, trimmed, lower case.
export function headerKey(name) {
  return trim(String(name).replace(/_/g, ' ')).toLowerCase();
}

// The column index of each kind (-1 when the header has none).
export function matchColumns(header) {
  const keys = header.map(headerKey);
  const columns = {};
  for (const [kind, names] of Object.entries(COLUMN_NAMES)) {
    columns[kind] = -1;
    for (const name of names) {
      const at = keys.indexOf(name);
      if (at >= 0) {
        columns[kind] = at;
        break;
      }
    }
  }
  return columns;
}

// The delimiter the header line (the first after any line breaks) uses most outside quotes; a
// comma on a tie or when it uses none (a one-column file).
export function sniffDelimiter(text) {
  const counts = new Map(DELIMITERS.map((d) => [d, 0]));
  let quoted = false;
  for (const ch of text.replace(/^[\r\n]+/, '')) {
    if (ch === '"') {
      quoted = !quoted;
    } else if (!quoted && (ch === '\n' || ch === '\r')) {
      break;
    } else if (!quoted && counts.has(ch)) {
      counts.set(ch, counts.get(ch) + 1);
    }
  }
  let best = ',';
  for (const d of DELIMITERS) {
    if (counts.get(d) > counts.get(best)) best = d;
  }
  return best;
}

// Splits the text into records of cells (RFC 4180: quoted fields may hold delimiters, doubled
// quotes and line breaks; CRLF, LF or CR end a record), leniently where libcsv is: a quote inside
// an unquoted field is a character, and a closing quote followed by anything but a delimiter or
// a line break is kept with what follows, the field still quoted. { records } with the file line
// each starts on, or { error } for a quoted field never closed.
export function parseRecords(text, delimiter) {
  const records = [];
  let cells = [];
  let field = '';
  let quoted = false;
  let atFieldStart = true;
  let line = 1;
  let recordLine = 1;
  const endField = () => {
    cells.push(field);
    field = '';
    atFieldStart = true;
  };
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    const isBreak = ch === '\n' || ch === '\r';
    const crlf = ch === '\r' && text[i + 1] === '\n';
    if (isBreak && !crlf) line += 1;
    if (quoted) {
      const next = text[i + 1];
      if (ch !== '"') {
        field += ch;
      } else if (next === '"') {
        field += '"';
        i += 1;
      } else if (next === undefined || next === delimiter || next === '\n' || next === '\r') {
        quoted = false;
      } else {
        field += '"';
      }
    } else if (ch === '"' && atFieldStart) {
      quoted = true;
      atFieldStart = false;
    } else if (ch === delimiter) {
      endField();
    } else if (isBreak) {
      if (crlf) continue;
      endField();
      records.push({ line: recordLine, cells });
      cells = [];
      recordLine = line;
    } else {
      field += ch;
      atFieldStart = false;
    }
  }
  if (quoted) return { error: `line ${recordLine}: a quoted cell is never closed` };
  if (field !== '' || cells.length > 0 || !atFieldStart) {
    endField();
    records.push({ line: recordLine, cells });
  }
  return { records };
}

function isBlank(record) {
  return record.cells.every((cell) => trim(cell) === '');
}

export function isDnp(value) {
  const text = trim(value).toLowerCase();
  return text !== '' && !NOT_DNP.has(text);
}

// A quantity cell's number: digits only, from 1 to 2^32 - 1.
function positiveWholeNumber(text) {
  if (text.length > 10 || !/^[0-9]+$/.test(text)) return null;
  const value = Number(text);
  return value >= 1 && value <= MAX_COUNT ? value : null;
}

// The posted entry of one record; the Mouser part number wins over the manufacturer's.
function readLine(record, columns) {
  const cell = (at) => (at >= 0 && at < record.cells.length ? trim(record.cells[at]) : '');
  const entry = {
    line: record.line,
    part_number: cell(columns.mouser) || cell(columns.mpn),
    references: cell(columns.references),
  };
  const quantity = cell(columns.quantity);
  if (quantity !== '') {
    const number = positiveWholeNumber(quantity);
    if (number === null) entry.error = `quantity '${quantity}' is not a positive whole number`;
    else entry.quantity = number;
  }
  if (columns.dnp >= 0 && isDnp(cell(columns.dnp))) entry.dnp = true;
  return entry;
}

const fail = (error) => ({ ok: false, error });

const PART_NUMBER_HEADERS = 'Mouser Part Number, Mouser PN, Mouser#, MPN, ' +
  'Manufacturer Part Number, Mfr Part Number, Part Number or manf#';

export function tooBig(what, bytes) {
  const mib = (Math.ceil((bytes / (1024 * 1024)) * 10) / 10).toFixed(1);
  return `The ${what} is ${mib} MiB; at most 2 MiB can be priced.`;
}

// Reads the text of a BOM (`what` names it in messages: "file", "pasted table").
export function readBomText(text, what = 'file') {
  text = String(text);
  const bytes = new TextEncoder().encode(text).length;
  if (bytes > MAX_FILE_BYTES) return fail(tooBig(what, bytes));
  if (text.startsWith('\uFEFF')) text = text.slice(1);
  const delimiter = sniffDelimiter(text);
  const parsed = parseRecords(text, delimiter);
  if (parsed.error) return fail(`The ${what} cannot be read: ${parsed.error}.`);
  const records = parsed.records.filter((record) => !isBlank(record));
  if (records.length === 0) return fail(`The ${what} is empty: there is nothing to price.`);
  const header = records[0].cells;
  const columns = matchColumns(header);
  if (columns.mouser < 0 && columns.mpn < 0) {
    return fail(`The ${what} has no part-number column: its header needs one named ` +
      `${PART_NUMBER_HEADERS} (in any case; _ reads as a space).`);
  }
  const rows = records.slice(1);
  if (rows.length === 0) return fail(`The ${what} has a header but no lines to price.`);
  if (rows.length > MAX_LINES) {
    return fail(`The ${what} has ${rows.length} lines; at most ${MAX_LINES} can be priced at once.`);
  }
  return { ok: true, delimiter, header, rows, lines: rows.map((row) => readLine(row, columns)) };
}

// Reads a file's bytes: at most 2 MiB of UTF-8 text, with or without a byte-order mark; bytes
// that are not UTF-8 read as U+FFFD, as `quarnel bom` reads them.
export function readBomBytes(bytes, what = 'file') {
  if (bytes.length > MAX_FILE_BYTES) return fail(tooBig(what, bytes.length));
  const mark = bytes.length >= 2 ? (bytes[0] << 8) | bytes[1] : 0;
  if (mark === 0xfffe || mark === 0xfeff) {
    return fail(`The ${what} is UTF-16 text: save the BOM as UTF-8 CSV and try again.`);
  }
  return readBomText(new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes), what);
}

// The boards field: { ok: true, boards } or { ok: false, error }.
export function readBoards(text) {
  const boards = positiveWholeNumber(trim(text));
  if (boards === null) return fail(`Boards must be a whole number from 1 to ${MAX_COUNT}.`);
  return { ok: true, boards };
}

// The body of POST bom for a read BOM.
export function bomBody(read, boards) {
  return { boards, lines: read.lines };
}
