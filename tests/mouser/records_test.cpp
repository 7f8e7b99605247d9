#include "mouser/records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::mouser {
namespace {

Component full_component() {
  Component c;
  c.mouser_pn = "595-TLV9062IDR";
  c.mpn = "TLV9062IDR";
  c.manufacturer = "Texas Instruments";
  c.description = "Op Amps Dual 10MHz RRIO ±1.6mV";
  c.category = "Operational Amplifiers - Op Amps";
  c.stock = 12840;
  c.stock_text = "12840 In Stock";
  c.popularity = "high";
  c.lead_time = "42 Days";
  c.unit_price = "$0.91";
  c.price_tiers = {{1, "$0.91"}, {10, "$0.655"}};
  c.min_order = 1;
  c.mult = 2500;
  c.rohs = "RoHS Compliant";
  c.lifecycle = "";
  c.datasheet_url = "https://example.test/d.pdf";
  c.product_url = "https://example.test/p";
  c.image_url = "https://example.test/i.jpg";
  c.attributes = {{"Packaging", "Reel"}, {"Packaging", "Cut Tape"}};
  return c;
}

Component bare_component() {
  Component c;
  c.stock_text = "Unknown";
  c.popularity = "low";
  return c;
}

constexpr const char* full_component_text =
    R"({"attributes":[{"name":"Packaging","value":"Reel"},{"name":"Packaging","value":"Cut Tape"}],)"
    R"("category":"Operational Amplifiers - Op Amps","datasheet_url":"https://example.test/d.pdf",)"
    R"("description":"Op Amps Dual 10MHz RRIO ±1.6mV","image_url":"https://example.test/i.jpg",)"
    R"("lead_time":"42 Days","lifecycle":"","manufacturer":"Texas Instruments","min_order":1,)"
    R"("mouser_pn":"595-TLV9062IDR","mpn":"TLV9062IDR","mult":2500,"popularity":"high",)"
    R"("price_tiers":[{"price":"$0.91","qty":1},{"price":"$0.655","qty":10}],)"
    R"("product_url":"https://example.test/p","rohs":"RoHS Compliant","stock":12840,)"
    R"("stock_text":"12840 In Stock","unit_price":"$0.91"})";

constexpr const char* bare_component_text =
    R"({"attributes":[],"category":"","datasheet_url":null,"description":"","image_url":null,)"
    R"("lead_time":"","lifecycle":"","manufacturer":"","min_order":1,"mouser_pn":"","mpn":"",)"
    R"("mult":1,"popularity":"low","price_tiers":[],"product_url":null,"rohs":"","stock":0,)"
    R"("stock_text":"Unknown","unit_price":null})";

TEST(RecordsWrite, ComponentListsEveryMemberSortedWithNullForAbsentTexts) {
  EXPECT_EQ(json::compact(to_json(full_component())), full_component_text);
  EXPECT_EQ(json::compact(to_json(bare_component())), bare_component_text);
}

TEST(RecordsWrite, SearchResultWritesExactMatchOnlyWhenPresent) {
  SearchResult keyword{{bare_component()}, 187, "tlv9062", std::nullopt};
  EXPECT_EQ(json::compact(to_json(keyword)), std::string(R"({"components":[)") +
                                                 bare_component_text +
                                                 R"(],"count":187,"query":"tlv9062"})");

  SearchResult nothing_found{{}, 0, "NO-SUCH-PART", false};
  EXPECT_EQ(json::compact(to_json(nothing_found)),
            R"({"components":[],"count":0,"exact_match":false,"query":"NO-SUCH-PART"})");

  SearchResult found{{}, 1, "x", true};
  EXPECT_EQ(json::compact(to_json(found)),
            R"({"components":[],"count":1,"exact_match":true,"query":"x"})");
}

TEST(RecordsWrite, LargestNumbersAndRepeatedWritesAreStable) {
  Component c = bare_component();
  c.stock = std::numeric_limits<std::uint64_t>::max();
  c.min_order = std::numeric_limits<std::uint32_t>::max();
  const std::string text = json::compact(to_json(c));
  EXPECT_NE(text.find(R"("stock":18446744073709551615)"), std::string::npos);
  EXPECT_NE(text.find(R"("min_order":4294967295)"), std::string::npos);

  // Components keep their order, each written sorted; reading the text back and writing it again
  // gives the same bytes.
  SearchResult result{{full_component(), bare_component()}, 2, "q", true};
  const std::string written = json::compact(to_json(result));
  EXPECT_EQ(written, std::string(R"({"components":[)") + full_component_text + "," +
                         bare_component_text + R"(],"count":2,"exact_match":true,"query":"q"})");
  const auto back = read_search_result(json::parse(written).value());
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(json::compact(to_json(*back)), written);
}

TEST(RecordsRead, WrittenRecordsReadBackEqual) {
  for (const SearchResult& result :
       {SearchResult{{full_component(), bare_component()}, 187, "tlv", std::nullopt},
        SearchResult{{}, 0, "none", false}, SearchResult{{full_component()}, 1, "p", true}}) {
    const auto back = read_search_result(json::parse(json::compact(to_json(result))).value());
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, result);
  }
}

