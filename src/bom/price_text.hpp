#pragma once
// Mouser's price texts ("$1,234.56", "1.234,56 €", "€ 2,10", "¥48", "CHF 1.23", "R$ 3,40") read
// into exact amounts with their currency. The separators follow the account's locale: the last
// "." or "," is the decimal mark unless the text shows it groups digits; a lone separator
// before exactly three digits is told apart by the other texts of the same part or, failing
// that, by the currency's usual convention.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "bom/decimal.hpp"

namespace quarnel::bom {

struct Money {
  Decimal amount;
  std::string currency;  // an ISO code such as "USD", or the text's symbol when none is known

  bool operator==(const Money&) const = default;
};

// The decimal mark a text shows beyond doubt ('.' or ','), if any.
std::optional<char> decimal_mark_in(std::string_view text);

// The first decimal mark that any of the texts shows beyond doubt.
std::optional<char> decimal_mark_of(const std::vector<std::string>& texts);

// `currency` is the price break's `Currency` member; when it is empty the currency comes from
// the text's symbol. `mark` settles a lone separator before three digits.
Expected<Money> parse_price(std::string_view text, std::string_view currency,
                            std::optional<char> mark = std::nullopt);

}  // namespace quarnel::bom
