// The page's BOM reader on small files: delimiters, quoting, header names, quantities, DNP and
// the whole-file errors, and the exact entries it posts (those `quarnel bom` posts).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import {
  MAX_FILE_BYTES, headerKey, matchColumns, parseRecords, readBoards, readBomBytes, readBomText,
  sniffDelimiter, trim,
} from '../../../src/app/page/bom_read.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = (name) => fs.readFileSync(path.join(here, '..', '..', 'fixtures', 'bom', name));

// Reads the text and insists that it worked.
function linesOf(text) {
  const read = readBomText(text);
  assert.equal(read.ok, true, read.error);
  return read.lines;
}

describe('reading real-shaped BOM files', () => {
  it('reads a KiCad export: quoted fields, grouped references, DNP, _ in names', () => {
    const read = readBomBytes(fixture('bom-kicad.csv'));
    assert.equal(read.ok, true, read.error);
    assert.equal(read.delimiter, ',');
    assert.deepEqual(read.lines, [
      { line: 2, part_number: '81-GRM188R71H104KA3D', references: 'C1,C2,C5,C7', quantity: 4 },
      { line: 3, part_number: 'CL21A106KAYNNNE', references: 'C3', quantity: 1 },
      { line: 4, part_number: '603-RC0603FR-0710KL', references: 'R1,R2', quantity: 2 },
      { line: 5, part_number: 'RC0603JR-070RL', references: 'R3', quantity: 1, dnp: true },
      { line: 6, part_number: '511-STM32F103RBT6', references: 'U1', quantity: 1 },
      { line: 7, part_number: 'AMS1117-3.3', references: 'U2', quantity: 1 },
      { line: 8, part_number: '640-USB4085-GF-A', references: 'J1', quantity: 1 },
    ]);
    assert.deepEqual(read.rows[0].cells,
      ['C1,C2,C5,C7', '100n', 'Capacitor_SMD:C_0603_1608Metric', '4', '', 'GRM188R71H104KA93D', '81-GRM188R71H104KA3D']);
  });

  it('reads a tab-separated sheet with CRLF ends, leaving an empty Qty to the backend', () => {
    const read = readBomBytes(fixture('bom-warnings.tsv'));
    assert.equal(read.ok, true, read.error);
    assert.equal(read.delimiter, '\t');
    assert.deepEqual(read.lines.map((l) => [l.line, l.part_number, l.references, l.quantity]), [
      [2, '584-AD7705BRZ', 'U3', 1], [3, 'MAX232CPE', 'U4', 1], [4, '926-LM2596S-5.0NOPB', 'U5', 2],
      [5, '1N4148W-FIX', 'D1', 1], [6, 'BSS138', 'Q1,Q2', undefined], [7, 'XYZ-NOT-A-PART', 'U6', 1],
    ]);
  });

  const cases = [
    {
      name: 'a KiCost-style sheet: manf#, mouser#, a range and no quantity column',
      text: 'refs,value,manf#,mouser#\nC1-C4,100n,GRM188R71H104KA93D,\nR1-4,10k,RC0603FR-0710KL,603-RC0603FR-0710KL\n',
      lines: [
        { line: 2, part_number: 'GRM188R71H104KA93D', references: 'C1-C4' },
        { line: 3, part_number: '603-RC0603FR-0710KL', references: 'R1-4' },
      ],
    },
    {
      name: 'semicolons, with the delimiter inside a quoted description',
      text: 'Reference;Qty per board;Manufacturer Part Number;Description\nR1;10;RC0603FR-0710KL;"Resistor; 1%"\n',
      lines: [{ line: 2, part_number: 'RC0603FR-0710KL', references: 'R1', quantity: 10 }],
    },
    {
      name: 'a byte-order mark before the header',
      text: '\uFEFFMPN,Qty\nNE555P,3\n',
      lines: [{ line: 2, part_number: 'NE555P', references: '', quantity: 3 }],
    },
    {
      name: 'quoted line breaks and doubled quotes: a record keeps the line it starts on',
      text: 'Refs,MPN,Note\n"R1,R2",RC0603,"two\nlines, ""quoted"""\nR3,RC0805,x\n',
      lines: [
        { line: 2, part_number: 'RC0603', references: 'R1,R2' },
        { line: 4, part_number: 'RC0805', references: 'R3' },
      ],
    },
    {
      name: 'blank rows are left out but still counted as lines; CR-only ends; no final break',
      text: 'MPN,Qty\r\rNE555P,1\r,,\rLM317T,2',
      lines: [
        { line: 3, part_number: 'NE555P', references: '', quantity: 1 },
        { line: 5, part_number: 'LM317T', references: '', quantity: 2 },
      ],
    },
    {
      name: 'header names in any case, trimmed, with underscores; cells trimmed',
      text: ' MOUSER_PART_NUMBER ,Mfr_Part_Number,QTY,Designator\n 595-NE555P , NE555P , 2 , U1 U2 \n',
      lines: [{ line: 2, part_number: '595-NE555P', references: 'U1 U2', quantity: 2 }],
    },
    {
      name: 'the Mouser part number wins, the MPN stands in when it is empty',
      text: 'MPN,Mouser PN,Qty\nNE555P,595-NE555P,1\nLM317T,,1\n',
      lines: [
        { line: 2, part_number: '595-NE555P', references: '', quantity: 1 },
        { line: 3, part_number: 'LM317T', references: '', quantity: 1 },
      ],
    },
    {
      name: 'of two part-number columns the more specific name wins, wherever it stands',
      text: 'Part Number,MPN,Quantity\nINTERNAL-7,NE555P,1\n',
      lines: [{ line: 2, part_number: 'NE555P', references: '', quantity: 1 }],
    },
    {
      name: 'a quote inside an unquoted field is a character; short rows read as empty cells',
      text: 'MPN,Refs\nCABLE-12"\nCABLE-"6",J1\n',
      lines: [
        { line: 2, part_number: 'CABLE-12"', references: '' },
        { line: 3, part_number: 'CABLE-"6"', references: 'J1' },
      ],
    },
    {
      name: 'DNP values: anything but empty, 0, no and false skips the line',
      text: 'MPN,Qty,Do_Not_Populate\nA,1,DNP\nB,1,x\nC,1,0\nD,1,No\nE,1,FALSE\nF,1,\nG,abc,yes\n',
      lines: [
        { line: 2, part_number: 'A', references: '', quantity: 1, dnp: true },
        { line: 3, part_number: 'B', references: '', quantity: 1, dnp: true },
        { line: 4, part_number: 'C', references: '', quantity: 1 },
        { line: 5, part_number: 'D', references: '', quantity: 1 },
        { line: 6, part_number: 'E', references: '', quantity: 1 },
        { line: 7, part_number: 'F', references: '', quantity: 1 },
        { line: 8, part_number: 'G', references: '', error: "quantity 'abc' is not a positive whole number", dnp: true },
      ],
    },
    {
      name: 'a quantity that is not a positive whole number is the line\'s error; the rest is the backend\'s',
      text: 'Ref,MPN,Qty\nR1,A,abc\nR2,B,0\nR3,C,2.5\nR4,D,-1\nR5,E,1e3\nR6,,1\n,F,\n' +
        'R8,G,4294967295\nR9,H,4294967296\nR10,I,0000000007\nR11,J,00000000007\nR12,K, 7 \n',
      lines: [
        { line: 2, part_number: 'A', references: 'R1', error: "quantity 'abc' is not a positive whole number" },
        { line: 3, part_number: 'B', references: 'R2', error: "quantity '0' is not a positive whole number" },
        { line: 4, part_number: 'C', references: 'R3', error: "quantity '2.5' is not a positive whole number" },
        { line: 5, part_number: 'D', references: 'R4', error: "quantity '-1' is not a positive whole number" },
        { line: 6, part_number: 'E', references: 'R5', error: "quantity '1e3' is not a positive whole number" },
        { line: 7, part_number: '', references: 'R6', quantity: 1 },
        { line: 8, part_number: 'F', references: '' },
        { line: 9, part_number: 'G', references: 'R8', quantity: 4294967295 },
        { line: 10, part_number: 'H', references: 'R9', error: "quantity '4294967296' is not a positive whole number" },
        { line: 11, part_number: 'I', references: 'R10', quantity: 7 },
        { line: 12, part_number: 'J', references: 'R11', error: "quantity '00000000007' is not a positive whole number" },
        { line: 13, part_number: 'K', references: 'R12', quantity: 7 },
      ],
    },
    {
      name: 'cells are trimmed of Unicode white space, as the command trims them',
      text: 'MPN,Qty,Refs\n\u3000NE555P\u0085,\u00a02,\u2003U1\n',
      lines: [{ line: 2, part_number: 'NE555P', references: 'U1', quantity: 2 }],
    },
  ];
  for (const c of cases) {
    it(c.name, () => assert.deepEqual(linesOf(c.text), c.lines));
  }
});

