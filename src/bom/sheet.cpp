#include "bom/sheet.hpp"

#include <csv.h>

#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace quarnel::bom {
namespace {

constexpr std::string_view utf8_mark = "\xef\xbb\xbf";

// Everything between delimiters is kept, spaces and tabs included: cells are trimmed where
// they are read, and written back as they came.
int no_spaces(unsigned char /*c*/) {
  return 0;
}

bool is_blank(const std::vector<std::string>& cells) {
  return std::all_of(cells.begin(), cells.end(),
                     [](const std::string& cell) { return text::trim(cell).empty(); });
}

// Collects libcsv's field and row events into rows, each with the line it started on.
class RowCollector {
 public:
  static void on_field(void* data, std::size_t size, void* self) {
    static_cast<RowCollector*>(self)->field(static_cast<const char*>(data), size);
  }
  static void on_row(int /*terminator*/, void* self) { static_cast<RowCollector*>(self)->row(); }

  // Before each physical line is fed: a row that is not under way starts on it.
  void line_begins(std::uint64_t line, bool has_content) {
    if (!in_row_ && has_content) {
      in_row_ = true;
      row_line_ = line;
    }
  }

  std::uint64_t row_line() const { return row_line_; }
  std::vector<SheetRow>& rows() { return rows_; }

 private:
  void field(const char* data, std::size_t size) {
    cells_.emplace_back(data == nullptr ? std::string() : std::string(data, size));
  }

  void row() {
    if (!is_blank(cells_)) {
      rows_.push_back(SheetRow{row_line_, std::move(cells_)});
    }
    cells_.clear();
    in_row_ = false;
  }

  std::vector<SheetRow> rows_;
  std::vector<std::string> cells_;
  bool in_row_ = false;
  std::uint64_t row_line_ = 1;
};

// The length of the physical line at `at`, its line break included (LF, CR LF or a lone CR).
std::size_t physical_line_length(std::string_view text, std::size_t at) {
  const auto end = text.find_first_of("\r\n", at);
  if (end == std::string_view::npos) {
    return text.size() - at;
  }
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
    return end + 2 - at;
  }
  return end + 1 - at;
}

class Parser {
 public:
  Parser() { ok_ = csv_init(&parser_, 0) == 0; }
  ~Parser() {
    if (ok_) {
      csv_free(&parser_);
    }
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  csv_parser* get() { return ok_ ? &parser_ : nullptr; }

 private:
  csv_parser parser_{};
  bool ok_ = false;
};

std::string parser_error(csv_parser& parser, std::uint64_t line) {
  if (csv_error(&parser) == CSV_EPARSE) {
    return "line " + std::to_string(line) + ": a quoted cell is never closed";
  }
  return "line " + std::to_string(line) + ": " + csv_strerror(csv_error(&parser));
}

}  // namespace

char sniff_delimiter(std::string_view text) {
  std::array<std::size_t, 3> counts{};
  constexpr std::array<char, 3> candidates = {',', '\t', ';'};
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == '\n' || c == '\r')) {
      break;
    } else if (!quoted) {
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        counts.at(i) += c == candidates.at(i) ? 1U : 0U;
      }
    }
  }
  const auto most = std::max_element(counts.begin(), counts.end());
  return *most == 0 ? ',' : candidates.at(static_cast<std::size_t>(most - counts.begin()));
}

Expected<Sheet> read_sheet(std::string_view bytes) {
  if (bytes.starts_with("\xff\xfe") || bytes.starts_with("\xfe\xff")) {
    return fail("the file is UTF-16 text; save the BOM as UTF-8 CSV");
  }
  if (bytes.starts_with(utf8_mark)) {
    bytes.remove_prefix(utf8_mark.size());
  }
  Sheet sheet;
  // Blank lines before the header are no part of it.
  const auto header_start = bytes.find_first_not_of("\r\n");
  sheet.delimiter =
      sniff_delimiter(header_start == std::string_view::npos ? "" : bytes.substr(header_start));
  Parser parser;
  csv_parser* csv = parser.get();
  if (csv == nullptr) {
    return fail("the CSV reader could not start");
  }
  csv_set_delim(csv, static_cast<unsigned char>(sheet.delimiter));
  csv_set_space_func(csv, no_spaces);
  RowCollector rows;
  std::uint64_t line = 1;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = physical_line_length(bytes, at);
    const std::string_view piece = bytes.substr(at, length);
    rows.line_begins(line, piece.find_first_not_of("\r\n") != std::string_view::npos);
    if (csv_parse(csv, piece.data(), piece.size(), RowCollector::on_field, RowCollector::on_row,
                  &rows) != piece.size()) {
      return fail(parser_error(*csv, rows.row_line()));
    }
    at += length;
    ++line;
  }
  // A quoted cell still open at the end would otherwise swallow the rest of the file silently.
  csv_set_opts(csv, CSV_STRICT | CSV_STRICT_FINI);
  if (csv_fini(csv, RowCollector::on_field, RowCollector::on_row, &rows) != 0) {
    return fail(parser_error(*csv, rows.row_line()));
  }
  sheet.rows = std::move(rows.rows());
  return sheet;
}

std::string write_sheet_row(const std::vector<std::string>& cells, char delimiter) {
  std::string out;
  bool first = true;
  for (const std::string& cell : cells) {
    if (!first) {
      out += delimiter;
    }
    first = false;
    std::string quoted(csv_write(nullptr, 0, cell.data(), cell.size()), '\0');
    csv_write(quoted.data(), quoted.size(), cell.data(), cell.size());
    out += quoted;
  }
  out += "\r\n";
  return out;
}

}  // namespace quarnel::bom
