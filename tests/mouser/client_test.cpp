#include "mouser/client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mouser/normalise.hpp"
#include "mouser/offer.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"

namespace quarnel::mouser {
namespace {

constexpr const char* api_key = "SECRET-KEY-7f3e9a";

std::string fixture(const std::string& name) {
  return testing::read_file(std::string(QUARNEL_FIXTURES_DIR) + "/mouser/" + name);
}

http::Reply reply(unsigned status, std::string body, std::string type = "application/json") {
  http::Reply r;
  r.status = status;
  r.headers.push_back({"Content-Type", std::move(type)});
  r.body = std::move(body);
  return r;
}

// A Mouser answer with these parts and this total.
std::string answer(const Json& parts, std::uint64_t total) {
  return json::compact(Json{{"Errors", Json::array()},
                            {"SearchResults", {{"NumberOfResult", total}, {"Parts", parts}}}});
}

Json part(const char* mouser_pn, const char* mpn, const char* description) {
  return Json{{"MouserPartNumber", mouser_pn},
              {"ManufacturerPartNumber", mpn},
              {"Description", description}};
}

class MouserClient : public ::testing::Test {
 protected:
  void SetUp() override { point_at(mouser_.url() + "/api/v2"); }

  static void point_at(const std::string& base) {
    ::setenv("QUARNEL_MOUSER_BASE_URL", base.c_str(), 1);
  }

  void answer_with(unsigned status, std::string body, std::string type = "application/json") {
    mouser_.respond([=](const http::Request&) { return reply(status, body, type); });
  }

  Json last_body() const { return json::parse(mouser_.requests().back().body).value(); }

  testing::FakeServer mouser_;
};

TEST_F(MouserClient, SendsTheKeywordRequestMouserExpects) {
  answer_with(200, answer(Json::array(), 0));
  ASSERT_TRUE(search_keyword(api_key, "  STM32F103RBT6\t", 0, InStockOnly::yes).has_value());

  ASSERT_EQ(mouser_.request_count(), 1U);
  const http::Request request = mouser_.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, std::string("/api/v2/search/keyword?apiKey=") + api_key);
  ASSERT_NE(request.header("Content-Type"), nullptr);
  EXPECT_EQ(*request.header("Content-Type"), "application/json");
  ASSERT_NE(request.header("Accept"), nullptr);
  EXPECT_EQ(*request.header("Accept"), "application/json");
  EXPECT_EQ(request.body,
            R"({"SearchByKeywordRequest":{"keyword":"STM32F103RBT6","records":1,)"
            R"("searchOptions":"InStock","searchWithYourSignUpLanguage":"","startingRecord":0}})");
}

TEST_F(MouserClient, RecordCountIsBroughtIntoOneToFifty) {
  answer_with(200, answer(Json::array(), 0));
  const std::vector<std::pair<std::uint32_t, int>> cases = {
      {0, 1}, {1, 1}, {7, 7}, {50, 50}, {51, 50}, {200, 50}, {4294967295U, 50}};
  for (const auto& [limit, sent] : cases) {
    SCOPED_TRACE(limit);
    ASSERT_TRUE(search_keyword(api_key, "resistor", limit, InStockOnly::no).has_value());
    const Json body = last_body()["SearchByKeywordRequest"];
    EXPECT_EQ(body["records"], sent);
    EXPECT_EQ(body["searchOptions"], "");
  }
}

TEST_F(MouserClient, KeywordSearchNormalisesEveryPartAndReportsMousersTotal) {
  const std::string body = fixture("mouser-keyword-answer.json");
  answer_with(200, body);
  const auto result = search_keyword(api_key, " tlv9062 ", 10, InStockOnly::no);
  ASSERT_TRUE(result.has_value()) << result.error();

  const Json parts = json::parse(body).value()["SearchResults"]["Parts"];
  ASSERT_EQ(result->components.size(), 3U);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(result->components[i], normalise_part(parts[i]));
  }
  EXPECT_EQ(result->count, 187U);
  EXPECT_EQ(result->query, "tlv9062");
  EXPECT_EQ(result->exact_match, std::nullopt);
}

