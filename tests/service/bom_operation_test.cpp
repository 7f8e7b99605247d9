// The bom action driven in-process against a fake part-number endpoint: distinct numbers in
// batches of ten, the per-part cache for a second run and for part lookups, a failing batch
// marking only its own lines, and the body's refusals.
#include "service/bom_operation.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "bom/money_json.hpp"
#include "bom/record.hpp"
#include "service/routing.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"
#include "support/task_queue.hpp"

namespace quarnel::service {
namespace {

using testing::json_reply;

// The numbers of a SearchByPartRequest.
std::vector<std::string> asked_numbers(const http::Request& request) {
  const auto body = json::parse(request.body);
  std::vector<std::string> numbers;
  if (!body) {
    return numbers;
  }
  const std::string joined = body->at("SearchByPartRequest").at("mouserPartNumber");
  std::size_t at = 0;
  while (at <= joined.size()) {
    const auto bar = std::min(joined.find('|', at), joined.size());
    numbers.push_back(joined.substr(at, bar - at));
    at = bar + 1;
  }
  return numbers;
}

// Each number is a part of that Mouser number at $0.10, except "NONE-" numbers, which are
// found nowhere; a batch with a "FAIL-" number gets an HTTP 500 and one with a "QUOTA-"
// number the exhausted-quota answer, while `failures` is on.
enum class Failures { on, off };

http::Reply part_number_answer(const http::Request& request, Failures failures = Failures::on) {
  Json parts = Json::array();
  for (const auto& number : asked_numbers(request)) {
    if (failures == Failures::on && number.starts_with("FAIL-")) {
      return json_reply(500, "{}");
    }
    if (number.starts_with("QUOTA-")) {
      return json_reply(200, testing::read_file(std::string(QUARNEL_FIXTURES_DIR) +
                                                "/mouser/mouser-quota-exhausted.json"));
    }
    if (!number.starts_with("NONE-")) {
      parts.push_back(
          {{"MouserPartNumber", number},
           {"ManufacturerPartNumber", "MPN-" + number},
           {"Availability", "500 In Stock"},
           {"PriceBreaks",
            Json::array({{{"Quantity", 1}, {"Price", "$0.10"}, {"Currency", "USD"}}})}});
    }
  }
  return json_reply(
      200,
      json::compact(Json{{"Errors", Json::array()},
                         {"SearchResults", {{"NumberOfResult", parts.size()}, {"Parts", parts}}}}));
}

Json bom_body(const std::vector<std::string>& numbers, std::uint64_t boards = 1) {
  Json lines = Json::array();
  std::uint64_t line = 2;
  for (const auto& number : numbers) {
    lines.push_back(
        {{"line", line++}, {"part_number", number}, {"quantity", 2}, {"references", "R1,R2"}});
  }
  return Json{{"action", "bom"}, {"boards", boards}, {"lines", lines}};
}

std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> numbers;
  for (int i = 0; i < count; ++i) {
    numbers.push_back(prefix + std::to_string(i));
  }
  return numbers;
}

class BomAction : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUARNEL_MOUSER_BASE_URL", mouser.url().c_str(), 1);
    state.api_key = "KEY";
  }

  http::Reply send(const std::string& method, const std::string& target, std::string body = {}) {
    return testing::reply_of(
        loop,
        [this](const http::Request& request, const http::Respond& respond) {
          handle_request(state, request, respond);
        },
        http::Request{method, target, {}, std::move(body)});
  }

  http::Reply post(const Json& body) { return send("POST", "/", json::compact(body)); }

  bom::PricedBom priced(const http::Reply& reply) {
    EXPECT_EQ(reply.status, 200U) << reply.body;
    auto value = bom::parse_keeping_decimals(reply.body);
    EXPECT_TRUE(value) << reply.body;
    auto record = bom::read_priced_bom(value.value_or(Json()));
    EXPECT_TRUE(record) << record.error();
    return record.value_or(bom::PricedBom{});
  }

  testing::TempDir dir;
  testing::FakeServer mouser{
      [](const http::Request& request) { return part_number_answer(request); }};
  testing::TaskQueue loop;
  Workers workers{4};
  quota::QuotaTracker tracker{quota::TrackerEnvironment{(dir / "quota.json").string()}};
  ServiceState state{loop, workers, {}, tracker};
};

TEST_F(BomAction, DistinctNumbersGoTenToACallAndASecondRunCostsNone) {
  auto numbers = numbered("P-", 23);
  numbers.push_back(" p-7 ");  // the same part as P-7, merged
  Json body = bom_body(numbers, 5);
  body["lines"].push_back({{"line", 40}, {"part_number", "P-99"}, {"quantity", 1}, {"dnp", true}});
  body["lines"].push_back({{"line", 41},
                           {"part_number", "P-98"},
                           {"error", "quantity 'x' is not a positive whole number"}});

  const auto first = priced(post(body));
  ASSERT_EQ(mouser.request_count(), 3U);
  std::multiset<std::string> asked;
  for (const auto& request : mouser.requests()) {
    EXPECT_EQ(request.target, "/search/partnumber?apiKey=KEY");
    const auto batch = asked_numbers(request);
    EXPECT_LE(batch.size(), 10U);
    asked.insert(batch.begin(), batch.end());
  }
  const auto expected = numbered("P-", 23);
  EXPECT_EQ(asked, std::multiset<std::string>(expected.begin(), expected.end()));
  EXPECT_EQ(first.mouser_calls, 3U);
  EXPECT_EQ(first.lines_priced, 24U);
  EXPECT_EQ(first.lines_skipped, 1U);
  EXPECT_EQ(first.lines_unpriced, 1U);
  EXPECT_EQ(first.boards, 5U);
  ASSERT_EQ(first.totals.size(), 1U);
  EXPECT_EQ(bom::to_string(first.totals[0].amount), "24.00");  // 24 lines x 2 x 5 boards x 0.10
  EXPECT_EQ(tracker.quota_snapshot().searches, 3U);

  const auto second = priced(post(body));
  EXPECT_EQ(mouser.request_count(), 3U);
  EXPECT_EQ(second.mouser_calls, 0U);
  auto same = first;
  same.mouser_calls = 0;
  EXPECT_EQ(second, same);
}

