// Reading a BOM file into the lines the `bom` action prices, by the same rules as `quarnel bom`:
// CSV, TSV or semicolons (the delimiter is sniffed from the header line), quoting as in RFC 4180,
// an optional byte-order mark, columns found by name. Plain data in, plain data out: no DOM, so
// the page and node's tests import the same module.
//
// A result is { ok: true, delimiter, header, rows, lines } or { ok: false, error }. `rows` are
// the file's non-blank records below the header ({ line, cells }, cells as written); `lines`
// are what is posted, one per row, each with the file line its record starts on:
//   { line, part_number, quantity, references }           a line to price
//   { line, part_number, quantity?, references, dnp: true } do not populate: skipped
//   { line, part_number, references, error }             a line that cannot be priced

export const MAX_FILE_BYTES = 2 * 1024 * 1024;
export const MAX_LINES = 500;
export const MAX_QUANTITY = 1000000;
export const MAX_BOARDS = 1000000;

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

// A header name as compared: `_` read as a space, trimmed, lower case.
export function headerKey(name) {
  return String(name).replace(/_/g, ' ').trim().toLowerCase();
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

// The delimiter the first non-blank line uses most often outside quotes; a comma on a tie or
// when the line has none (a one-column file).
export function sniffDelimiter(text) {
  const counts = new Map(DELIMITERS.map((d) => [d, 0]));
  let quoted = false;
  let seen = false;
  for (const ch of text) {
    if (ch === '"') {
      quoted = !quoted;
    } else if (!quoted && (ch === '\n' || ch === '\r')) {
      if (seen) break;
    } else if (!quoted && counts.has(ch)) {
      counts.set(ch, counts.get(ch) + 1);
    }
    seen = seen || !/\s/.test(ch);
  }
  let best = ',';
  for (const d of DELIMITERS) {
    if (counts.get(d) > counts.get(best)) best = d;
  }
  return best;
}

// Splits the text into records of cells (RFC 4180: quoted fields may hold delimiters, doubled
// quotes and line breaks; CRLF, LF or CR end a record). Lenient as spreadsheets are: a quote
// inside an unquoted field is a character, text after a closing quote joins the field, and a
// quote left open runs to the end of the file. Each record carries the file line it starts on.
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
  const endRecord = () => {
    endField();
    records.push({ line: recordLine, cells });
    cells = [];
  };
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    const isBreak = ch === '\n' || ch === '\r';
    if (isBreak && !(ch === '\r' && text[i + 1] === '\n')) line += 1;
    if (quoted) {
      if (ch !== '"') {
        field += ch;
      } else if (text[i + 1] === '"') {
        field += '"';
        i += 1;
      } else {
        quoted = false;
      }
    } else if (ch === '"' && atFieldStart) {
      quoted = true;
      atFieldStart = false;
    } else if (ch === delimiter) {
      endField();
    } else if (isBreak) {
      if (ch === '\r' && text[i + 1] === '\n') continue;
      endRecord();
      recordLine = line;
    } else {
      field += ch;
      atFieldStart = false;
    }
  }
  if (field !== '' || cells.length > 0 || quoted || !atFieldStart) endRecord();
  return records;
}

function isBlank(record) {
  return record.cells.every((cell) => cell.trim() === '');
}

// What a references cell counts: names split at commas and white space, a range such as R1-R4
// (or R1-4) counting every name in it.
export function countReferences(text) {
  const names = String(text).replace(/\s*-\s*/g, '-').split(/[\s,]+/).filter(Boolean);
  let count = 0;
  for (const name of names) {
    const range = /^([^\d-]*)(\d+)-([^\d-]*)(\d+)$/.exec(name);
    const samePrefix = range && (range[3] === '' || range[3] === range[1]);
    count += samePrefix ? Math.abs(Number(range[4]) - Number(range[2])) + 1 : 1;
  }
  return count;
}

export function isDnp(value) {
  const text = String(value).trim().toLowerCase();
  return text !== '' && !NOT_DNP.has(text);
}

// The quantity per board of one line: the quantity cell when there is one, else the number of
// references. { quantity } or { error }.
function lineQuantity(lineNumber, quantityText, references) {
  if (quantityText === '') {
    const counted = countReferences(references);
    if (counted === 0) {
      return { error: `line ${lineNumber} has no quantity and no references to count` };
    }
    if (counted > MAX_QUANTITY) {
      return { error: `line ${lineNumber}: its references count ${counted}, over ${MAX_QUANTITY}` };
    }
    return { quantity: counted };
  }
  if (!/^\d+$/.test(quantityText) || Number(quantityText) < 1) {
    return { error: `line ${lineNumber}: quantity "${quantityText}" is not a whole number from 1 up` };
  }
  if (Number(quantityText) > MAX_QUANTITY) {
    return { error: `line ${lineNumber}: quantity ${quantityText} is over ${MAX_QUANTITY}` };
  }
  return { quantity: Number(quantityText) };
}

// The posted form of one record; the Mouser part number wins over the manufacturer's.
function readLine(record, columns) {
  const cell = (at) => (at >= 0 && at < record.cells.length ? record.cells[at].trim() : '');
  const partNumber = cell(columns.mouser) || cell(columns.mpn);
  const references = cell(columns.references);
  const out = { line: record.line, part_number: partNumber, references };
  const quantity = lineQuantity(record.line, cell(columns.quantity), references);
  if (isDnp(cell(columns.dnp))) {
    if (quantity.quantity !== undefined) out.quantity = quantity.quantity;
    out.dnp = true;
    return out;
  }
  if (partNumber === '') {
    out.error = `line ${record.line} has no part number`;
  } else if (quantity.error) {
    out.error = quantity.error;
  } else {
    out.quantity = quantity.quantity;
  }
  return out;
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
  if (text.trim() === '') return fail(`The ${what} is empty: there is nothing to price.`);
  const delimiter = sniffDelimiter(text);
  const records = parseRecords(text, delimiter).filter((record) => !isBlank(record));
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

// Reads a file's bytes: at most 2 MiB of UTF-8 text, with or without a byte-order mark.
export function readBomBytes(bytes, what = 'file') {
  if (bytes.length > MAX_FILE_BYTES) return fail(tooBig(what, bytes.length));
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch (_) {
    return fail(`The ${what} is not UTF-8 text: save it as CSV (UTF-8) and try again.`);
  }
  return readBomText(text, what);
}

// The boards field: { ok: true, boards } or { ok: false, error }.
export function readBoards(text) {
  const trimmed = String(text).trim();
  if (!/^\d+$/.test(trimmed) || Number(trimmed) < 1 || Number(trimmed) > MAX_BOARDS) {
    return fail(`Boards must be a whole number from 1 to ${MAX_BOARDS}.`);
  }
  return { ok: true, boards: Number(trimmed) };
}

// The body of POST bom for a read BOM.
export function bomBody(read, boards) {
  return { boards, lines: read.lines };
}