TEST_F(MouserClient, AnswersWithoutPartsOrTotalGiveAnEmptyResult) {
  for (const char* body : {R"({})", R"({"Errors":[],"SearchResults":null})",
                           R"({"SearchResults":{"NumberOfResult":-4,"Parts":{}}})",
                           R"({"SearchResults":{"NumberOfResult":"12","Parts":null}})", "[]"}) {
    SCOPED_TRACE(body);
    answer_with(200, body);
    const auto result = search_keyword(api_key, "x", 10, InStockOnly::no);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->components.empty());
    EXPECT_EQ(result->count, 0U);
  }
}

TEST_F(MouserClient, MissingInputsFailBeforeAnythingIsSent) {
  EXPECT_EQ(search_keyword("", " \t ", 10, InStockOnly::no).error(), "keyword is required");
  EXPECT_EQ(search_keyword(api_key, "", 10, InStockOnly::no).error(), "keyword is required");
  EXPECT_EQ(search_keyword("", "resistor", 10, InStockOnly::no).error(),
            "MOUSER_API_KEY is not set");
  EXPECT_EQ(lookup_part("", "\u00a0 ").error(), "partNumber is required");
  EXPECT_EQ(lookup_part("", "TLV9062IDR").error(), "MOUSER_API_KEY is not set");
  EXPECT_EQ(test_query("").error(), "MOUSER_API_KEY is not set");
  EXPECT_EQ(mouser_keyword_request("", "x", 1, InStockOnly::no).error(),
            "MOUSER_API_KEY is not set");
  EXPECT_EQ(mouser_.request_count(), 0U);
}

TEST_F(MouserClient, TransportFailureNamesOnlyTheFailureClass) {
  const testing::ClosedPort closed;
  point_at(closed.url() + "/api/v2");
  const auto result = search_keyword(api_key, "resistor", 10, InStockOnly::no);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Mouser transport error: Connection Failed");
}

struct ErrorCase {
  const char* name;
  unsigned status;
  std::string body;
  std::string error;  // exact, or the prefix when `prefix_only`
  bool prefix_only = false;
};

TEST_F(MouserClient, EveryFailedAnswerBecomesOneErrorText) {
  const std::vector<ErrorCase> cases = {
      {"403 not JSON", 403, "<html><body>Forbidden</body></html>", "Mouser API HTTP 403"},
      {"400 code only", 400, R"({"Errors":[{"Code":"BadRequest","Message":null}]})",
       "Mouser API HTTP 400 \u2014 BadRequest"},
      {"400 message only", 400, R"({"Errors":[{"Code":null,"Message":"Bad keyword."}]})",
       "Mouser API HTTP 400 \u2014  Bad keyword."},
      {"500 first error only", 500,
       R"({"Errors":[{"Code":"E1","Message":"Boom."},{"Code":"E2","Message":"Later."}]})",
       "Mouser API HTTP 500 \u2014 E1 Boom."},
      {"502 without errors", 502, R"({"Errors":[]})", "Mouser API HTTP 502"},
      {"429 quota answer", 429, fixture("mouser-quota-exhausted.json"),
       "Mouser API HTTP 429 \u2014 TooManyRequests"},
      {"200 two messages", 200,
       R"({"Errors":[{"Code":"A","Message":"First problem."},{"Code":"B","Message":"Second."}],"SearchResults":null})",
       "Mouser API: First problem.; Second."},
      {"200 invalid key", 200,
       R"({"Errors":[{"Id":0,"Code":"Invalid","Message":"Invalid unique identifier.","ResourceKey":"InvalidIdentifier","ResourceFormatString":null,"ResourceFormatString2":null,"PropertyName":"API Key"}],"SearchResults":null})",
       "Mouser API: Invalid unique identifier."},
      {"200 codes stand in for missing messages", 200,
       R"({"Errors":[{"Code":"C1","Message":null},{"Code":"C2"},{"Code":5,"Message":7},"odd",{"Message":"M3."}]})",
       "Mouser API: C1; C2; M3."},
      {"200 errors without texts", 200, R"({"Errors":[{}]})", "Mouser API: "},
      {"200 not JSON", 200, "<html>maintenance</html>", "Mouser API JSON parse failed: ", true},
      {"200 empty body", 200, "", "Mouser API JSON parse failed: ", true},
      // Mouser's own texts pass on unchanged, except for the key should Mouser ever echo it.
      {"200 message echoing the key", 200,
       R"({"Errors":[{"Code":"Invalid","Message":"Unknown key )" + std::string(api_key) +
           R"(; try again."}]})",
       "Mouser API: Unknown key ***; try again."},
      {"401 message echoing the key twice", 401,
       R"({"Errors":[{"Code":"Invalid","Message":")" + std::string(api_key) + " is not " +
           std::string(api_key) + R"(x."}]})",
       "Mouser API HTTP 401 \u2014 Invalid *** is not ***x."},
      {"200 JSON cut off inside the echoed key", 200,
       R"({"Errors":[{"Message":"Unknown key )" + std::string(api_key),
       "Mouser API JSON parse failed: ", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    answer_with(test.status, test.body);
    const auto result = search_keyword(api_key, "resistor", 10, InStockOnly::no);
    ASSERT_FALSE(result.has_value());
    if (test.prefix_only) {
      EXPECT_TRUE(result.error().starts_with(test.error)) << result.error();
      EXPECT_GT(result.error().size(), test.error.size());
    } else {
      EXPECT_EQ(result.error(), test.error);
    }
    EXPECT_EQ(result.error().find(api_key), std::string::npos);
    EXPECT_EQ(result.error().find("apiKey"), std::string::npos);
    // Part lookups and the health query fail with the same texts.
    EXPECT_EQ(lookup_part(api_key, "X").error(), result.error());
    EXPECT_EQ(test_query(api_key).error(), result.error());
  }
}

