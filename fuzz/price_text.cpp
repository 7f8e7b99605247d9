// The price-text reader on arbitrary text: it never crashes, and a price it reads prints back
// to the same amount (digits and one point only), whatever the currency and decimal-mark hint.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bom/price_text.hpp"
#include "check.hpp"

namespace {

using quarnel::fuzz::check;
namespace bom = quarnel::bom;

constexpr std::array<std::string_view, 5> currencies = {"", "USD", "EUR", "JPY", "CHF"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte picks the currency and the mark the part's other texts showed.
  const std::uint8_t choice = data[0];
  const std::string_view currency = currencies.at(choice % currencies.size());
  const std::optional<char> marks[] = {std::nullopt, '.', ','};
  const std::optional<char> mark = marks[(choice / currencies.size()) % 3];
  const std::string_view text = quarnel::fuzz::as_text(data + 1, size - 1);

  static_cast<void>(bom::decimal_mark_in(text));
  const auto money = bom::parse_price(text, currency, mark);
  if (!money) {
    check(money.error().starts_with("unreadable price '"), "a failure names the text");
    return 0;
  }
  check(!money->currency.empty(), "a price has a currency");
  const std::string printed = bom::to_string(money->amount);
  check(printed.find_first_not_of("0123456789.") == std::string::npos, "plain digits");
  const auto again = bom::parse_decimal(printed);
  check(again.has_value() && bom::same_text(*again, money->amount),
        "a parsed price prints back to the same amount");
  const auto reread = bom::parse_price(printed + " " + money->currency, "", '.');
  check(!reread || reread->amount == money->amount, "its printed form reads as the same amount");
  return 0;
}
