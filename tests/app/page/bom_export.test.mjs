// The priced BOM as CSV (as `quarnel bom --format csv` writes it) and as tab-separated text: the
// file's own columns kept, the priced ones appended by line number, quoting, and pasted cells
// that a spreadsheet would run as formulas.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { PRICED_COLUMNS, csvField, pricedCsv, tableText } from '../../../src/app/page/bom_export.mjs';
import { readBomText } from '../../../src/app/page/bom_read.mjs';

// A record line with every member, null unless given.
const NAMES = [
  'line', 'part_number', 'references', 'quantity_per_board', 'order_quantity', 'mouser_pn', 'mpn',
  'manufacturer', 'description', 'in_stock', 'lead_time', 'lifecycle', 'unit_price', 'extended_price',
  'currency', 'price_break_quantity', 'next_break', 'stock_ok', 'suggested_replacement', 'warnings', 'error',
];
const pricedLine = (fields) => ({ ...Object.fromEntries(NAMES.map((n) => [n, null])), warnings: [], ...fields });

describe('the priced CSV', () => {
  it('quotes every field and doubles quotes', () => {
    const cases = [['plain', '"plain"'], ['say "hi"', '"say ""hi"""'], ['two\nlines', '"two\nlines"'],
      ['', '""'], [null, '""'], [0, '"0"'], [0.3, '"0.3"'], [['a', 'b'], '"a; b"']];
    for (const [value, field] of cases) assert.equal(csvField(value), field, JSON.stringify(value));
  });

  const read = readBomText('Refs;MPN;Qty;Note\n"R1;R2";RC0603;2;"10k; 1%"\nR3;RC0805;1;dnp later\nU1;;1\n');
  const record = {
    boards: 10,
    lines: [
      pricedLine({
        line: 2, part_number: 'RC0603', references: 'R1;R2', quantity_per_board: 2, order_quantity: 20,
        mouser_pn: '603-RC0603', mpn: 'RC0603', manufacturer: 'YAGEO', description: 'Thick Film, 10k',
        in_stock: 150000, lead_time: '8 Weeks', lifecycle: 'Active', unit_price: 0.1, extended_price: 2,
        currency: 'USD', price_break_quantity: 10, stock_ok: true,
        next_break: { quantity: 100, unit_price: 0.016, extended_price: 1.6 },
      }),
      pricedLine({
        line: 4, part_number: '', references: 'U1', stock_ok: false, warnings: ['a', '', 'b'],
        error: 'no part number: the line needs a Mouser part number or an MPN',
      }),
    ],
  };

  it('keeps every row of the file in its delimiter and appends the priced columns by line', () => {
    const rows = pricedCsv(read, record).split('\r\n');
    assert.equal(rows.at(-1), '', 'every record ends with CRLF');
    assert.equal(rows.length, 5);
    assert.equal(rows[0], ['Refs', 'MPN', 'Qty', 'Note', ...PRICED_COLUMNS.map(([title]) => title)]
      .map((t) => `"${t}"`).join(';'));
    assert.equal(PRICED_COLUMNS.length, 19);
    assert.equal(rows[1], '"R1;R2";"RC0603";"2";"10k; 1%";"20";"0.1";"2";"USD";"10";"603-RC0603";"RC0603";' +
      '"YAGEO";"Thick Film, 10k";"150000";"yes";"8 Weeks";"Active";"100";"0.016";"1.6";"";"";""');
    assert.equal(rows[2], '"R3";"RC0805";"1";"dnp later"' + ';""'.repeat(19),
      'a row the answer has no line for keeps its cells and gets empty priced ones');
    assert.equal(rows[3], '"U1";"";"1";""' + ';""'.repeat(10) + ';"no"' + ';""'.repeat(6) +
      ';"a; b";"no part number: the line needs a Mouser part number or an MPN"', 'a short row is padded');
  });

  it('names no column a wider row brings, and pads the header to it', () => {
    const wide = readBomText('MPN,Qty\nA,1,extra\n');
    const rows = pricedCsv(wide, { lines: [] }).split('\r\n');
    assert.ok(rows[0].startsWith('"MPN","Qty","","Order Qty",'), rows[0]);
    assert.ok(rows[1].startsWith('"A","1","extra","",'), rows[1]);
  });
});

describe('the table for the clipboard', () => {
  it('writes one tab-separated row a line, breaks and tabs flattened, formulas kept as text', () => {
    const text = tableText({
      lines: [
        pricedLine({
          line: 2, references: 'C1\tC2', part_number: '81-GRM', mouser_pn: '81-GRM', manufacturer: 'Murata',
          description: 'MLCC\n100nF', order_quantity: 40, in_stock: 10, unit_price: 0.1, extended_price: 4,
          currency: 'USD', warnings: ['lifecycle: Obsolete'],
        }),
        pricedLine({ line: 7, part_number: '=cmd|x', description: '-5V rail', error: 'not found' }),
        pricedLine({ line: 8, part_number: '+1', description: '@SUM(A1)', in_stock: -1 }),
      ],
    });
    assert.deepEqual(text.split('\n').map((row) => row.split('\t')), [
      ['Line', 'References', 'Part number', 'Mouser PN', 'Manufacturer', 'Description', 'Order qty',
        'In stock', 'Unit price', 'Extended price', 'Currency', 'Warnings'],
      ['2', 'C1 C2', '81-GRM', '81-GRM', 'Murata', 'MLCC 100nF', '40', '10', '0.1', '4', 'USD', 'lifecycle: Obsolete'],
      ['7', '', "'=cmd|x", '', '', "'-5V rail", '', '', '', '', '', 'not found'],
      ['8', '', '+1', '', '', "'@SUM(A1)", '', '-1', '', '', '', ''],
      [''],
    ]);
  });
});