// Counting calls against the day's quota is the caller's job: the client only reports the text,
// and leaves no trace on disk.
TEST_F(MouserClient, ExhaustedQuotaIsReportedAsMousersTextAndNothingElse) {
  testing::TempDir dir;
  ::setenv("QUARNEL_QUOTA_FILE", (dir / "quota.json").c_str(), 1);
  answer_with(200, fixture("mouser-quota-exhausted.json"));
  EXPECT_EQ(search_keyword(api_key, "resistor", 10, InStockOnly::no).error(),
            "Mouser API: TooManyRequests");
  EXPECT_EQ(lookup_part(api_key, "X").error(), "Mouser API: TooManyRequests");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  ::unsetenv("QUARNEL_QUOTA_FILE");
}

TEST(QuotaMessage, RecognisesBothWordingsInAnyCase) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"TooManyRequests", true},
      {"Mouser API: TOOMANYREQUESTS", true},
      {"The maximum calls per day has been reached", true},
      {"MAXIMUM CALLS PER DAY", true},
      {"Too many requests", false},
      {"maximum calls per minute", false},
      {"Invalid unique identifier.", false},
      {"", false},
  };
  for (const auto& [text, quota] : cases) {
    EXPECT_EQ(is_quota_message(text), quota) << text;
  }
}

TEST(QuotaMessage, OnlyAnAnswerBelowAnErrorStatusClosesTheDay) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Mouser API: TooManyRequests", true},
      {"Mouser API: The Maximum Calls Per Day has been reached.", true},
      {"Mouser API HTTP 429 \u2014 TooManyRequests Too many requests in one second.", false},
      {"Mouser API: Invalid unique identifier.", false},
      {"Mouser transport error: Network Error", false},
      {"TooManyRequests", false},
  };
  for (const auto& [text, daily] : cases) {
    EXPECT_EQ(is_daily_quota_answer(text), daily) << text;
  }
}

struct LookupCase {
  const char* name;
  const char* part_number;
  Json parts;
  std::string picked;  // Description of the component returned; empty for none
  bool exact;
};

