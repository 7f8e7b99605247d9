// `quarnel serve` end to end: answers from the cache, and the quota figures and alert.
#include "service_fixture.hpp"

namespace quarnel::testing {
namespace {

TEST_F(ServiceTest, AnswersRepeatedQuestionsFromTheCache) {
  start();
  const auto first = get("/search?keyword=resistor&limit=5");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(mouser.request_count(), 1U);
  EXPECT_EQ(quota()["searches"], 1);
  EXPECT_EQ(quota()["results_returned"], 3);

  const auto again = get("/search?keyword=resistor&limit=5");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.headers.size(), first.headers.size());
  const auto action = post("/", R"({"action":"search","keyword":"resistor","limit":5})");
  EXPECT_EQ(action.body, first.body);
  EXPECT_EQ(mouser.request_count(), 1U);
  EXPECT_EQ(quota()["searches"], 1);

  for (const std::string miss :
       {"/search?keyword=resistor&limit=6", "/search?keyword=resistor&limit=5&inStockOnly=true",
        "/search?keyword=RESISTOR&limit=5", "/search?keyword=%20resistor&limit=5",
        "/part?partNumber=resistor"}) {
    const auto before = mouser.request_count();
    EXPECT_EQ(get(miss).status, 200) << miss;
    EXPECT_EQ(mouser.request_count(), before + 1) << miss;
  }
  // Every Mouser call counts once, the part lookup's too.
  EXPECT_EQ(quota()["searches"], 6);
  EXPECT_EQ(body_of(get("/health"))["cache_size"], 6);
}

TEST_F(ServiceTest, CountsTheQuotaAnswerOnceAlertsOnceAndMakesNoFurtherCallThatDay) {
  start(ApiKey::set, {{"ORBAL_ALERT_WEBHOOK", webhook.url() + "/hook"}});
  mouser.respond([answer = mouser_fixture("mouser-quota-exhausted.json")](const http::Request&) {
    return json_reply(200, answer);
  });
  const auto reply = get("/search?keyword=resistor");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, error_body("Mouser API: TooManyRequests"));
  EXPECT_EQ(quota()["searches"], 1);
  EXPECT_EQ(quota()["alerted"], true);
  ASSERT_EQ(webhook.request_count(), 1U);
  const auto alert = webhook.requests()[0];
  EXPECT_EQ(alert.method, "POST");
  EXPECT_EQ(alert.target, "/hook");
  const Json text = json::parse(alert.body).value_or(Json());
  ASSERT_TRUE(text.contains("text")) << alert.body;
  EXPECT_NE(text["text"].get<std::string>().find("Usage today: 1 searches"), std::string::npos);

  // The day is closed: every miss, whatever it asks, gets Mouser's own words without a call.
  for (const std::string target : {"/search?keyword=resistor", "/part?partNumber=X1"}) {
    const auto refused = get(target);
    EXPECT_EQ(refused.status, 400) << target;
    EXPECT_EQ(refused.body, error_body("Mouser API: TooManyRequests")) << target;
  }
  const Json health = body_of(get("/health?live=true"));
  EXPECT_EQ(health["api_error"], "Mouser API: TooManyRequests");
  EXPECT_EQ(mouser.request_count(), 1U);
  EXPECT_EQ(webhook.request_count(), 1U);
  EXPECT_EQ(health["quota"]["searches"], 1);
  EXPECT_EQ(body_of(get("/health"))["upstream"]["refused_today"], 3);
}

TEST_F(ServiceTest, CountsQuotaMessagesOfErrorStatusesWithoutClosingTheDay) {
  start(ApiKey::set, {{"ORBAL_ALERT_WEBHOOK", webhook.url()}});
  mouser.respond([answer = mouser_fixture("mouser-quota-exhausted.json")](const http::Request&) {
    return json_reply(429, answer);
  });
  const auto part = get("/part?partNumber=X1");
  EXPECT_EQ(part.body, error_body("Mouser API HTTP 429 — TooManyRequests"));
  EXPECT_EQ(quota()["searches"], 1);
  EXPECT_EQ(webhook.request_count(), 1U);

  // A 429 tells of a short-term limit: the next miss still goes to Mouser.
  const auto search = get("/search?keyword=x");
  EXPECT_EQ(search.body, error_body("Mouser API HTTP 429 — TooManyRequests"));
  EXPECT_EQ(mouser.request_count(), 2U);
  EXPECT_EQ(quota()["searches"], 2);
  EXPECT_EQ(webhook.request_count(), 1U);
}

}  // namespace
}  // namespace quarnel::testing
