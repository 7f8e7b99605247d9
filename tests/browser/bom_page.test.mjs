// The BOM mode of the page of the real `quarnel app`, in chromium: reading a file, pricing it
// through the app and a fake backend that answers the bom action, and what the table, the
// totals, the download and the copy show.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { startFakeBackend } from './lib/fake_backend.mjs';
import { browserTestsDir, launchBrowser, startApp } from './lib/harness.mjs';
import { computedColour, openPage, screenshot, statusReads } from './lib/page_session.mjs';

const GREEN = 'rgb(63, 185, 80)';
const RED = 'rgb(248, 81, 73)';
const YELLOW = 'rgb(210, 153, 34)';
const BLUE = 'rgb(88, 166, 255)';

const fixturesDir = path.resolve(browserTestsDir, '..', 'fixtures', 'bom');
const KICAD = path.join(fixturesDir, 'bom-kicad.csv');
const WARNINGS = path.join(fixturesDir, 'bom-warnings.tsv');

// What the page posts for bom-kicad.csv: every row with its file line, the DNP row marked.
const KICAD_LINES = [
  { line: 2, part_number: '81-GRM188R71H104KA3D', quantity: 4, references: 'C1,C2,C5,C7' },
  { line: 3, part_number: 'CL21A106KAYNNNE', quantity: 1, references: 'C3' },
  { line: 4, part_number: '603-RC0603FR-0710KL', quantity: 2, references: 'R1,R2' },
  { dnp: true, line: 5, part_number: 'RC0603JR-070RL', quantity: 1, references: 'R3' },
  { line: 6, part_number: '511-STM32F103RBT6', quantity: 1, references: 'U1' },
  { line: 7, part_number: 'AMS1117-3.3', quantity: 1, references: 'U2' },
  { line: 8, part_number: '640-USB4085-GF-A', quantity: 1, references: 'J1' },
];

let backend;
let app;
let browser;

before(async () => {
  backend = await startFakeBackend();
  app = await startApp({ backendUrl: backend.url });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await backend?.stop();
});

async function withPage(body) {
  const session = await openPage(browser, app);
  try {
    await body(session.page, session);
    assert.deepEqual(session.pageErrors, [], 'the page threw');
  } finally {
    backend.bomAnswer = { status: 200, body: null, delayMs: 0 };
    await session.close();
  }
}

async function bomMode(page) {
  await page.click('#mode-bom');
  await page.waitForSelector('#bom-view', { state: 'visible' });
}

function bomStatusReads(page, text) {
  return page.waitForFunction((t) => document.getElementById('bom-status').textContent === t, text,
    { timeout: 15000 }).then(() => page.getAttribute('#bom-status', 'class'));
}

async function priceFile(page, file, boards) {
  await page.setInputFiles('#bom-file', file);
  await page.waitForFunction(() => document.getElementById('bom-source').textContent !== '');
  await page.fill('#bom-boards', String(boards));
  await page.click('#bom-price');
}

// The table as text: one object a row.
function tableRows(page) {
  return page.$$eval('#bom-rows tr', (rows) => rows.map((row) => {
    const cells = [...row.children];
    const text = (i) => cells[i].textContent;
    return {
      cls: row.className,
      part: row.dataset.part || null,
      cells: cells.map((c) => [...c.childNodes].map((n) => n.textContent).filter(Boolean).join(' | ')),
      stock: cells[6].className,
      flags: [...cells[9].querySelectorAll('.flag')].map((f) => [f.textContent, f.className]),
      notes: [...cells[9].querySelectorAll('.bom-note')].map((n) => n.textContent),
      description: text(4),
    };
  }));
}

