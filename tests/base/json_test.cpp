#include "base/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarnel {
namespace {

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// A document from outside is copied and written again (the app's console and eval results), so
// the deepest one accepted must survive both, and a deeper one is refused before it is built.
TEST(JsonParse, AcceptsTheDeepestAllowedNestingAndRefusesDeeper) {
  const auto deepest = json::parse(nested_arrays(json::max_depth));
  ASSERT_TRUE(deepest.has_value()) << deepest.error();
  const Json copy = *deepest;
  EXPECT_EQ(json::compact(copy), nested_arrays(json::max_depth));

  const auto deeper = json::parse("{\"a\":" + nested_arrays(json::max_depth) + "}");
  ASSERT_FALSE(deeper.has_value());
  EXPECT_EQ(deeper.error(), "JSON nested deeper than 1000 levels");

  // A megabyte of brackets, the largest body a server takes, is refused the same way.
  EXPECT_FALSE(json::parse(nested_arrays(512 * 1024)).has_value());
  // Unless the reader only walks the value without recursion.
  EXPECT_TRUE(json::parse(nested_arrays(512 * 1024), json::Depth::any).has_value());
}

TEST(JsonParse, BracketsInsideStringsAreNotNesting) {
  const std::string brackets(3 * json::max_depth, '[');
  const auto parsed = json::parse("[\"" + brackets + "\\\"{{\", \"\\\\\"]");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ((*parsed)[0], brackets + "\"{{");
}

TEST(JsonParse, ErrorsNameThePosition) {
  struct Case {
    std::string text;
    std::string position;
  };
  const Case cases[] = {
      {"{\"a\": tru}", "parse error at line 1, column 10"},
      {"{\n  \"a\": 1,\n  \"b\": [1,,2]\n}", "parse error at line 3, column 11"},
      {"[1, 2", "parse error at line 1, column 6"},
  };
  for (const auto& c : cases) {
    const auto parsed = json::parse(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_NE(parsed.error().find(c.position), std::string::npos) << parsed.error();
  }
}

}  // namespace
}  // namespace quarnel
