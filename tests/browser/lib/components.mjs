// Search answers as the service writes them: `SearchResult` records with normalised components,
// modelled on real Mouser parts.

export function searchResult(query, components, count = components.length) {
  return { components, count, query: query.trim() };
}

export function component(fields) {
  const tiers = fields.price_tiers || [];
  return {
    attributes: [],
    category: '',
    datasheet_url: null,
    description: '',
    image_url: null,
    lead_time: '',
    lifecycle: '',
    manufacturer: '',
    min_order: 1,
    mouser_pn: '',
    mpn: '',
    mult: 1,
    popularity: 'low',
    price_tiers: tiers,
    product_url: null,
    rohs: '',
    stock: 0,
    stock_text: 'Unknown',
    unit_price: tiers.length ? tiers[0].price : null,
    ...fields,
  };
}

const tier = (qty, price) => ({ price, qty });
const attr = (name, value) => ({ name, value });

// The op amp: in stock, eight price breaks and eight attributes (the card shows six of each).
export function opAmp(backendUrl) {
  return component({
    mouser_pn: '595-TLV9062IDR',
    mpn: 'TLV9062IDR',
    manufacturer: 'Texas Instruments',
    description: 'Operational Amplifiers - Op Amps Dual 10MHz RRIO 1.8V to 5.5V ±1.6mV',
    category: 'Operational Amplifiers - Op Amps',
    stock: 12840,
    stock_text: '12840 In Stock',
    popularity: 'high',
    lead_time: '42 Days',
    price_tiers: [
      tier(1, '$0.91'), tier(10, '$0.655'), tier(25, '$0.59'), tier(100, '$0.448'),
      tier(250, '$0.41'), tier(500, '$0.37'), tier(1000, '$0.33'), tier(2500, '$0.302'),
    ],
    rohs: 'RoHS Compliant',
    lifecycle: 'Active',
    datasheet_url: 'https://www.mouser.com/datasheet/2/405/tlv9062-fixture-0001.pdf',
    product_url: 'https://www.mouser.com/ProductDetail/Texas-Instruments/TLV9062IDR?qs=FiXtUrE0001aBcDeFgHiJg%3D%3D',
    image_url: `${backendUrl}/img/chip.svg`,
    attributes: [
      attr('Packaging', 'Reel'), attr('Packaging', 'Cut Tape'), attr('Packaging', 'MouseReel'),
      attr('Standard Pack Qty', '2500'), attr('Number of Channels', '2 Channel'),
      attr('GBP - Gain Bandwidth Product', '10 MHz'), attr('Supply Voltage - Max', '5.5 V'),
      attr('Supply Voltage - Min', '1.8 V'),
    ],
  });
}

// The resistor: none in stock, reel-only order quantities, a new product whose photo is gone.
export function resistor(backendUrl) {
  return component({
    mouser_pn: '71-CRCW06031K00FKEAC',
    mpn: 'CRCW06031K00FKEAC',
    manufacturer: 'Vishay / Dale',
    description: 'Thick Film Resistors - SMD 1/10W 1Kohms 1% 0603',
    category: 'Thick Film Resistors - SMD',
    stock: 0,
    stock_text: 'None',
    popularity: 'low',
    lead_time: '112 Days',
    price_tiers: [tier(5000, '$0.006'), tier(10000, '$0.005')],
    min_order: 5000,
    mult: 5000,
    rohs: 'RoHS Compliant',
    lifecycle: 'New Product',
    datasheet_url: 'https://www.mouser.com/datasheet/2/427/crcw-fixture-0002.pdf',
    product_url: 'https://www.mouser.com/ProductDetail/Vishay-Dale/CRCW06031K00FKEAC?qs=FiXtUrE0002kLmNoPqRsTg%3D%3D',
    image_url: `${backendUrl}/img/missing.jpg`,
    attributes: [attr('Packaging', 'Reel'), attr('Standard Pack Qty', '5000')],
  });
}

// The converter: obsolete, no photo, no prices, no order quantities, and markup in its texts.
export function converter() {
  return component({
    mouser_pn: '584-AD7705BRZFIX',
    mpn: 'AD7705BRZ-FIXTURE',
    manufacturer: 'Analog Devices',
    description: 'ADC 16-bit 2-channel sigma-delta SPI <b>obsolete</b> <img src=x onerror="window.__pwned=1">',
    category: 'Analog to Digital Converters - ADC',
    stock: 999999,
    stock_text: 'Unknown',
    popularity: 'high',
    lead_time: '',
    price_tiers: [],
    min_order: 0,
    mult: 0,
    rohs: '',
    lifecycle: 'Obsolete',
    product_url: 'https://www.mouser.com/ProductDetail/Analog-Devices/AD7705BRZ-FIXTURE?qs=FiXtUrE0003uVwXyZaBcDg%3D%3D',
  });
}

// The regulator: not recommended for new designs, a stock in the millions without stock text.
export function regulator() {
  return component({
    mouser_pn: '511-LD1117S33TR',
    mpn: 'LD1117S33TR',
    manufacturer: 'STMicroelectronics',
    description: 'LDO Voltage Regulators 3.3V 0.8A Positive',
    category: 'LDO Voltage Regulators',
    stock: 1500000,
    stock_text: '',
    popularity: 'medium',
    lead_time: '18 Weeks',
    price_tiers: [tier(1, '$0.48')],
    rohs: 'RoHS Compliant',
    lifecycle: 'Not Recommended for New Designs',
    attributes: [attr('Output Voltage', '3.3 V')],
  });
}
