#include "bom/render.hpp"

#include <algorithm>
#include <cstddef>

namespace quarnel::bom {
namespace {

constexpr std::size_t widest_cell = 24;

std::string number_text(const std::optional<std::uint64_t>& value) {
  return value ? std::to_string(*value) : std::string();
}

std::string money_text(const std::optional<Decimal>& value) {
  return value ? to_string(*value) : std::string();
}

// Code points, as a terminal lays them out for most text.
std::size_t width_of(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

// At most `widest` code points, the last one an ellipsis when cut.
std::string clipped(const std::string& text, std::size_t widest) {
  if (width_of(text) <= widest) {
    return text;
  }
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts = (static_cast<unsigned char>(text[i]) & 0xc0) != 0x80;
    if (starts && ++kept == widest) {
      break;
    }
    out += text[i];
  }
  return out + "\u2026";
}

std::string next_break_text(const PricedLine& line) {
  if (!line.next_break) {
    return {};
  }
  return "next break: " + std::to_string(line.next_break->quantity) + " at " +
         to_string(line.next_break->unit_price) + " = " +
         to_string(line.next_break->extended_price);
}

std::string joined(const std::vector<std::string>& texts, const std::string& between) {
  std::string out;
  for (const auto& text : texts) {
    if (!text.empty()) {
      out += (out.empty() ? "" : between) + text;
    }
  }
  return out;
}

std::string notes_of(const PricedLine& line) {
  std::vector<std::string> notes;
  if (line.error) {
    notes.push_back(*line.error);
  }
  notes.insert(notes.end(), line.warnings.begin(), line.warnings.end());
  notes.push_back(next_break_text(line));
  return joined(notes, "; ");
}

struct Column {
  std::string title;
  bool right = false;
};

const std::vector<Column> table_columns = {
    {"Line", true},     {"Part number", false}, {"References", false}, {"Qty", true},
    {"Order", true},    {"Unit", true},         {"Extended", true},    {"Currency", false},
    {"In stock", true}, {"Notes", false},
};

std::vector<std::string> table_row(const PricedLine& line) {
  return {number_text(line.line),
          clipped(line.part_number, widest_cell),
          clipped(line.references, widest_cell),
          number_text(line.quantity_per_board),
          number_text(line.order_quantity),
          money_text(line.unit_price),
          money_text(line.extended_price),
          line.currency.value_or(""),
          number_text(line.in_stock),
          notes_of(line)};
}

std::string laid_out(const std::vector<std::string>& cells,
                     const std::vector<std::size_t>& widths) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string padding(widths[i] - width_of(cells[i]), ' ');
    const bool last = i + 1 == cells.size();
    out += table_columns[i].right ? padding + cells[i] : cells[i] + (last ? "" : padding);
    out += last ? "" : "  ";
  }
  while (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  return out + "\n";
}

std::string totals_text(const PricedBom& bom) {
  std::string out;
  for (const auto& total : bom.totals) {
    out += "Total " + total.currency + " " + to_string(total.amount) + " (" +
           std::to_string(total.lines) + (total.lines == 1 ? " line" : " lines") + ")\n";
  }
  out += std::to_string(bom.lines_priced) + " priced, " + std::to_string(bom.lines_unpriced) +
         " unpriced, " + std::to_string(bom.lines_skipped) + " skipped; " +
         std::to_string(bom.boards) + (bom.boards == 1 ? " board; " : " boards; ") +
         std::to_string(bom.mouser_calls) +
         (bom.mouser_calls == 1 ? " Mouser call\n" : " Mouser calls\n");
  return out;
}

std::vector<std::string> csv_cells(const PricedLine& line) {
  const auto text = [](const std::optional<std::string>& value) { return value.value_or(""); };
  const auto flag = [](const std::optional<bool>& value) {
    return value ? (*value ? "yes" : "no") : "";
  };
  const auto& next = line.next_break;
  return {number_text(line.order_quantity),
          money_text(line.unit_price),
          money_text(line.extended_price),
          text(line.currency),
          number_text(line.price_break_quantity),
          text(line.mouser_pn),
          text(line.mpn),
          text(line.manufacturer),
          text(line.description),
          number_text(line.in_stock),
          flag(line.stock_ok),
          text(line.lead_time),
          text(line.lifecycle),
          next ? std::to_string(next->quantity) : "",
          next ? to_string(next->unit_price) : "",
          next ? to_string(next->extended_price) : "",
          text(line.suggested_replacement),
          joined(line.warnings, "; "),
          text(line.error)};
}

std::vector<std::string> padded(std::vector<std::string> cells, std::size_t width) {
  cells.resize(std::max(cells.size(), width));
  return cells;
}

}  // namespace

std::string summary(const PricedBom& bom) {
  return "priced " + std::to_string(bom.lines_priced) + " of " + std::to_string(bom.lines.size()) +
         " lines for " + std::to_string(bom.boards) + " boards; " +
         std::to_string(bom.mouser_calls) + " Mouser calls";
}

std::string table_text(const PricedBom& bom) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> titles;
  for (const auto& column : table_columns) {
    titles.push_back(column.title);
  }
  rows.push_back(titles);
  for (const auto& line : bom.lines) {
    rows.push_back(table_row(line));
  }
  std::vector<std::size_t> widths(table_columns.size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], width_of(row[i]));
    }
  }
  std::string out;
  for (const auto& row : rows) {
    out += laid_out(row, widths);
  }
  return out + "\n" + totals_text(bom);
}

const std::vector<std::string>& priced_columns() {
  static const std::vector<std::string> names = {"Order Qty",
                                                 "Unit Price",
                                                 "Extended Price",
                                                 "Currency",
                                                 "Price Break Qty",
                                                 "Matched Mouser PN",
                                                 "Matched MPN",
                                                 "Matched Manufacturer",
                                                 "Matched Description",
                                                 "In Stock",
                                                 "Stock OK",
                                                 "Lead Time",
                                                 "Lifecycle",
                                                 "Next Break Qty",
                                                 "Next Break Unit Price",
                                                 "Next Break Extended Price",
                                                 "Suggested Replacement",
                                                 "Warnings",
                                                 "Error"};
  return names;
}

Expected<std::string> csv_text(const BomFile& file, const PricedBom& bom) {
  const auto& rows = file.sheet.rows;
  if (rows.size() != bom.lines.size() + 1) {
    return fail("the priced BOM has " + std::to_string(bom.lines.size()) +
                " lines but the file has " + std::to_string(rows.size() - 1));
  }
  std::size_t width = 0;
  for (const auto& row : rows) {
    width = std::max(width, row.cells.size());
  }
  auto header = padded(rows.front().cells, width);
  header.insert(header.end(), priced_columns().begin(), priced_columns().end());
  std::string out = write_sheet_row(header, file.sheet.delimiter);
  for (std::size_t i = 0; i < bom.lines.size(); ++i) {
    auto cells = padded(rows[i + 1].cells, width);
    const auto priced = csv_cells(bom.lines[i]);
    cells.insert(cells.end(), priced.begin(), priced.end());
    out += write_sheet_row(cells, file.sheet.delimiter);
  }
  return out;
}

}  // namespace quarnel::bom
