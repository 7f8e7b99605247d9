#pragma once
// A spreadsheet export read as rows of cells: comma-, tab- or semicolon-separated (whichever
// the header line uses most), UTF-8 with or without a byte-order mark, RFC 4180 quoting with
// delimiters, quotes and line breaks inside quoted cells. Cells are kept exactly as written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace quarnel::bom {

struct SheetRow {
  std::uint64_t line = 0;  // where the row starts: 1 for the file's first line
  std::vector<std::string> cells;
};

struct Sheet {
  char delimiter = ',';
  std::vector<SheetRow> rows;  // rows whose every cell is blank are left out
};

// The delimiter the header line uses most, outside quotes: ',', '\t' or ';' (',' on a tie or
// when it uses none).
char sniff_delimiter(std::string_view text);

// Fails on a UTF-16 file and on a quoted cell that is never closed, naming the line.
Expected<Sheet> read_sheet(std::string_view bytes);

// One row as CSV text with the given delimiter, every cell quoted, ending in CR LF.
std::string write_sheet_row(const std::vector<std::string>& cells, char delimiter);

}  // namespace quarnel::bom