TEST_F(MouserClient, PartLookupPicksTheFirstExactMatch) {
  const std::vector<LookupCase> cases = {
      {"manufacturer number in other case, third part", "tlv9062idr",
       Json::array({part("595-TLV9062IDT", "TLV9062IDT", "first"),
                    part("595-TLV9062IDRR", "TLV9062IDRR", "second"),
                    part("595-TLV9062IDR", "TLV9062IDR", "third")}),
       "third", true},
      {"mouser number", "595-tlv9062idr",
       Json::array({part("595-TLV9062IDT", "TLV9062IDT", "first"),
                    part("595-TLV9062IDR", "TLV9062IDR", "second")}),
       "second", true},
      {"earlier part wins whichever number matches", "ABC-1",
       Json::array({part("595-X", "abc-1", "by manufacturer number"),
                    part("ABC-1", "Y", "by mouser number")}),
       "by manufacturer number", true},
      {"full Unicode lower-casing", "ÄBC-Ω",
       Json::array({part("1", "2", "first"), part("3", "äbc-ω", "second")}), "second", true},
      {"Mouser's values are not trimmed", "ABC-1",
       Json::array({part(" ABC-1", "ABC-1 ", "padded"), part("Z", "z", "other")}), "padded", false},
      {"nothing matches", "NOPE",
       Json::array({part("595-A", "A", "first"), part("595-B", "B", "second")}), "first", false},
      {"numbers that are not text", "5",
       Json::array({Json{{"MouserPartNumber", 5},
                         {"ManufacturerPartNumber", nullptr},
                         {"Description", "first"}},
                    part("x", "5", "second")}),
       "second", true},
      {"no parts", "TLV9062IDR", Json::array(), "", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    answer_with(200, answer(test.parts, 187));
    const auto result = lookup_part(api_key, std::string("  ") + test.part_number + " ");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->query, test.part_number);
    EXPECT_EQ(result->exact_match, test.exact);
    if (test.picked.empty()) {
      EXPECT_TRUE(result->components.empty());
      EXPECT_EQ(result->count, 0U);
    } else {
      ASSERT_EQ(result->components.size(), 1U);
      EXPECT_EQ(result->components[0].description, test.picked);
      EXPECT_EQ(result->count, 1U);
    }
    const Json body = last_body()["SearchByKeywordRequest"];
    EXPECT_EQ(body["keyword"], test.part_number);
    EXPECT_EQ(body["records"], 5);
    EXPECT_EQ(body["searchOptions"], "");
  }
}

TEST_F(MouserClient, PartLookupWithoutSearchResultsFindsNothing) {
  answer_with(200, R"({"Errors":[],"SearchResults":null})");
  const auto result = lookup_part(api_key, "TLV9062IDR");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->count, 0U);
  EXPECT_EQ(result->exact_match, false);
  EXPECT_TRUE(result->components.empty());
}

TEST_F(MouserClient, TestQueryReturnsMousersTotalForResistors) {
  answer_with(200, answer(Json::array({part("1", "2", "only")}), 52341));
  const auto total = test_query(api_key);
  ASSERT_TRUE(total.has_value()) << total.error();
  EXPECT_EQ(*total, 52341U);
  EXPECT_EQ(last_body()["SearchByKeywordRequest"],
            Json::parse(R"({"keyword":"resistor","records":1,"searchOptions":"",)"
                        R"("searchWithYourSignUpLanguage":"","startingRecord":0})"));

  answer_with(200, R"({"SearchResults":{"NumberOfResult":2.5}})");
  EXPECT_EQ(test_query(api_key).value(), 0U);
}

TEST_F(MouserClient, RawRequestReturnsTheWholeAnswer) {
  const std::string body = fixture("mouser-keyword-answer.json");
  answer_with(200, body);
  const auto raw = mouser_keyword_request(api_key, " op amp ", 3, InStockOnly::no);
  ASSERT_TRUE(raw.has_value()) << raw.error();
  EXPECT_EQ(*raw, json::parse(body).value());
  EXPECT_EQ(last_body()["SearchByKeywordRequest"]["keyword"], "op amp");
}

