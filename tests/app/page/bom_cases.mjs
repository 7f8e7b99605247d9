// BOM texts and what the page's reader (and `quarnel bom`, which reads by the same rules) makes
// of them: the entries posted for each row, or the error that refuses the whole file.

export const manyLines = (n) => 'MPN,Qty\n' + Array.from({ length: n }, (_, i) => `P${i},1`).join('\n');

export const LINE_CASES = [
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

export const REFUSED_CASES = [
  ['an empty file', '', /^The file is empty/],
  ['only a byte-order mark and blank lines', '\uFEFF\n \r\n\t\n', /^The file is empty/],
  ['a header and nothing below it', 'MPN,Qty\n\n', /^The file has a header but no lines to price\.$/],
  ['no part-number column', 'Refs,Value,Qty\nR1,10k,1\n', /^The file has no part-number column: its header needs one named Mouser Part Number, .* or manf#/],
  ['a near miss is no part-number column', 'Mouser Part No,Qty\nX,1\n', /no part-number column/],
  ['a quoted cell never closed', 'MPN,Note\nA,ok\nB,"6"" cable\nC,x\n', /^The file cannot be read: line 3: a quoted cell is never closed\.$/],
  ['a closing quote followed by a space runs on', 'MPN,Note\n"A" ,x\n', /^The file cannot be read: line 2: a quoted cell is never closed\.$/],
  ['501 lines', manyLines(501), /^The file has 501 lines; at most 500 can be priced at once\.$/],
];
