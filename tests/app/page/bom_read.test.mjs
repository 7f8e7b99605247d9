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
import { LINE_CASES, REFUSED_CASES, manyLines } from './bom_cases.mjs';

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

  for (const c of LINE_CASES) {
    it(c.name, () => assert.deepEqual(linesOf(c.text), c.lines));
  }
});

describe('files that are refused whole, with nothing to send', () => {
  for (const [name, text, error] of REFUSED_CASES) {
    it(name, () => {
      const read = readBomText(text);
      assert.equal(read.ok, false);
      assert.match(read.error, error);
      assert.equal(read.lines, undefined);
    });
  }

  it('takes 500 lines', () => assert.equal(linesOf(manyLines(500)).length, 500));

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
