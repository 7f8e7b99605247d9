#pragma once
// A BOM file turned into the body of the service's `bom` action, the one form every client
// sends. Columns are found by header name (trimmed, any letter case, "_" read as a space); each
// row that is not blank becomes one line entry:
//   {"line": L, "part_number": "...", "references": "...", "quantity": n, "dnp": true,
//    "error": "..."}
// `line` is where the row starts in the file (the header's line counts), `part_number` the
// Mouser part number when its cell is not blank, else the MPN, else "" (both trimmed),
// `references` the trimmed cell ("" without the column). `quantity` is there when the quantity
// cell is not blank and holds a positive whole number; when it holds anything else the entry
// has `error` instead. `dnp` is there when the do-not-populate cell is marked.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "bom/sheet.hpp"

namespace quarnel::bom {

struct Columns {
  std::optional<std::size_t> mouser_pn;
  std::optional<std::size_t> mpn;
  std::optional<std::size_t> quantity;
  std::optional<std::size_t> references;
  std::optional<std::size_t> dnp;
};

// A header cell as names are compared: trimmed, "_" as a space, lower case.
std::string header_name(std::string_view cell);

// Each column by its first name in the list that the header has (leftmost on a tie). Fails
// when the header has neither a Mouser part number nor a manufacturer part number column.
Expected<Columns> find_columns(const SheetRow& header);

// A do-not-populate cell marks the line unless it is blank, "0", "no" or "false".
bool marks_dnp(std::string_view cell);

struct BomFile {
  Sheet sheet;  // the header is rows[0]
  Columns columns;
  Json lines;  // one entry a row after the header, in file order
};

// Whole-file problems fail: an empty file, no part number column, no line after the header,
// unreadable CSV.
Expected<BomFile> read_bom_file(std::string_view bytes);

// {"action":"bom","boards":N,"lines":[...]}
Json bom_action(const BomFile& file, std::uint64_t boards);

}  // namespace quarnel::bom
