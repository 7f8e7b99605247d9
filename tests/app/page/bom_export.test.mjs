// The priced BOM as CSV and as tab-separated text: the file's own columns kept, the priced ones
// appended by line number, quoting, and cells that a spreadsheet would run as formulas.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { PRICED_COLUMNS, cellText, csvField, pricedCsv, tableText } from '../../../src/app/page/bom_export.mjs';
import { readBomText } from '../../../src/app/page/bom_read.mjs';

const pricedLine = (fields) => Object.fromEntries(PRICED_COLUMNS.map((name) => [name, fields[name] ?? null]));

describe('CSV fields', () => {
  it('quotes only what needs it and keeps formulas inert', () => {
    const cases = [
      ['plain', 'plain'], ['a,b', '"a,b"'], ['say "hi"', '"say ""hi"""'], ['two\nlines', '"two\nlines"'],
      [' edge', '" edge"'], ['', ''], [null, ''], [0, '0'], [0.3, '0.3'], [true, 'true'],
      ['=HYPERLINK("x")', '"\'=HYPERLINK(""x"")"'], ['+1+1', "'+1+1"], ['@SUM(A1)', "'@SUM(A1)"],
      ['-5V rail', "'-5V rail"], ['-12', '-12'], ['+3.5', '+3.5'],
      [['Obsolete', 'not found'], 'Obsolete; not found'],
      [{ quantity: 100, unit_price: 0.124, extended_price: 12.4 }, '100 @ 0.124 = 12.4'],
    ];
    for (const [value, field] of cases) assert.equal(csvField(value), field, JSON.stringify(value));
    assert.equal(cellText(undefined), '');
  });
});

describe('the priced CSV', () => {
  const read = readBomText('Refs,MPN,Qty,Note\n"R1,R2",RC0603,2,"10k, 1%"\nR3,RC0805,1,dnp later\nU1,,1\n');
  const record = {
    boards: 10,
    lines: [
      pricedLine({
        line: 2, part_number: 'RC0603', references: 'R1,R2', quantity_per_board: 2, order_quantity: 20,
        mouser_pn: '603-RC0603', mpn: 'RC0603', manufacturer: 'YAGEO', description: 'Thick Film, 10k',
        in_stock: 150000, lead_time: '8 Weeks', lifecycle: 'Active', unit_price: 0.1, extended_price: 2,
        currency: 'USD', price_break_quantity: 10, stock_ok: true, warnings: [],
        next_break: { quantity: 100, unit_price: 0.016, extended_price: 1.6 },
      }),
      pricedLine({ line: 4, part_number: '', references: 'U1', warnings: [], error: 'line 4 has no part number' }),
    ],
  };

  it('keeps every row of the file with its cells and appends the priced members by line', () => {
    const rows = pricedCsv(read, record).split('\r\n');
    assert.equal(rows.at(-1), '', 'every record ends with CRLF');
    assert.equal(rows[0], 'Refs,MPN,Qty,Note,' + PRICED_COLUMNS.join(','));
    assert.equal(rows[1], '"R1,R2",RC0603,2,"10k, 1%",2,RC0603,"R1,R2",2,20,603-RC0603,RC0603,YAGEO,' +
      '"Thick Film, 10k",150000,8 Weeks,Active,0.1,2,USD,10,100 @ 0.016 = 1.6,true,,,');
    assert.equal(rows[2], 'R3,RC0805,1,dnp later' + ','.repeat(PRICED_COLUMNS.length),
      'a row the answer has no line for keeps its cells and gets empty priced ones');
    assert.equal(rows[3], 'U1,,1,,4,,U1' + ','.repeat(PRICED_COLUMNS.length - 4) + ',line 4 has no part number',
      'a short row is padded to the header');
    assert.equal(rows.length, 5);
  });

  it('names the columns a wider row brings', () => {
    const wide = readBomText('MPN,Qty\nA,1,extra\n');
    const rows = pricedCsv(wide, { lines: [] }).split('\r\n');
    assert.equal(rows[0], 'MPN,Qty,,' + PRICED_COLUMNS.join(','));
    assert.ok(rows[1].startsWith('A,1,extra,,'));
  });
});

describe('the table for the clipboard', () => {
  it('writes one tab-separated row a line, breaks and tabs flattened, errors among the warnings', () => {
    const text = tableText({
      lines: [
        pricedLine({
          line: 2, references: 'C1\tC2', part_number: '81-GRM', mouser_pn: '81-GRM', manufacturer: 'Murata',
          description: 'MLCC\n100nF', order_quantity: 40, in_stock: 10, unit_price: 0.1, extended_price: 4,
          currency: 'USD', warnings: ['Obsolete'],
        }),
        pricedLine({ line: 7, part_number: '=cmd|x', warnings: [], error: 'not found' }),
      ],
    });
    assert.deepEqual(text.split('\n').map((row) => row.split('\t')), [
      ['Line', 'References', 'Part number', 'Mouser PN', 'Manufacturer', 'Description', 'Order qty',
        'In stock', 'Unit price', 'Extended price', 'Currency', 'Warnings'],
      ['2', 'C1 C2', '81-GRM', '81-GRM', 'Murata', 'MLCC 100nF', '40', '10', '0.1', '4', 'USD', 'Obsolete'],
      ['7', '', "'=cmd|x", '', '', '', '', '', '', '', '', 'not found'],
      [''],
    ]);
  });
});
