// The BOM reader on arbitrary bytes: it never crashes; what it reads has rising line numbers,
// every entry reads as a request line, the request prices without a single answer, and the
// file written back out as CSV reads back with every cell unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bom/bom_file.hpp"
#include "bom/money_json.hpp"
#include "bom/pricing.hpp"
#include "bom/render.hpp"
#include "check.hpp"

namespace {

using quarnel::Json;
using quarnel::fuzz::check;
namespace bom = quarnel::bom;

void check_entries(const bom::BomFile& file) {
  std::uint64_t previous = 0;
  for (const auto& entry : file.lines) {
    const std::uint64_t line = entry.at("line").get<std::uint64_t>();
    check(line > previous && line >= 2, "line numbers rise, after the header's");
    previous = line;
    check(entry.at("part_number").is_string() && entry.at("references").is_string(),
          "every entry has its part number and references");
    check(!(entry.contains("quantity") && entry.contains("error")),
          "an entry has a quantity or an error, never both");
  }
}

void check_round_trip(const bom::BomFile& file, const bom::PricedBom& priced) {
  const auto csv = bom::csv_text(file, priced);
  check(csv.has_value(), "a BOM's own record writes back out");
  const auto again = bom::read_sheet(*csv);
  check(again.has_value(), "the written CSV reads back");
  check(again->rows.size() == file.sheet.rows.size(), "every row is written back");
  for (std::size_t i = 0; i < file.sheet.rows.size(); ++i) {
    const auto& before = file.sheet.rows[i].cells;
    const auto& after = again->rows[i].cells;
    check(after.size() >= before.size(), "no cell is lost");
    for (std::size_t j = 0; j < before.size(); ++j) {
      check(after[j] == before[j], "every cell reads back unchanged");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = bom::read_bom_file(quarnel::fuzz::as_text(data, size));
  if (!file) {
    check(!file.error().empty(), "a failure says why");
    return 0;
  }
  check(file->sheet.rows.size() == file->lines.size() + 1, "one entry a row after the header");
  check_entries(*file);
  const auto request = bom::read_bom_request(bom::bom_action(*file, 3));
  if (!request) {
    check(file->lines.size() > bom::max_lines, "only a BOM over the line limit is refused");
    return 0;
  }
  const auto priced = bom::price_bom(*request, {}, 0);
  check(priced.lines.size() == file->lines.size(), "every line is reported");
  check(priced.lines_priced == 0 && priced.totals.empty(), "nothing is priced without answers");
  check(priced.lines_unpriced + priced.lines_skipped == priced.lines.size(),
        "every line is unpriced or skipped");
  const auto text = bom::compact_text(bom::to_json(priced));
  const auto read = bom::read_priced_bom(bom::parse_keeping_decimals(text).value_or(Json()));
  check(read.has_value() && *read == priced, "the record reads back from its text");
  check_round_trip(*file, priced);
  return 0;
}