describe('files that are refused whole, with nothing to send', () => {
  const many = (n) => 'MPN,Qty\n' + Array.from({ length: n }, (_, i) => `P${i},1`).join('\n');
  const cases = [
    ['an empty file', '', /^The file is empty/],
    ['only a byte-order mark and blank lines', '\uFEFF\n \r\n\t\n', /^The file is empty/],
    ['a header and nothing below it', 'MPN,Qty\n\n', /^The file has a header but no lines to price\.$/],
    ['no part-number column', 'Refs,Value,Qty\nR1,10k,1\n', /^The file has no part-number column: its header needs one named Mouser Part Number, .* or manf#/],
    ['a near miss is no part-number column', 'Mouser Part No,Qty\nX,1\n', /no part-number column/],
    ['a quoted cell never closed', 'MPN,Note\nA,ok\nB,"6"" cable\nC,x\n', /^The file cannot be read: line 3: a quoted cell is never closed\.$/],
    ['a closing quote followed by a space runs on', 'MPN,Note\n"A" ,x\n', /^The file cannot be read: line 2: a quoted cell is never closed\.$/],
    ['501 lines', many(501), /^The file has 501 lines; at most 500 can be priced at once\.$/],
  ];
  for (const [name, text, error] of cases) {
    it(name, () => {
      const read = readBomText(text);
      assert.equal(read.ok, false);
      assert.match(read.error, error);
      assert.equal(read.lines, undefined);
    });
  }

  it('takes 500 lines', () => assert.equal(linesOf(many(500)).length, 500));

  it('refuses more than 2 MiB and UTF-16, and reads bytes that are not UTF-8 as U+FFFD', () => {
    const big = new Uint8Array(MAX_FILE_BYTES + 1).fill(0x41);
    assert.deepEqual(readBomBytes(big), { ok: false, error: 'The file is 2.1 MiB; at most 2 MiB can be priced.' });
    assert.match(readBomText('a'.repeat(MAX_FILE_BYTES + 1), 'pasted table').error, /^The pasted table is 2\.1 MiB/);
    for (const mark of [[0xff, 0xfe], [0xfe, 0xff]]) {
      const utf16 = Uint8Array.from([...mark, ...Buffer.from('M\0P\0N\0')]);
      assert.deepEqual(readBomBytes(utf16),
        { ok: false, error: 'The file is UTF-16 text: save the BOM as UTF-8 CSV and try again.' });
    }
    const latin1 = Uint8Array.from([...Buffer.from('MPN,Qty\nX'), 0xb5, ...Buffer.from('F,1\n')]);
    assert.deepEqual(readBomBytes(latin1).lines, [{ line: 2, part_number: 'X\ufffdF', references: '', quantity: 1 }]);
  });
});

describe('the parts of the reader', () => {
  it('sniffs the delimiter from the first line, outside quotes', () => {
    const cases = [
      ['a,b,c\nx;y;z;w;v', ','], ['a\tb\tc', '\t'], ['a;b;c', ';'], ['"a,b";c;d', ';'],
      ['"x;y;z"\tb', '\t'], ['MPN', ','], ['a,b;c', ','], ['\r\n\n a;b \n', ';'], ['a\tb;c', '\t'],
      [' \na;b', ','],
    ];
    for (const [text, delimiter] of cases) assert.equal(sniffDelimiter(text), delimiter, JSON.stringify(text));
  });

  it('splits records by RFC 4180, and past it as libcsv does', () => {
    const cases = [
      ['a,b\r\nc,d\r\n', [[1, ['a', 'b']], [2, ['c', 'd']]]],
      ['"a ""b""",c', [[1, ['a "b"', 'c']]]],
      ['"a\r\nb",c\nd', [[1, ['a\r\nb', 'c']], [3, ['d']]]],
      ['a,', [[1, ['a', '']]]],
      ['""', [[1, ['']]]],
      ['x"y",z', [[1, ['x"y"', 'z']]]],
      [' "q",r', [[1, [' "q"', 'r']]]],
      ['"ab"c",e', [[1, ['ab"c', 'e']]]],
      ['"ab" ",e', [[1, ['ab" ', 'e']]]],
      ['"ab"""c",e', [[1, ['ab""c', 'e']]]],
      ['\n\na', [[1, ['']], [2, ['']], [3, ['a']]]],
      ['a\rb\r\nc', [[1, ['a']], [2, ['b']], [3, ['c']]]],
    ];
    for (const [text, records] of cases) {
      const parsed = parseRecords(text, ',');
      assert.deepEqual(parsed.records.map((r) => [r.line, r.cells]), records, JSON.stringify(text));
    }
    assert.deepEqual(parseRecords('a\n"open,\nto the end', ','), { error: 'line 2: a quoted cell is never closed' });
    assert.deepEqual(parseRecords('"ab"cd,e\n', ','), { error: 'line 1: a quoted cell is never closed' });
  });

  it('trims what Unicode calls white space', () => {
    assert.equal(trim('\t\u0085\u00a0 x y\u2028\u3000'), 'x y');
    assert.equal(trim('\ufeffx'), '\ufeffx', 'a zero-width no-break space is no white space');
  });

  it('matches header names', () => {
    assert.equal(headerKey('  Manufacturer_Part_Number '), 'manufacturer part number');
    assert.deepEqual(matchColumns(['Designator', 'Mouser#', 'manf#', 'Qty', 'DNP']),
      { mouser: 1, mpn: 2, quantity: 3, references: 0, dnp: 4 });
    assert.deepEqual(matchColumns(['MOUSER#', 'Refs', 'Refs', 'Qty']),
      { mouser: 0, mpn: -1, quantity: 3, references: 1, dnp: -1 });
  });

  it('reads the boards field', () => {
    for (const [text, boards] of [['1', 1], [' 10 ', 10], ['4294967295', 4294967295]]) {
      assert.deepEqual(readBoards(text), { ok: true, boards });
    }
    for (const text of ['', '0', '-1', '2.5', '1e2', 'ten', '4294967296']) {
      assert.deepEqual(readBoards(text), { ok: false, error: 'Boards must be a whole number from 1 to 4294967295.' }, text);
    }
  });
});