// One change to a valid written component: replace a member, or remove it (nullopt).
struct ComponentCase {
  const char* name;
  const char* member;
  std::optional<Json> value;
  std::string error;  // empty: the read succeeds
};

TEST(RecordsRead, ComponentMembers) {
  const std::vector<ComponentCase> cases = {
      {"rohs missing", "rohs", std::nullopt, "missing field `rohs`"},
      {"unit_price missing", "unit_price", std::nullopt, ""},
      {"datasheet_url null", "datasheet_url", Json(nullptr), ""},
      {"stock with comma", "stock", Json("12,400"), ""},
      {"stock null", "stock", Json(nullptr), ""},
      {"stock float", "stock", Json(3.0), "not u64"},
      {"stock boolean", "stock", Json(true), "expected u64 or numeric string, got boolean true"},
      {"min_order null", "min_order", Json(nullptr), ""},
      {"min_order plus text", "min_order", Json("+25"), ""},
      {"min_order with comma", "min_order", Json("1,000"), "invalid digit found in string"},
      {"min_order negative", "min_order", Json(-1), "not u32"},
      {"mult too large", "mult", Json("4294967296"), "number too large to fit in target type"},
      {"tier qty empty", "price_tiers",
       Json::parse(R"([{"qty":1,"price":"$1"},{"qty":"","price":"$2"}])"),
       "cannot parse integer from empty string"},
      {"tier price missing", "price_tiers", Json::parse(R"([{"qty":1}])"), "missing field `price`"},
      {"attribute value missing", "attributes", Json::parse(R"([{"name":"n"}])"),
       "missing field `value`"},
      {"extra member", "error", Json("ignored"), ""},
      {"extra member of any type", "Availability", Json::parse(R"({"x":[1]})"), ""},
      {"rohs not text", "rohs", Json(5), "invalid type for `rohs`: expected text, got number"},
      {"image_url not text", "image_url", Json(false),
       "invalid type for `image_url`: expected text or null, got boolean"},
      {"price_tiers not array", "price_tiers", Json::object(),
       "invalid type for `price_tiers`: expected array, got object"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Json json = to_json(full_component());
    if (test.value) {
      json[test.member] = *test.value;
    } else {
      json.erase(test.member);
    }
    const auto read = read_component(json);
    if (test.error.empty()) {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), test.error);
    }
  }
}

