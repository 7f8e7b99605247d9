#pragma once
// The priced BOM record and its JSON form. Members are written in ascending byte order; money
// members are JSON numbers printed exactly (see money_json.hpp). A line is priced when it has a
// unit price, unpriced when it has an error instead, and skipped (do not populate) when it has
// neither.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "bom/decimal.hpp"

namespace quarnel::bom {

struct NextBreak {
  std::uint64_t quantity = 0;
  Decimal unit_price;
  Decimal extended_price;

  bool operator==(const NextBreak&) const = default;
};

struct PricedLine {
  std::optional<std::uint64_t> line;
  std::string part_number;
  std::string references;
  std::optional<std::uint64_t> quantity_per_board;
  std::optional<std::uint64_t> order_quantity;
  std::optional<std::string> mouser_pn;
  std::optional<std::string> mpn;
  std::optional<std::string> manufacturer;
  std::optional<std::string> description;
  std::optional<std::uint64_t> in_stock;
  std::optional<std::string> lead_time;
  std::optional<std::string> lifecycle;
  std::optional<Decimal> unit_price;
  std::optional<Decimal> extended_price;
  std::optional<std::string> currency;
  std::optional<std::uint64_t> price_break_quantity;
  std::optional<NextBreak> next_break;
  std::optional<bool> stock_ok;
  std::optional<std::string> suggested_replacement;
  std::vector<std::string> warnings;
  std::optional<std::string> error;

  bool operator==(const PricedLine&) const = default;
};

enum class LineState { priced, unpriced, skipped };
LineState state_of(const PricedLine& line);

struct Total {
  std::string currency;
  Decimal amount;
  std::uint64_t lines = 0;

  bool operator==(const Total&) const = default;
};

struct PricedBom {
  std::uint64_t boards = 1;
  std::vector<PricedLine> lines;
  std::vector<Total> totals;  // one a currency, in ascending order of the code
  std::uint64_t lines_priced = 0;
  std::uint64_t lines_unpriced = 0;
  std::uint64_t lines_skipped = 0;
  std::uint64_t mouser_calls = 0;

  bool operator==(const PricedBom&) const = default;
};

// With decimal leaves: write it with compact_text or pretty_text.
Json to_json(const PricedBom& bom);

// The record from a value read with parse_keeping_decimals; fails naming the first member that
// is missing or of the wrong kind.
Expected<PricedBom> read_priced_bom(const Json& value);

}  // namespace quarnel::bom