TEST_F(MouserClient, PartNumberSearchAsksForTheNumbersExactlyAndMatchesEachOne) {
  const std::string body = fixture("mouser-partnumber-answer.json");
  answer_with(200, body);
  const std::vector<std::string> numbers = {" 81-GRM188R71H104KA3D ", "grm188r71h104ka93d",
                                            "CL21A106KAYNNNE", "AMS1117-3.3", "511-stm32f103rbt6"};
  const auto answer = search_part_numbers(api_key, numbers);
  ASSERT_TRUE(answer.has_value()) << answer.error();

  const http::Request request = mouser_.requests().back();
  EXPECT_EQ(request.target, std::string("/api/v2/search/partnumber?apiKey=") + api_key);
  EXPECT_EQ(request.body, R"({"SearchByPartRequest":{"mouserPartNumber":"81-GRM188R71H104KA3D|)"
                          R"(grm188r71h104ka93d|CL21A106KAYNNNE|AMS1117-3.3|511-stm32f103rbt6",)"
                          R"("partSearchOptions":"Exact"}})");

  const auto mouser_pn = [&](std::size_t i) {
    const auto& match = answer->matches.at(i);
    return match ? match->at("MouserPartNumber").get<std::string>() : std::string("none");
  };
  ASSERT_EQ(answer->matches.size(), numbers.size());
  // A Mouser number wins over an earlier part with that MPN; an MPN takes the first part.
  EXPECT_EQ(mouser_pn(0), "81-GRM188R71H104KA3D");
  EXPECT_EQ(mouser_pn(1), "81-GRM188R71H104KA3J");
  EXPECT_EQ(mouser_pn(2), "187-CL21A106KAYNNNE");
  EXPECT_EQ(mouser_pn(3), "none");
  EXPECT_EQ(mouser_pn(4), "511-STM32F103RBT6");
  EXPECT_EQ(answer->parts_returned, 6U);
}

TEST_F(MouserClient, PartNumberSearchFailsLikeEveryCall) {
  answer_with(200, fixture("mouser-quota-exhausted.json"));
  EXPECT_EQ(search_part_numbers(api_key, {"A"}).error(), "Mouser API: TooManyRequests");
  answer_with(200, R"({"Errors":[],"SearchResults":null})");
  const auto empty = search_part_numbers(api_key, {"A", "B"});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->matches, (std::vector<std::optional<Json>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(search_part_numbers("", {"A"}).error(), "MOUSER_API_KEY is not set");
  point_at("http://127.0.0.1:" + std::to_string(testing::free_port()) + "/api/v2");
  EXPECT_EQ(search_part_numbers(api_key, {"A"}).error(),
            "Mouser transport error: Connection Failed");
}

TEST(PartOffer, KeepsEachBreaksCurrencyAndTheSuggestedReplacement) {
  const Json parts =
      json::parse(fixture("mouser-partnumber-answer.json")).value()["SearchResults"]["Parts"];
  const PartOffer usb = offer_of(parts.at(5));
  EXPECT_EQ(usb.component, normalise_part(parts.at(5)));
  EXPECT_EQ(usb.suggested_replacement, "640-USB4105-GF-A");
  EXPECT_EQ(usb.breaks,
            (std::vector<OfferBreak>{{1, "$1,234.56", "USD"}, {10, "$1,100.00", "USD"}}));

  const PartOffer odd = offer_of(Json::parse(
      R"({"PriceBreaks":[{"Quantity":5,"Price":"1,00 \u20ac"},{"Quantity":-1,"Price":"$1"},)"
      R"({"Quantity":2,"Price":3},"junk",{"Quantity":7,"Price":"$2","Currency":null}],)"
      R"("SuggestedReplacement":null})"));
  EXPECT_EQ(odd.breaks, (std::vector<OfferBreak>{{5, "1,00 \u20ac", ""}, {7, "$2", ""}}));
  EXPECT_EQ(odd.suggested_replacement, "");
  EXPECT_EQ(offer_of(Json("not a part")), (PartOffer{normalise_part(Json("not a part")), {}, ""}));
}

}  // namespace
}  // namespace quarnel::mouser