describe('BOM mode', () => {
  it('prices a KiCad export and shows totals, counts, advice and stock', async () => {
    await withPage(async (page) => {
      await bomMode(page);
      assert.equal(new URL(page.url()).hash, '#bom');
      assert.equal(await page.isVisible('#search-view'), false);
      assert.equal(await page.getAttribute('#mode-bom', 'aria-current'), 'page');
      assert.equal(await page.getAttribute('#mode-search', 'aria-current'), null);

      backend.bomAnswer = { status: 200, body: null, delayMs: 1500 };
      const before = backend.boms().length;
      await priceFile(page, KICAD, 10);
      assert.equal(await page.textContent('#bom-source'), 'bom-kicad.csv: 7 lines, 1 not populated');
      await page.waitForFunction(() => document.getElementById('bom-status').textContent.includes('pricing'));
      assert.equal(await page.textContent('#bom-status'), ' pricing 6 lines…');
      assert.equal(await page.locator('#bom-status .loading').count(), 1);
      assert.equal(await page.textContent('#bom-price'), 'Pricing…');
      assert.equal(await page.isDisabled('#bom-price'), true);

      assert.equal(await bomStatusReads(page, 'priced 5 of 7 lines for 10 boards; 1 Mouser calls'),
        'statusline ok');
      assert.equal(await page.isEnabled('#bom-price'), true);
      assert.equal(await page.textContent('#bom-price'), 'Price');
      assert.equal(backend.boms().length, before + 1);
      assert.deepEqual(backend.boms().at(-1), { action: 'bom', boards: 10, lines: KICAD_LINES });

      assert.equal(await page.textContent('#bom-totals'), 'Total$73.78 USD for 5 lines');
      assert.equal(await page.textContent('#bom-counts'), '5 priced · 1 unpriced · 1 skipped · 1 Mouser call');
      assert.deepEqual(await page.$$eval('#bom-table thead th', (ths) => ths.map((th) => [th.textContent, th.scope])), [
        ['Line', 'col'], ['References', 'col'], ['Part number', 'col'], ['Manufacturer', 'col'],
        ['Description', 'col'], ['Order qty', 'col'], ['Stock', 'col'], ['Unit price', 'col'],
        ['Extended', 'col'], ['Warnings', 'col'],
      ]);

      const rows = await tableRows(page);
      assert.deepEqual(rows.map((r) => r.cells.slice(0, 9)), [
        ['2', 'C1,C2,C5,C7', '81-GRM188R71H104KA3D | GRM188R71H104KA93D', 'Murata Electronics',
          'Multilayer Ceramic Capacitors MLCC - SMD/SMT 0603 50VDC 0.1uF X7R 10%', '40', '1,254,300',
          '$0.029 | at 10+', '$1.16'],
        ['3', 'C3', 'CL21A106KAYNNNE | 187-CL21A106KAYNNNE', 'Samsung Electro-Mechanics',
          'Multilayer Ceramic Capacitors MLCC - SMD/SMT 0805 25VDC 10uF X5R 10%', '10', '211,000',
          '$0.068 | at 10+', '$0.68'],
        ['4', 'R1,R2', '603-RC0603FR-0710KL | RC0603FR-0710KL', 'YAGEO',
          'Thick Film Resistors - SMD 10 kOhms 100mW 0603 1%', '20', '3,520,000', '$0.021 | at 10+', '$0.42'],
        ['5', 'R3', 'RC0603JR-070RL', '', '', '—', '—', '—', '—'],
        ['6', 'U1', '511-STM32F103RBT6 | STM32F103RBT6', 'STMicroelectronics',
          'ARM Microcontrollers - MCU 32BIT Cortex M3 128K Flash 64-pin LQFP', '10', '6 | short 4 | lead 12 Weeks',
          '$6.43 | at 10+', '$64.30'],
        ['7', 'U2', 'AMS1117-3.3', '', '', '—', '—', '—', '—'],
        ['8', 'J1', '640-USB4085-GF-A | USB4085-GF-A', 'GCT', 'USB Connectors USB C Receptacle, Mid-Mount, 16 Pin, Horizontal',
          '10', '0 | short 10 | lead 8 Weeks', '$0.722 | at 10+', '$7.22'],
      ]);
      assert.deepEqual(rows.map((r) => r.stock), [
        'num stock high', 'num stock high', 'num stock high', 'num stock', 'num stock medium', 'num stock',
        'num stock low',
      ]);
      // A shortfall shows in the stock column, so its warning is no flag of its own.
      assert.deepEqual(rows.map((r) => r.flags), [
        [], [], [], [['skipped: marked do not populate', 'flag']], [], [['not found', 'flag bad']], [],
      ]);
      assert.deepEqual(rows[2].notes, ['order 100 for $0.40 instead of 20 for $0.42']);
      assert.deepEqual(rows.map((r) => r.cls), [
        'bom-row', 'bom-row', 'bom-row', 'bom-row skipped', 'bom-row', 'bom-row failed', 'bom-row',
      ]);

      const stock = (n) => computedColour(page, `#bom-rows tr:nth-child(${n}) .stock .mono`);
      assert.equal(await stock(1), GREEN);
      assert.equal(await stock(5), YELLOW);
      assert.equal(await stock(7), RED);
      assert.equal(await computedColour(page, '#bom-rows .flag.bad'), RED);
      assert.equal(await computedColour(page, '#bom-rows .bom-note.advice'), BLUE);
      assert.equal(await computedColour(page, '#bom-status'), GREEN);

      await page.mouse.move(0, 0);
      await screenshot(page, 'bom.png', { fullPage: true });
    });
  });

  it('flags obsolete, end-of-life, not recommended, unpriced and missing parts, in text and colour', async () => {
    await withPage(async (page) => {
      await bomMode(page);
      await priceFile(page, WARNINGS, 1);
      await bomStatusReads(page, 'priced 4 of 6 lines for 1 boards; 1 Mouser calls');
      assert.deepEqual(backend.boms().at(-1).lines.map((l) => [l.line, l.part_number, l.quantity]), [
        [2, '584-AD7705BRZ', 1], [3, 'MAX232CPE', 1], [4, '926-LM2596S-5.0NOPB', 2], [5, '1N4148W-FIX', 1],
        [6, 'BSS138', undefined], [7, 'XYZ-NOT-A-PART', 1],
      ]);
      const rows = await tableRows(page);
      assert.deepEqual(rows.map((r) => r.flags), [
        [['lifecycle: Obsolete; suggested replacement: 584-AD7705BRUZ', 'flag bad']],
        [['lifecycle: End of Life', 'flag bad']],
        [['lifecycle: Not Recommended for New Designs', 'flag caution']],
        [['no price breaks', 'flag bad']],
        [],
        [['not found', 'flag bad']],
      ]);
      assert.deepEqual(rows[0].notes, [], 'the replacement is named in the warning already');
      assert.equal(rows[0].cells[6], '0 | short 1');
      assert.equal(rows[4].cells[5], '2', 'the backend counted Q1,Q2');
      assert.deepEqual(rows.map((r) => r.cells[7]), ['$14.21 | at 1+', '$5.56 | at 1+', '$4.98 | at 1+', '—', '€0.21 | at 1+', '—']);
      assert.equal(await page.textContent('#bom-totals'), 'Total€0.42 EUR for 1 line$29.73 USD for 3 lines');
      assert.equal(await page.textContent('#bom-counts'), '4 priced · 2 unpriced · 0 skipped · 1 Mouser call');
      assert.equal(await computedColour(page, '#bom-rows tr:nth-child(3) .flag.caution'), YELLOW);
      assert.equal(await computedColour(page, '#bom-rows tr:nth-child(1) .flag.bad'), RED);
      assert.equal(await computedColour(page, '#bom-rows tr:nth-child(1) .stock .mono'), RED);

      // Markup in the backend's texts is shown as it is and never runs.
      assert.equal(rows[0].description,
        'ADC 16-bit 2-ch sigma-delta <b>obsolete</b> <img src=x onerror="window.__pwned=1">');
      assert.equal(await page.locator('#bom-rows td.desc *').count(), 0);
      assert.equal(await page.locator('#bom-rows img, #bom-rows b').count(), 0);
      await page.waitForTimeout(200);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
    });
  });

  it('refuses bad input with a message and sends nothing', async () => {
    const noPartNumber = 'has no part-number column: its header needs one named Mouser Part Number, ' +
      'Mouser PN, Mouser#, MPN, Manufacturer Part Number, Mfr Part Number, Part Number or manf# ' +
      '(in any case; _ reads as a space).';
    const many = 'MPN,Qty\n' + Array.from({ length: 501 }, (_, i) => `P${i},1`).join('\n');
    const files = [
      ['empty.csv', Buffer.alloc(0), 'The file is empty: there is nothing to price.'],
      ['values.csv', Buffer.from('Refs,Value,Qty\nR1,10k,1\n'), `The file ${noPartNumber}`],
      ['header.csv', Buffer.from('MPN,Qty\n'), 'The file has a header but no lines to price.'],
      ['long.csv', Buffer.from(many), 'The file has 501 lines; at most 500 can be priced at once.'],
      ['huge.csv', Buffer.alloc(2 * 1024 * 1024 + 1, 'a'), 'The file is 2.1 MiB; at most 2 MiB can be priced.'],
      ['quote.csv', Buffer.from('MPN,Note\nA,"6"" cable\nB,x\n'),
        'The file cannot be read: line 2: a quoted cell is never closed.'],
      ['unicode.txt', Buffer.from('\ufeffMPN\tQty\n', 'utf16le'),
        'The file is UTF-16 text: save the BOM as UTF-8 CSV and try again.'],
    ];
    await withPage(async (page) => {
      await bomMode(page);
      const before = backend.boms().length;
      await page.click('#bom-price');
      assert.equal(await bomStatusReads(page, 'Drop a BOM file, choose one or paste a table first.'), 'statusline error');
      for (const [name, buffer, message] of files) {
        await page.setInputFiles('#bom-file', { name, mimeType: 'text/csv', buffer });
        assert.equal(await bomStatusReads(page, message), 'statusline error', name);
        await page.click('#bom-price');
        await page.waitForTimeout(100);
        assert.equal(await page.textContent('#bom-status'), message, `${name}: Price repeats the message`);
      }
      assert.equal(await computedColour(page, '#bom-status'), RED);

      await page.fill('#bom-paste', 'Ref\tValue\nR1\t10k\n');
      await page.click('#bom-price');
      await bomStatusReads(page, `The pasted table ${noPartNumber}`);

      await page.fill('#bom-paste', 'MPN\tQty\nNE555P\t1\n');
      for (const boards of ['0', '', '2.5', 'ten', '4294967296']) {
        await page.fill('#bom-boards', boards);
        await page.click('#bom-price');
        await bomStatusReads(page, 'Boards must be a whole number from 1 to 4294967295.');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'bom-boards');
      }
      await page.fill('#bom-boards', '1');
      assert.equal(backend.boms().length, before, 'nothing was sent');
      assert.equal(await page.isVisible('#bom-table'), false);

      // A backend failure reads as a search failure does, and clears an older table.
      await page.click('#bom-price');
      await bomStatusReads(page, 'priced 0 of 1 lines for 1 boards; 1 Mouser calls');
      backend.bomAnswer = { status: 400, body: { error: 'Mouser daily quota exhausted' }, delayMs: 0 };
      await page.click('#bom-price');
      assert.equal(await bomStatusReads(page, 'error: Mouser daily quota exhausted'), 'statusline error');
      assert.equal(await page.isVisible('#bom-table'), false);
      assert.equal(await page.isVisible('#bom-summary'), false);
    });
  });

  it('saves the priced BOM as CSV and copies it as a table', async () => {
    await withPage(async (page) => {
      await bomMode(page);
      await priceFile(page, KICAD, 10);
      await bomStatusReads(page, 'priced 5 of 7 lines for 10 boards; 1 Mouser calls');

      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#bom-csv')]);
      assert.equal(download.suggestedFilename(), 'bom-kicad-priced.csv');
      const csv = fs.readFileSync(await download.path(), 'utf8');
      const rows = csv.split('\r\n');
      const quoted = (cells) => cells.map((cell) => `"${cell}"`).join(',');
      const empty = (n) => Array(n).fill('');
      assert.equal(rows.length, 9, 'the header, seven lines and the final line end');
      assert.equal(rows[0], quoted(['Refs', 'Value', 'Footprint', 'Qty', 'DNP', 'Manufacturer_Part_Number',
        'Mouser Part Number', 'Order Qty', 'Unit Price', 'Extended Price', 'Currency', 'Price Break Qty',
        'Matched Mouser PN', 'Matched MPN', 'Matched Manufacturer', 'Matched Description', 'In Stock',
        'Stock OK', 'Lead Time', 'Lifecycle', 'Next Break Qty', 'Next Break Unit Price',
        'Next Break Extended Price', 'Suggested Replacement', 'Warnings', 'Error']));
      assert.equal(rows[1], quoted(['C1,C2,C5,C7', '100n', 'Capacitor_SMD:C_0603_1608Metric', '4', '',
        'GRM188R71H104KA93D', '81-GRM188R71H104KA3D', '40', '0.029', '1.16', 'USD', '10',
        '81-GRM188R71H104KA3D', 'GRM188R71H104KA93D', 'Murata Electronics',
        'Multilayer Ceramic Capacitors MLCC - SMD/SMT 0603 50VDC 0.1uF X7R 10%', '1254300', 'yes',
        '16 Weeks', 'Active', ...empty(6)]));
      assert.ok(rows[3].endsWith(quoted(['Active', '100', '0.004', '0.4', '', '', ''])), rows[3]);
      assert.equal(rows[4], quoted(['R3', '0R', 'Resistor_SMD:R_0603_1608Metric', '1', 'DNP', 'RC0603JR-070RL', '',
        ...empty(17), 'skipped: marked do not populate', '']));
      assert.equal(rows[5].split('","')[17], 'no', 'Stock OK of a part short of stock');
      assert.equal(rows[6], quoted(['U2', 'AMS1117-3.3', 'Package_TO_SOT_SMD:SOT-223-3_TabPin2', '1', '',
        'AMS1117-3.3', '', ...empty(18), 'not found']));
      assert.equal(rows[8], '');

      await page.click('#bom-copy');
      await page.waitForFunction(() => document.getElementById('bom-copy').textContent === '✓ Copied');
      const table = await page.evaluate(() => navigator.clipboard.readText());
      const lines = table.split('\n').map((line) => line.split('\t'));
      assert.equal(lines.length, 9);
      assert.deepEqual(lines[0], ['Line', 'References', 'Part number', 'Mouser PN', 'Manufacturer', 'Description',
        'Order qty', 'In stock', 'Unit price', 'Extended price', 'Currency', 'Warnings']);
      assert.deepEqual(lines[5], ['6', 'U1', '511-STM32F103RBT6', '511-STM32F103RBT6', 'STMicroelectronics',
        'ARM Microcontrollers - MCU 32BIT Cortex M3 128K Flash 64-pin LQFP', '10', '6', '6.43', '64.3', 'USD',
        'short by 4: 6 in stock, lead time 12 Weeks']);
      assert.deepEqual(lines[6].slice(0, 3).concat(lines[6].slice(-1)), ['7', 'U2', 'AMS1117-3.3', 'not found']);
      await page.waitForFunction(() => document.getElementById('bom-copy').textContent === 'Copy as table');
    });
  });

  it('keeps BOM mode over a reload and goes back to search with the back button', async () => {
    await withPage(async (page) => {
      await bomMode(page);
      await page.reload();
      await page.waitForSelector('#bom-view', { state: 'visible' });
      assert.equal(await page.isVisible('#search-view'), false);
      assert.equal(await page.getAttribute('#mode-bom', 'aria-current'), 'page');
      await page.goBack();
      await page.waitForSelector('#search-view', { state: 'visible' });
      assert.equal(await page.isVisible('#bom-view'), false);
      assert.equal(await page.getAttribute('#mode-search', 'aria-current'), 'page');
      await page.goForward();
      await page.waitForSelector('#bom-view', { state: 'visible' });
    });
  });

  it('opens a row\'s part in the search view, and a dropped file or a pasted table prices too', async () => {
    await withPage(async (page) => {
      await bomMode(page);
      const text = fs.readFileSync(KICAD, 'utf8');
      const dataTransfer = await page.evaluateHandle((content) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([content], 'dropped.csv', { type: 'text/csv' }));
        return transfer;
      }, text);
      await page.dispatchEvent('#bom-drop', 'drop', { dataTransfer });
      await page.waitForFunction(() => document.getElementById('bom-source').textContent.startsWith('dropped.csv'));
      await page.fill('#bom-boards', '3');
      await page.click('#bom-price');
      await bomStatusReads(page, 'priced 5 of 7 lines for 3 boards; 1 Mouser calls');
      assert.deepEqual(backend.boms().at(-1), { action: 'bom', boards: 3, lines: KICAD_LINES });

      await page.click('#bom-rows tr:nth-child(5) td.desc');
      await statusReads(page, '0 results');
      assert.equal(new URL(page.url()).hash, '#search');
      assert.equal(await page.inputValue('#q'), '511-STM32F103RBT6');
      assert.equal(backend.searches().at(-1).keyword, '511-STM32F103RBT6');
      assert.equal(await page.isVisible('#bom-view'), false);

      // Back in BOM mode the table is still there; a pasted table replaces the dropped file.
      await page.goBack();
      await page.waitForSelector('#bom-table', { state: 'visible' });
      await page.fill('#bom-paste', 'Ref\tMPN\tQty\r\nU1\tMAX232CPE\t1\r\nU2\t\t1\r\nU3\tBSS138\tabc\r\n');
      await page.click('#bom-price');
      await bomStatusReads(page, 'priced 1 of 3 lines for 3 boards; 1 Mouser calls');
      assert.deepEqual(backend.boms().at(-1).lines, [
        { line: 2, part_number: 'MAX232CPE', quantity: 1, references: 'U1' },
        { line: 3, part_number: '', quantity: 1, references: 'U2' },
        { error: "quantity 'abc' is not a positive whole number", line: 4, part_number: 'BSS138', references: 'U3' },
      ]);
      const rows = await tableRows(page);
      assert.deepEqual(rows.map((r) => [r.part, r.flags]), [
        ['700-MAX232CPE', [['lifecycle: End of Life', 'flag bad']]],
        [null, [['no part number: the line needs a Mouser part number or an MPN', 'flag bad']]],
        ['BSS138', [["quantity 'abc' is not a positive whole number", 'flag bad']]],
      ]);
    });
  });

  it('works from the keyboard: mode link, drop zone as a button, boards, Price and a row', async () => {
    await withPage(async (page) => {
      const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.className);
      assert.equal(await focused(), 'q');
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await focused(), 'mode-bom');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#bom-view', { state: 'visible' });

      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      assert.equal(await focused(), 'bom-drop');
      const zone = page.getByRole('button', { name: 'Drop a BOM file here, or choose one', exact: true });
      assert.equal(await zone.getAttribute('id'), 'bom-drop');
      // The browser starts handing file choosers to the test only a moment after it asks; a key
      // press is quick enough to come first, so one round trip is made in between.
      const chooser = page.waitForEvent('filechooser');
      await page.evaluate(() => 0);
      await page.keyboard.press('Enter');
      await (await chooser).setFiles(KICAD);
      await page.waitForFunction(() => document.getElementById('bom-source').textContent !== '');

      await page.keyboard.press('Tab');
      assert.equal(await focused(), 'bom-paste');
      await page.keyboard.press('Tab');
      assert.equal(await focused(), 'bom-boards');
      await page.keyboard.press('ControlOrMeta+A');
      await page.keyboard.type('2');
      await page.keyboard.press('Enter');
      await bomStatusReads(page, 'priced 5 of 7 lines for 2 boards; 1 Mouser calls');

      const open = page.getByRole('button', { name: '640-USB4085-GF-A' });
      await open.focus();
      await page.keyboard.press('Enter');
      await statusReads(page, '0 results');
      assert.equal(await page.inputValue('#q'), '640-USB4085-GF-A');
      assert.equal(await page.getByRole('table').count(), 0, 'the hidden table is out of the way');
    });
  });
});
