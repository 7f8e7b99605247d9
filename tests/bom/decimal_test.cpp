// Exact decimal amounts: arithmetic without binary artefacts, the plain text form and its
// reading, and every overflow reported rather than wrapped.
#include "bom/decimal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarnel::bom {
namespace {

Decimal amount(const std::string& text) {
  auto parsed = parse_decimal(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error();
  return parsed.value_or(Decimal());
}

TEST(Decimal, ArithmeticIsExactAndKeepsTheScale) {
  EXPECT_EQ(to_string(amount("0.1").times(3).value()), "0.3");
  EXPECT_EQ(to_string(amount("0.10").times(3).value()), "0.30");
  EXPECT_EQ(to_string(amount("0.655").times(40).value()), "26.200");
  EXPECT_EQ(to_string(amount("0.1").plus(amount("0.2")).value()), "0.3");
  EXPECT_EQ(to_string(amount("48").plus(amount("32.8")).value()), "80.8");
  EXPECT_EQ(to_string(amount("1.5").plus(amount("0.25")).value()), "1.75");
  EXPECT_EQ(to_string(amount("0.006").times(0).value()), "0.000");
}

TEST(Decimal, PlainTextReadsBackToTheSameAmountAndScale) {
  for (const std::string text : {"0", "0.30", "48", "0.006", "1234567.891", "0.000000000000000001",
                                 "9223372036854775807", "922337203685477580.7", "007.50"}) {
    const Decimal read = amount(text);
    const Decimal again = amount(to_string(read));
    EXPECT_TRUE(same_text(read, again)) << text;
  }
  EXPECT_EQ(to_string(amount("007.50")), "7.50");
  EXPECT_EQ(to_string(amount("0.05")), "0.05");
}

TEST(Decimal, RefusesAnythingButPlainDigits) {
  for (const std::string text : {"", ".5", "5.", "1e3", "-1", "+1", "1,5", " 1", "1 ", "1.2.3",
                                 "9223372036854775808", "0.0000000000000000001", "\xd9\xa1"}) {
    EXPECT_FALSE(parse_decimal(text)) << text;
  }
}

TEST(Decimal, OverflowIsAnErrorNeverAWrap) {
  const Decimal largest = amount("9223372036854775807");
  EXPECT_FALSE(largest.times(2));
  EXPECT_FALSE(amount("1").times(9223372036854775808ULL));
  EXPECT_FALSE(largest.plus(amount("1")));
  EXPECT_FALSE(largest.plus(amount("0.1")));  // widening the larger one overflows
  EXPECT_FALSE(amount("1.5").at_scale(0));    // would drop a digit
  EXPECT_EQ(to_string(amount("1.50").at_scale(1).value()), "1.5");
  EXPECT_FALSE(Decimal::of(-1, 2));
  EXPECT_FALSE(Decimal::of(1, 19));
}

TEST(Decimal, EqualAmountsCompareEqualWhateverTheirScale) {
  EXPECT_EQ(amount("0.3"), amount("0.30"));
  EXPECT_FALSE(same_text(amount("0.3"), amount("0.30")));
  EXPECT_LT(amount("0.3"), amount("0.31"));
  EXPECT_LT(amount("1"), amount("1.01"));
  EXPECT_GT(amount("2"), amount("1.999"));
  // One side cannot be widened to the other's scale: it is the larger.
  EXPECT_GT(amount("9223372036854775807"), amount("0.5"));
  EXPECT_LT(amount("0.5"), amount("9223372036854775807"));
}

}  // namespace
}  // namespace quarnel::bom
