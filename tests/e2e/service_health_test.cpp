// `quarnel serve` end to end: the health report, with and without a key and a live test.
#include <set>

#include "quarnel/build_config.hpp"
#include "service_fixture.hpp"

namespace quarnel::testing {
namespace {

std::set<std::string> members(const Json& object) {
  std::set<std::string> names;
  for (const auto& [name, value] : object.items()) {
    names.insert(name);
  }
  return names;
}

const std::set<std::string> always = {
    "access", "cache_max", "cache_size", "cache_ttl_ms", "ok", "orbal_alert_configured",
    "quota",  "store",     "upstream",   "version"};

std::set<std::string> with(std::set<std::string> names, std::initializer_list<std::string> more) {
  names.insert(more);
  return names;
}

TEST_F(ServiceTest, ReportsHealthWithAKey) {
  start();
  for (const std::string target : {"/health", "/health/", "/health?live=1", "/health?live=TRUE"}) {
    const auto reply = get(target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
    const Json body = body_of(reply);
    EXPECT_EQ(reply.body, json::compact(body));
    EXPECT_EQ(members(body), always) << reply.body;
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["version"], std::string(build::version));
    EXPECT_EQ(body["cache_max"], 200);
    EXPECT_EQ(body["cache_ttl_ms"], 600000);
    EXPECT_EQ(body["cache_size"], 0);
    EXPECT_EQ(body["orbal_alert_configured"], false);
    EXPECT_EQ(members(body["quota"]),
              (std::set<std::string>{"alerted", "date_ct", "first_quota_hit_ts", "results_returned",
                                     "searches"}));
    EXPECT_EQ(body["quota"]["date_ct"].get<std::string>().size(), 10U);
    EXPECT_EQ(body["upstream"], Json::parse(R"({"calls_last_minute":0,"clients_limited_today":0,)"
                                            R"("daily_limit":1000,"in_flight":0,)"
                                            R"("rate_per_minute":30,"refused_today":0,)"
                                            R"("waiting":0})"));
    EXPECT_EQ(body["access"], "open");
    EXPECT_EQ(body["store"], nullptr);  // the tests' default: no store
  }
  const auto action = post("/", R"({"action":"health","live":true})");
  EXPECT_EQ(action.status, 200);
  EXPECT_EQ(members(body_of(action)), always);
  EXPECT_EQ(mouser.request_count(), 0U);
}

TEST_F(ServiceTest, ReportsHealthWithoutAKey) {
  start(ApiKey::unset, {{"ORBAL_ALERT_WEBHOOK", ""}});
  for (const auto& reply : {get("/health?live=true"), post("/", R"({"action":"health"})")}) {
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    const Json body = body_of(reply);
    EXPECT_EQ(members(body), with(always, {"error"})) << reply.body;
    EXPECT_EQ(body["ok"], false);
    EXPECT_EQ(body["error"], "MOUSER_API_KEY not set");
    EXPECT_EQ(body["orbal_alert_configured"], false);
  }
  EXPECT_EQ(mouser.request_count(), 0U);
}

TEST_F(ServiceTest, RunsTheLiveTestOnRequest) {
  start(ApiKey::set, {{"ORBAL_ALERT_WEBHOOK", webhook.url()}});
  const auto reply = get("/health?live=true");
  EXPECT_EQ(reply.status, 200);
  const Json body = body_of(reply);
  EXPECT_EQ(members(body), with(always, {"api_reachable", "test_results"})) << reply.body;
  EXPECT_EQ(body["api_reachable"], true);
  EXPECT_EQ(body["test_results"], 187);
  EXPECT_EQ(body["orbal_alert_configured"], true);
  ASSERT_EQ(mouser.request_count(), 1U);
  EXPECT_EQ(last_mouser_request()["keyword"], "resistor");
  EXPECT_EQ(last_mouser_request()["records"], 1);
  // The live test bypasses the cache; like every Mouser call it is counted and paced. The
  // figures are those from before the report's own test.
  const Json again = body_of(get("/health?live=true"));
  EXPECT_EQ(again["cache_size"], 0);
  EXPECT_EQ(again["upstream"]["calls_last_minute"], 1);
  EXPECT_EQ(body_of(get("/health"))["upstream"]["calls_last_minute"], 2);
  EXPECT_EQ(mouser.request_count(), 2U);
  EXPECT_EQ(quota()["searches"], 2);
}

TEST_F(ServiceTest, ReportsAFailedLiveTestWithStatus200) {
  start();
  mouser.respond([](const http::Request&) { return json_reply(500, "upstream broke"); });
  const auto reply = get("/health?live=true");
  EXPECT_EQ(reply.status, 200);
  const Json body = body_of(reply);
  EXPECT_EQ(members(body), with(always, {"api_reachable", "api_error"})) << reply.body;
  EXPECT_EQ(body["ok"], true);
  EXPECT_EQ(body["api_reachable"], false);
  EXPECT_EQ(body["api_error"], "Mouser API HTTP 500");
}

}  // namespace
}  // namespace quarnel::testing
