#include "bom/price_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/text.hpp"

namespace quarnel::bom {
namespace {

// The characters that may stand between digit groups: the two marks, the apostrophe and
// right single quotation mark of Swiss texts, and the spaces of French and Nordic ones.
constexpr std::array<std::string_view, 8> separators = {
    ".", ",", "'", "\u2019", " ", "\u00a0", "\u202f", "\u2009",
};

// Currencies whose texts write "," as the decimal mark, for a lone separator that the texts
// themselves leave open ("1.234 €" is 1234 euros, "$1.234" is 1.234 dollars).
constexpr std::array<std::string_view, 17> comma_currencies = {
    "ARS", "BGN", "BRL", "CZK", "DKK", "EUR", "HRK", "HUF", "IDR",
    "ISK", "NOK", "PLN", "RON", "RUB", "SEK", "TRY", "VND",
};

// Symbols that name one currency only.
struct Symbol {
  std::string_view text;
  std::string_view code;
};
constexpr std::array<Symbol, 8> symbols = {{
    {"\u20ac", "EUR"},
    {"\u00a3", "GBP"},
    {"CHF", "CHF"},
    {"R$", "BRL"},
    {"US$", "USD"},
    {"\u20b9", "INR"},
    {"z\u0142", "PLN"},
    {"\u20a9", "KRW"},
}};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The number of a price text split into digit runs and the separators between them.
struct Number {
  std::vector<std::string> runs;
  std::vector<std::string> seps;
};

// Reads digits and single separators between them; nothing when anything else is there.
std::optional<Number> split_number(std::string_view text) {
  Number number{{""}, {}};
  std::size_t at = 0;
  while (at < text.size()) {
    if (is_digit(text[at])) {
      number.runs.back() += text[at++];
      continue;
    }
    const auto sep = std::find_if(separators.begin(), separators.end(), [&](std::string_view s) {
      return text.substr(at).starts_with(s);
    });
    if (sep == separators.end() || number.runs.back().empty()) {
      return std::nullopt;
    }
    number.seps.emplace_back(*sep);
    number.runs.emplace_back();
    at += sep->size();
  }
  if (number.runs.back().empty()) {
    return std::nullopt;
  }
  return number;
}

enum class Mark { none, last, open };

// Whether the last separator is the decimal mark, is not, or cannot be told from this text.
Mark last_separator_role(const Number& number) {
  if (number.seps.empty()) {
    return Mark::none;
  }
  const std::string& last = number.seps.back();
  if (last != "." && last != ",") {
    return Mark::none;
  }
  const auto count = std::count(number.seps.begin(), number.seps.end(), last);
  if (count > 1) {
    return Mark::none;  // "1,234,567": it groups
  }
  if (number.seps.size() > 1 || number.runs.back().size() != 3 || number.runs.front() == "0") {
    return Mark::last;  // "1.234,56", "2,10", "0.655"
  }
  return Mark::open;  // "1,234" or "1.234"
}

// Groups: the first 1 to 3 digits, the middle 2 or 3 (Indian texts group by two), the last 3.
bool groups_are_well_formed(const std::vector<std::string>& runs, std::size_t group_runs) {
  if (group_runs < 2) {
    return true;
  }
  if (runs.front().size() > 3 || runs.at(group_runs - 1).size() != 3) {
    return false;
  }
  for (std::size_t i = 1; i + 1 < group_runs; ++i) {
    if (runs.at(i).size() < 2 || runs.at(i).size() > 3) {
      return false;
    }
  }
  return true;
}

char usual_mark(std::string_view currency) {
  return std::find(comma_currencies.begin(), comma_currencies.end(), currency) !=
                 comma_currencies.end()
             ? ','
             : '.';
}

// The amount of the number part, with the decimal mark decided.
Expected<Decimal> amount_of(const Number& number, bool has_fraction) {
  const std::size_t group_runs = number.runs.size() - (has_fraction ? 1 : 0);
  const std::size_t group_seps = group_runs - 1;
  for (std::size_t i = 1; i < group_seps; ++i) {
    if (number.seps.at(i) != number.seps.front()) {
      return fail("its digit groups are separated in more than one way");
    }
  }
  if (!groups_are_well_formed(number.runs, group_runs)) {
    return fail("its digit groups are not groups of three");
  }
  std::string plain;
  for (std::size_t i = 0; i < group_runs; ++i) {
    plain += number.runs.at(i);
  }
  if (has_fraction) {
    plain += "." + number.runs.back();
  }
  auto amount = parse_decimal(plain);
  if (!amount) {
    return fail("it is too large or has too many decimals");
  }
  return amount;
}

std::optional<std::string> currency_of_symbol(std::string_view symbol) {
  for (const auto& known : symbols) {
    if (symbol == known.text) {
      return std::string(known.code);
    }
  }
  const bool iso_code = symbol.size() == 3 && std::all_of(symbol.begin(), symbol.end(), [](char c) {
                          return c >= 'A' && c <= 'Z';
                        });
  if (iso_code) {
    return std::string(symbol);
  }
  if (!symbol.empty()) {
    return std::string(symbol);
  }
  return std::nullopt;
}

struct Parts {
  std::string symbol;
  std::string number;
};

// The text around its digits: the number part and the symbol on one side of it.
Expected<Parts> parts_of(std::string_view text) {
  const std::string trimmed = text::trim(text);
  const auto first = trimmed.find_first_of("0123456789");
  if (first == std::string::npos) {
    return fail("it holds no amount");
  }
  const auto last = trimmed.find_last_of("0123456789");
  const std::string before = text::trim(std::string_view(trimmed).substr(0, first));
  const std::string after = text::trim(std::string_view(trimmed).substr(last + 1));
  if ((before + after).find_first_of("-+()") != std::string::npos) {
    return fail("it is not a positive amount");
  }
  if (!before.empty() && !after.empty()) {
    return fail("it has text on both sides of the amount");
  }
  std::string symbol = before.empty() ? after : before;
  return Parts{std::move(symbol), trimmed.substr(first, last - first + 1)};
}

}  // namespace

std::optional<char> decimal_mark_in(std::string_view text) {
  auto parts = parts_of(text);
  if (!parts) {
    return std::nullopt;
  }
  const auto number = split_number(parts->number);
  if (!number) {
    return std::nullopt;
  }
  const Mark role = last_separator_role(*number);
  if (role == Mark::last) {
    return number->seps.back().front();
  }
  // "1,234,567" groups with ",", so "." would be its mark.
  if (role == Mark::none && !number->seps.empty() &&
      (number->seps.back() == "." || number->seps.back() == ",")) {
    return number->seps.back() == "." ? ',' : '.';
  }
  return std::nullopt;
}

std::optional<char> decimal_mark_of(const std::vector<std::string>& texts) {
  for (const auto& text : texts) {
    if (auto mark = decimal_mark_in(text)) {
      return mark;
    }
  }
  return std::nullopt;
}

Expected<Money> parse_price(std::string_view text, std::string_view currency,
                            std::optional<char> mark) {
  const auto refuse = [&](const std::string& why) {
    return fail("unreadable price '" + std::string(text) + "': " + why);
  };
  auto parts = parts_of(text);
  if (!parts) {
    return refuse(parts.error());
  }
  const auto number = split_number(parts->number);
  if (!number) {
    return refuse("its amount is not digits in groups");
  }
  std::string code = text::trim(currency);
  if (code.empty()) {
    auto from_symbol = currency_of_symbol(parts->symbol);
    if (!from_symbol) {
      return refuse("it names no currency");
    }
    code = std::move(*from_symbol);
  }
  bool has_fraction = false;
  switch (last_separator_role(*number)) {
    case Mark::none:
      break;
    case Mark::last:
      has_fraction = true;
      break;
    case Mark::open:
      has_fraction = number->seps.back().front() == mark.value_or(usual_mark(code));
      break;
  }
  auto amount = amount_of(*number, has_fraction);
  if (!amount) {
    return refuse(amount.error());
  }
  return Money{*amount, std::move(code)};
}

}  // namespace quarnel::bom
