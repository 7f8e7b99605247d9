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
  EXPECT_EQ(quota()["searches"], 5);
  EXPECT_EQ(body_of(get("/health"))["cache_size"], 6);
}

TEST_F(ServiceTest, RecordsAQuotaAnswerTwiceAndAlertsOnce) {
  start(ApiKey::set, {{"ORBAL_ALERT_WEBHOOK", webhook.url() + "/hook"}});
  mouser.respond([answer = mouser_fixture("mouser-quota-exhausted.json")](const http::Request&) {
    return json_reply(200, answer);
  });
  const auto reply = get("/search?keyword=resistor");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, error_body("Mouser API: TooManyRequests"));
  // Once inside the Mouser client, once by the search route.
  EXPECT_EQ(quota()["searches"], 2);
  EXPECT_EQ(quota()["alerted"], true);
  ASSERT_EQ(webhook.request_count(), 1U);
  const auto alert = webhook.requests()[0];
  EXPECT_EQ(alert.method, "POST");
  EXPECT_EQ(alert.target, "/hook");
  const Json text = json::parse(alert.body).value_or(Json());
  ASSERT_TRUE(text.contains("text")) << alert.body;
  EXPECT_NE(text["text"].get<std::string>().find("Usage today: "), std::string::npos);

  EXPECT_EQ(get("/search?keyword=resistor").status, 400);
  EXPECT_EQ(mouser.request_count(), 2U);
  EXPECT_EQ(quota()["searches"], 4);
  EXPECT_EQ(webhook.request_count(), 1U);
  EXPECT_EQ(body_of(get("/health"))["quota"]["searches"], 4);
}

TEST_F(ServiceTest, ChecksOnlySearchFailuresOfHttpErrorAnswersForQuota) {
  start(ApiKey::set, {{"ORBAL_ALERT_WEBHOOK", webhook.url()}});
  mouser.respond([answer = mouser_fixture("mouser-quota-exhausted.json")](const http::Request&) {
    return json_reply(429, answer);
  });
  const auto part = get("/part?partNumber=X1");
  EXPECT_EQ(part.body, error_body("Mouser API HTTP 429 — TooManyRequests"));
  EXPECT_EQ(quota()["searches"], 0);
  EXPECT_EQ(webhook.request_count(), 0U);

  const auto search = get("/search?keyword=x");
  EXPECT_EQ(search.body, error_body("Mouser API HTTP 429 — TooManyRequests"));
  EXPECT_EQ(quota()["searches"], 1);
  EXPECT_EQ(webhook.request_count(), 1U);
}

}  // namespace
}  // namespace quarnel::testing
