// Mouser's price texts in the locales its accounts use, read into exact amounts with their
// currency; what cannot be read is an error naming the text.
#include "bom/price_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quarnel::bom {
namespace {

struct Case {
  std::string text;
  std::string currency;  // the break's Currency member
  std::optional<char> mark;
  std::string amount;
  std::string code;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.text << " (" << c.currency << ")";
}

class PriceText : public ::testing::TestWithParam<Case> {};

TEST_P(PriceText, ReadsTheExactAmountAndCurrency) {
  const Case& c = GetParam();
  const auto money = parse_price(c.text, c.currency, c.mark);
  ASSERT_TRUE(money) << money.error();
  EXPECT_EQ(to_string(money->amount), c.amount);
  EXPECT_EQ(money->currency, c.code);
  // What was read prints back to the very same amount.
  const auto again = parse_decimal(to_string(money->amount));
  ASSERT_TRUE(again);
  EXPECT_TRUE(same_text(*again, money->amount));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, PriceText,
    ::testing::Values(
        Case{"$1,234.56", "USD", {}, "1234.56", "USD"},
        Case{"1.234,56 \u20ac", "EUR", {}, "1234.56", "EUR"},
        Case{"\u20ac 2,10", "EUR", {}, "2.10", "EUR"}, Case{"\u00a548", "JPY", {}, "48", "JPY"},
        Case{"\u00a532.8", "JPY", {}, "32.8", "JPY"}, Case{"\u00a30.12", "GBP", {}, "0.12", "GBP"},
        Case{"CHF 1.23", "CHF", {}, "1.23", "CHF"}, Case{"R$ 3,40", "BRL", {}, "3.40", "BRL"},
        Case{"$0.655", "USD", {}, "0.655", "USD"}, Case{"0,655 \u20ac", "EUR", {}, "0.655", "EUR"},
        Case{"1\u00a0234,56\u00a0\u20ac", "EUR", {}, "1234.56", "EUR"},
        Case{"1\u202f234,56 \u20ac", "EUR", {}, "1234.56", "EUR"},
        Case{"CHF 1'234.50", "CHF", {}, "1234.50", "CHF"},
        Case{"CHF 1\u2019234.50", "CHF", {}, "1234.50", "CHF"},
        Case{"\u20b91,23,456.00", "INR", {}, "123456.00", "INR"},
        Case{"12,345,678.9", "USD", {}, "12345678.9", "USD"},
        Case{"1.234.567,89 \u20ac", "EUR", {}, "1234567.89", "EUR"},
        Case{"kr 12,50", "SEK", {}, "12.50", "SEK"}, Case{"  $0.91  ", " USD ", {}, "0.91", "USD"},
        // A lone separator before three digits: the currency's custom decides...
        Case{"\u00a51,234", "JPY", {}, "1234", "JPY"},
        Case{"1.234 \u20ac", "EUR", {}, "1234", "EUR"}, Case{"$1.234", "USD", {}, "1.234", "USD"},
        Case{"$1,234", "USD", {}, "1234", "USD"},
        // ...unless the part's other texts showed the mark.
        Case{"1.234 \u20ac", "EUR", '.', "1.234", "EUR"},
        Case{"$1,234", "USD", ',', "1.234", "USD"},
        // Without a Currency member the symbol names it.
        Case{"48 USD", "", {}, "48", "USD"}, Case{"\u20ac0.50", "", {}, "0.50", "EUR"},
        Case{"R$ 3,40", "", {}, "3.40", "BRL"}, Case{"$0.50", "", {}, "0.50", "$"}));

TEST(PriceText, UnreadableTextsAreErrorsNamingTheText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "it holds no amount"},
      {"Call", "it holds no amount"},
      {"-$1.00", "it is not a positive amount"},
      {"$-1.00", "it is not a positive amount"},
      {"(1.00) USD", "it is not a positive amount"},
      {"$1.2.3", "its digit groups are not groups of three"},
      {"$1,23,4", "its digit groups are not groups of three"},
      {"$1 .00", "its amount is not digits in groups"},
      {"$1..00", "its amount is not digits in groups"},
      {"1,234'567.00", "its digit groups are separated in more than one way"},
      {"US 1.00 $", "it has text on both sides of the amount"},
      {"$99999999999999999999", "it is too large or has too many decimals"},
      {"$0.0000000000000000001", "it is too large or has too many decimals"},
  };
  for (const auto& [text, why] : cases) {
    const auto money = parse_price(text, "USD");
    ASSERT_FALSE(money) << text;
    EXPECT_EQ(money.error(), "unreadable price '" + text + "': " + why);
  }
  EXPECT_EQ(parse_price("12.50", "").error(), "unreadable price '12.50': it names no currency");
}

TEST(PriceText, TheMarkComesFromTheFirstTextThatShowsIt) {
  EXPECT_EQ(decimal_mark_of({"$0.91", "$0.655"}), '.');
  EXPECT_EQ(decimal_mark_of({"1.234 \u20ac", "0,50 \u20ac"}), ',');
  EXPECT_EQ(decimal_mark_of({"$1,234", "$1,100"}), std::nullopt);
  EXPECT_EQ(decimal_mark_of({"1,234,567"}), '.');  // "," groups, so "." is the mark
  EXPECT_EQ(decimal_mark_of({"1.234.567"}), ',');
  EXPECT_EQ(decimal_mark_of({"\u00a548", "junk"}), std::nullopt);
}

}  // namespace
}  // namespace quarnel::bom
