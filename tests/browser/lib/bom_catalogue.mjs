// The fake backend's answer to the `bom` action: a priced BOM record as the service writes it
// (its members, warnings and errors), worked out from a small catalogue of real-shaped parts.
// Lines of the same part are not merged here. Money is counted in millionths of the currency
// unit, so every amount is exact, and written as plain JSON numbers.

const MICRO = 1000000;

const toMicro = (price) => Math.round(Number(price) * MICRO);
const fromMicro = (micro) => Number((micro / MICRO).toFixed(6));

function part(fields) {
  return {
    mouser_pn: '', mpn: '', manufacturer: '', description: '', in_stock: 0, lead_time: '',
    lifecycle: '', min: 1, mult: 1, currency: 'USD', breaks: [], suggested_replacement: null,
    ...fields,
  };
}

// What the tests' BOM files hold: bom-kicad.csv (priced, one part short, one out of stock, one
// not found, one with cheaper next-break advice) and bom-warnings.tsv (lifecycle warnings, no
// prices, another currency, markup in a description, not found).
export const CATALOGUE = [
  part({
    mouser_pn: '81-GRM188R71H104KA3D', mpn: 'GRM188R71H104KA93D', manufacturer: 'Murata Electronics',
    description: 'Multilayer Ceramic Capacitors MLCC - SMD/SMT 0603 50VDC 0.1uF X7R 10%',
    in_stock: 1254300, lead_time: '16 Weeks', lifecycle: 'Active',
    breaks: [[1, '0.10'], [10, '0.029'], [100, '0.015'], [1000, '0.007']],
  }),
  part({
    mouser_pn: '187-CL21A106KAYNNNE', mpn: 'CL21A106KAYNNNE', manufacturer: 'Samsung Electro-Mechanics',
    description: 'Multilayer Ceramic Capacitors MLCC - SMD/SMT 0805 25VDC 10uF X5R 10%',
    in_stock: 211000, lead_time: '12 Weeks', lifecycle: 'Active',
    breaks: [[1, '0.13'], [10, '0.068'], [100, '0.034'], [1000, '0.019']],
  }),
  part({
    mouser_pn: '603-RC0603FR-0710KL', mpn: 'RC0603FR-0710KL', manufacturer: 'YAGEO',
    description: 'Thick Film Resistors - SMD 10 kOhms 100mW 0603 1%',
    in_stock: 3520000, lead_time: '10 Weeks', lifecycle: 'Active',
    breaks: [[1, '0.10'], [10, '0.021'], [100, '0.004'], [5000, '0.002']],
  }),
  part({
    mouser_pn: '603-RC0603JR-070RL', mpn: 'RC0603JR-070RL', manufacturer: 'YAGEO',
    description: 'Thick Film Resistors - SMD 0 Ohms 100mW 0603 5%', in_stock: 880000, lifecycle: 'Active',
    breaks: [[1, '0.10'], [100, '0.003']],
  }),
  part({
    mouser_pn: '511-STM32F103RBT6', mpn: 'STM32F103RBT6', manufacturer: 'STMicroelectronics',
    description: 'ARM Microcontrollers - MCU 32BIT Cortex M3 128K Flash 64-pin LQFP',
    in_stock: 6, lead_time: '12 Weeks', lifecycle: 'Active',
    breaks: [[1, '7.09'], [10, '6.43'], [25, '6.14'], [100, '5.33']],
  }),
  part({
    mouser_pn: '640-USB4085-GF-A', mpn: 'USB4085-GF-A', manufacturer: 'GCT',
    description: 'USB Connectors USB C Receptacle, Mid-Mount, 16 Pin, Horizontal',
    in_stock: 0, lead_time: '8 Weeks', lifecycle: 'Active',
    breaks: [[1, '0.83'], [10, '0.722'], [100, '0.56']],
  }),
  part({
    mouser_pn: '584-AD7705BRZ', mpn: 'AD7705BRZ', manufacturer: 'Analog Devices',
    description: 'ADC 16-bit 2-ch sigma-delta <b>obsolete</b> <img src=x onerror="window.__pwned=1">',
    in_stock: 0, lead_time: '', lifecycle: 'Obsolete', suggested_replacement: '584-AD7705BRUZ',
    breaks: [[1, '14.21']],
  }),
  part({
    mouser_pn: '700-MAX232CPE', mpn: 'MAX232CPE', manufacturer: 'Analog Devices / Maxim Integrated',
    description: 'RS-232 Interface IC 5V Multi-Channel RS-232 Driver/Receiver',
    in_stock: 120, lead_time: '20 Weeks', lifecycle: 'End of Life', breaks: [[1, '5.56'], [25, '4.91']],
  }),
  part({
    mouser_pn: '926-LM2596S-5.0NOPB', mpn: 'LM2596S-5.0/NOPB', manufacturer: 'Texas Instruments',
    description: 'Switching Voltage Regulators SIMPLE SWITCHER 4.5V to 40V, 3A Step-Down',
    in_stock: 2400, lead_time: '6 Weeks', lifecycle: 'Not Recommended for New Designs',
    breaks: [[1, '4.98'], [10, '4.47']],
  }),
  part({
    mouser_pn: '621-1N4148W-FIX', mpn: '1N4148W-FIX', manufacturer: 'Diodes Incorporated',
    description: 'Diodes - General Purpose, Power, Switching 75V 0.3A', in_stock: 0, lead_time: '14 Weeks',
    lifecycle: '', breaks: [],
  }),
  part({
    mouser_pn: '512-BSS138', mpn: 'BSS138', manufacturer: 'onsemi',
    description: 'MOSFETs N-Channel Logic Level Enhancement', in_stock: 91500, lead_time: '27 Weeks',
    lifecycle: 'Active', currency: 'EUR', breaks: [[1, '0.21'], [10, '0.139'], [100, '0.062']],
  }),
];

