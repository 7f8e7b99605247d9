#include "base/text.hpp"

#include <gtest/gtest.h>

namespace quarnel::text {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim("  abc \t\n"), "abc");
  EXPECT_EQ(trim("\u00a0\u2003x y\u3000"), "x y");  // no-break, em and ideographic spaces
  EXPECT_EQ(trim(" \u2028 "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("a"), "a");
}

TEST(Text, LowerIsFullUnicode) {
  EXPECT_EQ(to_lower("STM32F103RBT6"), "stm32f103rbt6");
  EXPECT_EQ(to_lower("ÄÖÜ ΣΑΣ"), "äöü σας");  // final sigma
  EXPECT_EQ(to_lower("İ"), "i\u0307");        // full mapping, not one-to-one
  EXPECT_EQ(to_lower("Maximum Calls Per Day"), "maximum calls per day");
}

TEST(Text, Utf8ValidationAndLossyDecoding) {
  EXPECT_TRUE(is_valid_utf8("café"));
  EXPECT_FALSE(is_valid_utf8("caf\xe9"));
  EXPECT_EQ(decode_utf8_lossy("caf\xe9"), "caf\uFFFD");
  EXPECT_EQ(decode_utf8_lossy("ok"), "ok");
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // encoded surrogate
}

TEST(Text, AsciiCaseInsensitiveNames) {
  EXPECT_TRUE(iequals_ascii("Content-Type", "content-type"));
  EXPECT_FALSE(iequals_ascii("Accept", "Accept-Encoding"));
}

TEST(Text, ReplaceAllTakesEveryOccurrenceLeftToRight) {
  EXPECT_EQ(replace_all("k=KEY, again KEY.", "KEY", "***"), "k=***, again ***.");
  EXPECT_EQ(replace_all("KEYKEY", "KEY", ""), "");
  EXPECT_EQ(replace_all("aaaa", "aa", "a"), "aa");  // replaced text is not searched again
  EXPECT_EQ(replace_all("no match", "KEY", "***"), "no match");
  EXPECT_EQ(replace_all("text", "", "***"), "text");
  EXPECT_EQ(replace_all("", "KEY", "***"), "");
}

}  // namespace
}  // namespace quarnel::text
