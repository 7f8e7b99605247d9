#pragma once
// The priced BOM for people and spreadsheets: an aligned table with the totals, and the BOM
// file written back out with the priced columns appended.
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "bom/bom_file.hpp"
#include "bom/record.hpp"

namespace quarnel::bom {

// "priced L of M lines for N boards; K Mouser calls"
std::string summary(const PricedBom& bom);

// One row a line (line, part number, references, quantities, prices, stock, notes), then the
// totals per currency and the counts.
std::string table_text(const PricedBom& bom);

// The names of the columns the CSV output appends, in order.
const std::vector<std::string>& priced_columns();

// The file's rows, every cell as it came, each with the priced columns of its line; the file's
// delimiter, every cell quoted. Fails when the record's lines are not the file's lines.
Expected<std::string> csv_text(const BomFile& file, const PricedBom& bom);

}  // namespace quarnel::bom