const LIFECYCLE_WARNINGS = ['Obsolete', 'End of Life', 'Not Recommended for New Designs'];
const MAX_COUNT = 4294967295;

const key = (text) => String(text || '').trim().toLowerCase();

function findPart(partNumber) {
  return CATALOGUE.find((p) => key(p.mouser_pn) === key(partNumber) || key(p.mpn) === key(partNumber));
}

function emptyLine(posted) {
  return {
    currency: null, description: null, error: null, extended_price: null, in_stock: null,
    lead_time: null, lifecycle: null, line: posted.line ?? null, manufacturer: null, mouser_pn: null,
    mpn: null, next_break: null, order_quantity: null, part_number: posted.part_number ?? '',
    price_break_quantity: null, quantity_per_board: null,
    references: posted.references ?? '', stock_ok: null, suggested_replacement: null, unit_price: null,
    warnings: [],
  };
}

// The order quantity raised to the part's minimum and rounded up to its multiple.
function orderQuantity(found, wanted) {
  const atLeast = Math.max(wanted, found.min);
  return Math.ceil(atLeast / found.mult) * found.mult;
}

function priceFound(line, found, boards) {
  const order = orderQuantity(found, line.quantity_per_board * boards);
  Object.assign(line, {
    mouser_pn: found.mouser_pn, mpn: found.mpn, manufacturer: found.manufacturer,
    description: found.description, in_stock: found.in_stock, lead_time: found.lead_time,
    lifecycle: found.lifecycle, suggested_replacement: found.suggested_replacement,
  });
  if (LIFECYCLE_WARNINGS.includes(found.lifecycle)) {
    const replacement = found.suggested_replacement ? `; suggested replacement: ${found.suggested_replacement}` : '';
    line.warnings.push(`lifecycle: ${found.lifecycle}${replacement}`);
  }
  const reached = found.breaks.filter(([qty]) => qty <= order).at(-1) || found.breaks[0];
  if (!reached) {
    line.error = 'no price breaks';
    return;
  }
  Object.assign(line, { order_quantity: order, stock_ok: found.in_stock >= order });
  if (found.in_stock < order) {
    line.warnings.push(`short by ${order - found.in_stock}: ${found.in_stock} in stock, lead time ${found.lead_time || 'unknown'}`);
  }
  const unit = toMicro(reached[1]);
  const extended = unit * order;
  Object.assign(line, {
    currency: found.currency, unit_price: fromMicro(unit), extended_price: fromMicro(extended),
    price_break_quantity: reached[0],
  });
  const next = found.breaks.find(([qty]) => qty > order);
  if (next && toMicro(next[1]) * next[0] <= extended) {
    line.next_break = {
      extended_price: fromMicro(toMicro(next[1]) * next[0]), quantity: next[0], unit_price: Number(next[1]),
    };
  }
}

// Names in a references cell, R1-R4 counting 4.
function countReferences(text) {
  let count = 0;
  for (const name of String(text).split(/[\s,;]+/).filter(Boolean)) {
    const range = /^([A-Za-z]+)(\d+)-(?:\1)?(\d+)$/.exec(name);
    count += range ? Math.abs(Number(range[3]) - Number(range[2])) + 1 : 1;
  }
  return count;
}

// The posted entry's own problem, or its quantity per board.
function readEntry(posted) {
  if (posted.error) return { error: posted.error };
  if (!String(posted.part_number || '').trim()) {
    return { error: 'no part number: the line needs a Mouser part number or an MPN' };
  }
  if (posted.quantity !== undefined) {
    const ok = Number.isInteger(posted.quantity) && posted.quantity >= 1 && posted.quantity <= MAX_COUNT;
    return ok ? { quantity: posted.quantity } : { error: 'quantity must be a whole number from 1 to 4294967295' };
  }
  const counted = countReferences(posted.references || '');
  return counted ? { quantity: counted } : { error: 'no quantity and no references to count' };
}

export function priceBom(action) {
  const boards = action.boards;
  const looked = new Set();
  const lines = [];
  for (const posted of action.lines) {
    const line = emptyLine(posted);
    lines.push(line);
    if (posted.dnp) {
      line.warnings.push('skipped: marked do not populate');
      continue;
    }
    const entry = readEntry(posted);
    if (entry.error) {
      line.error = entry.error;
      continue;
    }
    line.quantity_per_board = entry.quantity;
    looked.add(key(posted.part_number));
    const found = findPart(posted.part_number);
    if (!found) {
      line.error = 'not found';
      continue;
    }
    priceFound(line, found, boards);
  }
  const totals = new Map();
  for (const line of lines.filter((l) => l.unit_price !== null)) {
    const total = totals.get(line.currency) || { amount: 0, lines: 0 };
    total.amount += toMicro(line.extended_price);
    total.lines += 1;
    totals.set(line.currency, total);
  }
  // Priced lines have a unit price, unpriced ones an error, skipped ones neither.
  const priced = lines.filter((l) => l.unit_price !== null).length;
  const unpriced = lines.filter((l) => l.error !== null).length;
  return {
    boards,
    lines,
    lines_priced: priced,
    lines_skipped: lines.length - priced - unpriced,
    lines_unpriced: unpriced,
    mouser_calls: Math.ceil(looked.size / 10),
    totals: [...totals].sort(([a], [b]) => a.localeCompare(b))
      .map(([currency, t]) => ({ amount: fromMicro(t.amount), currency, lines: t.lines })),
  };
}