TEST(RecordsRead, ComponentValuesReadLeniently) {
  Json json = to_json(full_component());
  json.erase("unit_price");
  json["datasheet_url"] = nullptr;
  json["stock"] = "12,400";
  json["min_order"] = nullptr;
  json["mult"] = "+25";
  json["price_tiers"] = Json::parse(R"([{"qty":"100","price":"$0.10"}])");
  const auto c = read_component(json);
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(c->unit_price, std::nullopt);
  EXPECT_EQ(c->datasheet_url, std::nullopt);
  EXPECT_EQ(c->product_url, "https://example.test/p");
  EXPECT_EQ(c->stock, 12400U);
  EXPECT_EQ(c->min_order, 1U);
  EXPECT_EQ(c->mult, 25U);
  EXPECT_EQ(c->price_tiers, (std::vector<PriceTier>{{100, "$0.10"}}));

  json["stock"] = nullptr;
  EXPECT_EQ(read_component(json)->stock, 0U);
}

TEST(RecordsRead, FirstMissingMemberInDeclaredOrderIsNamed) {
  Json json = to_json(full_component());
  json.erase("rohs");
  json.erase("attributes");
  json.erase("mpn");
  EXPECT_EQ(read_component(json).error(), "missing field `mpn`");
  EXPECT_EQ(read_component(Json::object()).error(), "missing field `mouser_pn`");
  EXPECT_EQ(read_price_tier(Json::object()).error(), "missing field `qty`");
  EXPECT_EQ(read_attribute(Json::object()).error(), "missing field `name`");
  EXPECT_EQ(read_search_result(Json::object()).error(), "missing field `components`");
}

TEST(RecordsRead, SearchResultMembers) {
  const Json valid = to_json(SearchResult{{full_component()}, 187, "tlv", std::nullopt});
  struct Case {
    const char* name;
    const char* member;
    std::optional<Json> value;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"count as text", "count", Json("3"),
       "invalid type for `count`: expected a non-negative integer, got string"},
      {"count negative", "count", Json(-3),
       "invalid type for `count`: expected a non-negative integer, got number"},
      {"count float", "count", Json(3.0),
       "invalid type for `count`: expected a non-negative integer, got number"},
      {"query missing", "query", std::nullopt, "missing field `query`"},
      {"exact_match null", "exact_match", Json(nullptr), ""},
      {"exact_match text", "exact_match", Json("yes"),
       "invalid type for `exact_match`: expected a boolean or null, got string"},
      {"error beside the members", "error", Json("whatever"), ""},
      {"components not array", "components", Json("x"),
       "invalid type for `components`: expected array, got string"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Json json = valid;
    if (test.value) {
      json[test.member] = *test.value;
    } else {
      json.erase(test.member);
    }
    const auto read = read_search_result(json);
    if (test.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(read->exact_match, std::nullopt);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), test.error);
    }
  }
}

TEST(RecordsRead, NestedFailuresPassTheInnerTextUnchanged) {
  Json component = to_json(full_component());
  component.erase("rohs");
  Json result = to_json(SearchResult{{bare_component()}, 2, "q", std::nullopt});
  result["components"].push_back(component);
  EXPECT_EQ(read_search_result(result).error(), "missing field `rohs`");

  Json tiers = to_json(full_component());
  tiers["price_tiers"][1]["qty"] = "";
  EXPECT_EQ(read_component(tiers).error(), "cannot parse integer from empty string");
}

TEST(RecordsRead, NonObjectsFailWithATypeError) {
  const Json array = Json::parse(R"(["595-X","X"])");
  EXPECT_EQ(read_component(array).error(), "invalid type: expected a Component object, got array");
  EXPECT_EQ(read_search_result(Json(nullptr)).error(),
            "invalid type: expected a SearchResult object, got null");
  EXPECT_EQ(read_price_tier(Json(1)).error(),
            "invalid type: expected a PriceTier object, got number");
  EXPECT_EQ(read_attribute(Json("a")).error(),
            "invalid type: expected an Attribute object, got string");
}

template <class Number>
struct LenientCase {
  const char* name;
  Json input;
  std::optional<Number> value;
  std::string error;
};

