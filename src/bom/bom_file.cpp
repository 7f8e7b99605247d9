#include "bom/bom_file.hpp"

#include <array>
#include <limits>

#include "base/text.hpp"

namespace quarnel::bom {
namespace {

using Names = std::vector<std::string_view>;

const Names mouser_pn_names = {"mouser part number", "mouser pn", "mouser#"};
const Names mpn_names = {"mpn", "manufacturer part number", "mfr part number", "part number",
                         "manf#"};
const Names quantity_names = {"qty", "quantity", "qty per board"};
const Names reference_names = {"reference", "references", "ref", "refs", "designator"};
const Names dnp_names = {"dnp", "do not populate"};

std::optional<std::size_t> column_named(const std::vector<std::string>& names,
                                        const Names& wanted) {
  for (const auto name : wanted) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        return i;
      }
    }
  }
  return std::nullopt;
}

// The trimmed cell, valid UTF-8 (JSON holds nothing else); blank when the row is short.
std::string cell_text(const SheetRow& row, const std::optional<std::size_t>& column) {
  if (!column || *column >= row.cells.size()) {
    return {};
  }
  return text::trim(text::decode_utf8_lossy(row.cells[*column]));
}

std::optional<std::uint64_t> positive_whole_number(std::string_view text) {
  if (text.empty() || text.size() > 10) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value == 0 || value > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return value;
}

Json line_entry(const SheetRow& row, const Columns& columns) {
  std::string part_number = cell_text(row, columns.mouser_pn);
  if (part_number.empty()) {
    part_number = cell_text(row, columns.mpn);
  }
  Json entry = {{"line", row.line},
                {"part_number", std::move(part_number)},
                {"references", cell_text(row, columns.references)}};
  const std::string quantity = cell_text(row, columns.quantity);
  if (!quantity.empty()) {
    if (auto number = positive_whole_number(quantity)) {
      entry["quantity"] = *number;
    } else {
      entry["error"] = "quantity '" + quantity + "' is not a positive whole number";
    }
  }
  if (columns.dnp && marks_dnp(cell_text(row, columns.dnp))) {
    entry["dnp"] = true;
  }
  return entry;
}

}  // namespace

std::string header_name(std::string_view cell) {
  std::string name = text::to_lower(text::trim(cell));
  for (char& c : name) {
    if (c == '_') {
      c = ' ';
    }
  }
  return text::trim(name);
}

Expected<Columns> find_columns(const SheetRow& header) {
  std::vector<std::string> names;
  for (const auto& cell : header.cells) {
    names.push_back(header_name(cell));
  }
  Columns columns{column_named(names, mouser_pn_names), column_named(names, mpn_names),
                  column_named(names, quantity_names), column_named(names, reference_names),
                  column_named(names, dnp_names)};
  if (!columns.mouser_pn && !columns.mpn) {
    return fail("line " + std::to_string(header.line) +
                ": the header names no part number column; it needs one of Mouser Part Number, "
                "Mouser PN, Mouser#, MPN, Manufacturer Part Number, Mfr Part Number, Part "
                "Number or manf#");
  }
  return columns;
}

bool marks_dnp(std::string_view cell) {
  const std::string value = text::to_lower(text::trim(cell));
  return !value.empty() && value != "0" && value != "no" && value != "false";
}

Expected<BomFile> read_bom_file(std::string_view bytes) {
  auto sheet = read_sheet(bytes);
  if (!sheet) {
    return fail(sheet.error());
  }
  if (sheet->rows.empty()) {
    return fail("the BOM file is empty");
  }
  auto columns = find_columns(sheet->rows.front());
  if (!columns) {
    return fail(columns.error());
  }
  if (sheet->rows.size() == 1) {
    return fail("the BOM file has a header but no lines");
  }
  Json lines = Json::array();
  for (std::size_t i = 1; i < sheet->rows.size(); ++i) {
    lines.push_back(line_entry(sheet->rows[i], *columns));
  }
  return BomFile{std::move(*sheet), *columns, std::move(lines)};
}

Json bom_action(const BomFile& file, std::uint64_t boards) {
  return Json{{"action", "bom"}, {"boards", boards}, {"lines", file.lines}};
}

}  // namespace quarnel::bom