TEST_F(BomAction, APartLookupOfABomPartIsAnsweredFromItsCache) {
  priced(post(bom_body({"P-1", "NONE-1"})));
  ASSERT_EQ(mouser.request_count(), 1U);
  const http::Request lookup{"GET", "/part?partNumber=%20p-1", {}, ""};
  const auto quick = quick_reply(state, lookup);  // on an I/O thread, before the loop
  ASSERT_TRUE(quick.has_value());
  const auto result = json::parse(quick->body).value();
  EXPECT_EQ(result["components"][0]["mouser_pn"], "P-1");
  EXPECT_EQ(result["count"], 1);
  EXPECT_EQ(result["exact_match"], true);
  EXPECT_EQ(result["query"], "p-1");
  EXPECT_EQ(send("POST", "/", R"({"action":"part","partNumber":" p-1"})").body, quick->body);
  EXPECT_EQ(mouser.request_count(), 1U);
  // A number the BOM did not find is looked up as usual.
  EXPECT_FALSE(quick_reply(state, http::Request{"GET", "/part?partNumber=NONE-1", {}, ""}));
}

TEST_F(BomAction, AFailingBatchMarksOnlyItsOwnLines) {
  auto numbers = numbered("P-", 10);
  auto failing = numbered("FAIL-", 10);
  numbers.insert(numbers.end(), failing.begin(), failing.end());
  numbers.push_back("QUOTA-0");
  numbers.push_back("NONE-0");
  const auto bom = priced(post(bom_body(numbers)));
  EXPECT_EQ(mouser.request_count(), 3U);
  EXPECT_EQ(bom.mouser_calls, 3U);
  for (const auto& line : bom.lines) {
    if (line.part_number.starts_with("P-")) {
      EXPECT_EQ(line.error, std::nullopt) << line.part_number;
    } else if (line.part_number.starts_with("FAIL-")) {
      EXPECT_EQ(line.error, "Mouser API HTTP 500") << line.part_number;
    } else {
      EXPECT_EQ(line.error, "Mouser API: TooManyRequests") << line.part_number;
    }
  }
  EXPECT_EQ(bom.lines_priced, 10U);
  EXPECT_EQ(bom.lines_unpriced, 12U);
  // The quota answer counts as the day's quota hit and closes the day to further calls.
  EXPECT_TRUE(tracker.quota_snapshot().first_quota_hit_ts.has_value());
  EXPECT_EQ(tracker.quota_error_today(), "Mouser API: TooManyRequests");
}

TEST_F(BomAction, OnlyWhatFailedIsAskedAgain) {
  auto numbers = numbered("P-", 10);
  numbers.push_back("FAIL-0");
  priced(post(bom_body(numbers)));
  ASSERT_EQ(mouser.request_count(), 2U);
  mouser.clear_requests();
  mouser.respond(
      [](const http::Request& request) { return part_number_answer(request, Failures::off); });
  const auto again = priced(post(bom_body(numbers)));
  ASSERT_EQ(mouser.request_count(), 1U);
  EXPECT_EQ(asked_numbers(mouser.requests().front()), std::vector<std::string>{"FAIL-0"});
  EXPECT_EQ(again.mouser_calls, 1U);
  EXPECT_EQ(again.lines_priced, 11U);
}

TEST_F(BomAction, TheBodyIsRefusedWithAReason) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {bom_body(numbered("P-", 501)), "a BOM may have at most 500 lines; this one has 501"},
      {Json{{"action", "bom"}}, "lines must be an array of BOM lines"},
      {Json{{"action", "bom"}, {"lines", Json::array()}}, "the BOM has no lines"},
      {bom_body({"P-1"}, 0), "boards must be a whole number from 1 to 4294967295"},
      {Json{{"action", "boms"}}, "unknown action: 'boms'. Try: search, part, health, bom"},
  };
  for (const auto& [body, error] : cases) {
    const auto reply = post(body);
    EXPECT_EQ(reply.status, 400U) << body.dump();
    EXPECT_EQ(reply.body, json::compact(Json{{"error", error}}));
  }
  EXPECT_EQ(mouser.request_count(), 0U);
}

TEST_F(BomAction, WithoutAKeyOnlyABomThatNeedsNoCallIsPriced) {
  state.api_key.clear();
  const auto reply = post(bom_body({"P-1"}));
  EXPECT_EQ(reply.status, 400U);
  EXPECT_EQ(reply.body, R"({"error":"MOUSER_API_KEY is not set"})");
  Json skipped =
      Json{{"action", "bom"},
           {"lines", Json::array({{{"part_number", "P-1"}, {"quantity", 1}, {"dnp", true}}})}};
  const auto bom = priced(post(skipped));
  EXPECT_EQ(bom.lines_skipped, 1U);
  EXPECT_EQ(bom.mouser_calls, 0U);
  EXPECT_EQ(mouser.request_count(), 0U);
}

}  // namespace
}  // namespace quarnel::service