template <class Number, class Reader>
void check_lenient(const std::vector<LenientCase<Number>>& cases, Reader reader) {
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto read = reader(test.input);
    if (test.value) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, *test.value);
    } else {
      ASSERT_FALSE(read.has_value()) << *read;
      EXPECT_EQ(read.error(), test.error);
    }
  }
}

TEST(LenientNumbers, SixtyFourBit) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  const std::vector<LenientCase<std::uint64_t>> cases = {
      {"null", Json(nullptr), 0, ""},
      {"number", Json(12840U), 12840, ""},
      {"signed non-negative", Json(std::int64_t{5}), 5, ""},
      {"largest", Json(max), max, ""},
      {"negative", Json(-1), std::nullopt, "not u64"},
      {"float", Json(3.0), std::nullopt, "not u64"},
      {"text", Json("12400"), 12400, ""},
      {"text with commas", Json("1,2,400"), 12400, ""},
      {"text with plus", Json("+7"), 7, ""},
      {"leading zeros", Json("0000000000000000000000000042"), 42, ""},
      {"largest text", Json("18,446,744,073,709,551,615"), max, ""},
      {"empty", Json(""), std::nullopt, "cannot parse integer from empty string"},
      {"only commas", Json(",,"), std::nullopt, "cannot parse integer from empty string"},
      {"lone plus", Json("+"), std::nullopt, "invalid digit found in string"},
      {"lone minus", Json("-"), std::nullopt, "invalid digit found in string"},
      {"minus sign", Json("-5"), std::nullopt, "invalid digit found in string"},
      {"two plus signs", Json("++5"), std::nullopt, "invalid digit found in string"},
      {"space", Json(" 5"), std::nullopt, "invalid digit found in string"},
      {"trailing words", Json("5 In Stock"), std::nullopt, "invalid digit found in string"},
      {"non-ASCII digits", Json("１２"), std::nullopt, "invalid digit found in string"},
      {"one past largest", Json("18446744073709551616"), std::nullopt,
       "number too large to fit in target type"},
      {"overflow before a bad digit", Json("99999999999999999999x"), std::nullopt,
       "number too large to fit in target type"},
      {"boolean", Json(true), std::nullopt, "expected u64 or numeric string, got boolean true"},
      {"array", Json::array(), std::nullopt, "expected u64 or numeric string, got array []"},
      {"object", Json::parse(R"({"n":1})"), std::nullopt,
       R"(expected u64 or numeric string, got object {"n":1})"},
  };
  check_lenient(cases, read_lenient_u64);
}

TEST(LenientNumbers, ThirtyTwoBit) {
  const std::vector<LenientCase<std::uint32_t>> cases = {
      {"null", Json(nullptr), 1, ""},
      {"number", Json(25U), 25, ""},
      {"zero", Json(0U), 0, ""},
      {"beyond 32 bits keeps low bits", Json(std::uint64_t{4294967297}), 1, ""},
      {"two to the 32", Json(std::uint64_t{4294967296}), 0, ""},
      {"negative", Json(-1), std::nullopt, "not u32"},
      {"float", Json(2.5), std::nullopt, "not u32"},
      {"text", Json("25"), 25, ""},
      {"text with plus", Json("+25"), 25, ""},
      {"largest text", Json("4294967295"), 4294967295U, ""},
      {"text too large", Json("4294967296"), std::nullopt,
       "number too large to fit in target type"},
      {"thousands separator", Json("1,000"), std::nullopt, "invalid digit found in string"},
      {"empty", Json(""), std::nullopt, "cannot parse integer from empty string"},
      {"lone plus", Json("+"), std::nullopt, "invalid digit found in string"},
      {"minus", Json("-0"), std::nullopt, "invalid digit found in string"},
      {"boolean", Json(false), std::nullopt, "expected u32 or numeric string, got boolean false"},
      {"array", Json::parse("[1]"), std::nullopt, "expected u32 or numeric string, got array [1]"},
  };
  check_lenient(cases, read_lenient_u32);
}

}  // namespace
}  // namespace quarnel::mouser
