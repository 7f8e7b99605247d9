#include <gtest/gtest.h>

#include <string>

#include "service/actions.hpp"
#include "service/query.hpp"

namespace quarnel::service {
namespace {

TEST(QueryTest, DecodesNamesAndValues) {
  const struct {
    std::string raw;
    std::string decoded;
  } cases[] = {
      {"caf%C3%A9", "café"},
      {"a%2Bb", "a+b"},
      {"a+b", "a b"},
      {"100%25", "100%"},
      {"%zz", "%zz"},
      {"50%2", "50%2"},
      {"%", "%"},
      {"%4a%4A", "JJ"},
      {"%2", "%2"},
      {"%FF", "\xEF\xBF\xBD"},
      {"ab%C3", "ab\xEF\xBF\xBD"},
      {"x%E2%82", "x\xEF\xBF\xBD"},
      {"%00", std::string(1, '\0')},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(decode_query_text(row.raw), row.decoded) << row.raw;
    EXPECT_EQ(query_text(parse_query("/search?keyword=" + row.raw), "keyword"), row.decoded)
        << row.raw;
  }
}

TEST(QueryTest, SplitsPieces) {
  const auto query = parse_query("/search?inStockOnly&&keyword=x&limit=5&keyword=y&=empty&v=a=b?c");
  EXPECT_EQ(query.size(), 4U);
  EXPECT_EQ(query.count("inStockOnly"), 0U);
  EXPECT_EQ(query.at("keyword"), "y");
  EXPECT_EQ(query.at("limit"), "5");
  EXPECT_EQ(query.at(""), "empty");
  EXPECT_EQ(query.at("v"), "a=b?c");

  EXPECT_TRUE(parse_query("/search").empty());
  EXPECT_TRUE(parse_query("/search?").empty());
  EXPECT_EQ(parse_query("/?a%3Db=c").at("a=b"), "c");
  EXPECT_EQ(parse_query("/?k+1=").at("k 1"), "");
}

TEST(QueryTest, NormalisesPaths) {
  const struct {
    std::string url;
    std::string path;
  } cases[] = {
      {"/", "/"},
      {"", "/"},
      {"//", "/"},
      {"/search", "/search"},
      {"/search/", "/search"},
      {"/search//", "/search"},
      {"/search?keyword=a/", "/search"},
      {"/search/?x", "/search"},
      {"/?x=1", "/"},
      {"?x=1", "/"},
      {"/Search", "/Search"},
      {"/se%61rch", "/se%61rch"},
      {"/a//b/", "/a//b"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(normalise_path(row.url), row.path) << row.url;
  }
}

TEST(QueryTest, ReadsLimitAndFlags) {
  const struct {
    std::string query;
    std::uint32_t limit;
  } limits[] = {
      {"", 10},
      {"limit=", 10},
      {"limit=7", 7},
      {"limit=%2B7", 7},
      {"limit=+7", 10},  // a plus in a query string is a space
      {"limit=++7", 10},
      {"limit=+", 10},
      {"limit=-", 10},
      {"limit=-1", 10},
      {"limit=0", 0},
      {"limit=007", 7},
      {"limit=abc", 10},
      {"limit=5x", 10},
      {"limit=+5+", 10},
      {"limit=4294967295", 4294967295U},
      {"limit=4294967296", 10},
      {"limit=99999999999999999999999", 10},
  };
  for (const auto& row : limits) {
    EXPECT_EQ(query_limit(parse_query("/search?" + row.query)), row.limit) << row.query;
  }

  const struct {
    std::string query;
    bool set;
  } flags[] = {
      {"inStockOnly=true", true},
      {"inStockOnly=TRUE", false},
      {"inStockOnly=True", false},
      {"inStockOnly=1", false},
      {"inStockOnly=yes", false},
      {"inStockOnly", false},
      {"inStockOnly=", false},
      {"inStockOnly=true+", false},
      {"inStockOnly=false&inStockOnly=true", true},
  };
  for (const auto& row : flags) {
    EXPECT_EQ(query_flag(parse_query("/search?" + row.query), "inStockOnly"), row.set) << row.query;
  }
}

TEST(ActionTest, ReadsLimitFromJsonIntegersOnly) {
  const struct {
    std::string body;
    std::uint32_t limit;
  } cases[] = {
      {R"({"limit":5})", 5},
      {R"({"limit":0})", 0},
      {R"({"limit":4294967306})", 10},  // 2^32 + 10 keeps its low 32 bits
      {R"({"limit":4294967295})", 4294967295U},
      {R"({"limit":18446744073709551615})", 4294967295U},
      {R"({"limit":18446744073709551616})", 10},
      {R"({"limit":"5"})", 10},
      {R"({"limit":-1})", 10},
      {R"({"limit":5.0})", 10},
      {R"({"limit":5e0})", 10},
      {R"({"limit":null})", 10},
      {R"({"limit":true})", 10},
      {R"({})", 10},
      {R"([5])", 10},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(action_limit(Json::parse(row.body)), row.limit) << row.body;
  }
}

}  // namespace
}  // namespace quarnel::service
