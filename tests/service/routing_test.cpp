// The service's request handling driven in-process, so the sanitizers (leaks included) see the
// routing, operations, health report and landing page as a test binary that exits normally.
#include "service/routing.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/fake_server.hpp"
#include "support/process.hpp"
#include "support/task_queue.hpp"

namespace quarnel::service {
namespace {

using testing::FakeServer;
using testing::json_reply;

class RoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUARNEL_MOUSER_BASE_URL", (mouser.url() + "/api/v2").c_str(), 1);
    state.api_key = "KEY";
  }

  http::Reply send(std::string method, std::string target, std::string body = {},
                   std::vector<http::Header> headers = {}) {
    return testing::reply_of(
        loop,
        [this](const http::Request& request, const http::Respond& respond) {
          handle_request(state, request, respond);
        },
        http::Request{std::move(method), std::move(target), std::move(headers), std::move(body)});
  }

  testing::TempDir dir;
  FakeServer mouser{[](const http::Request&) {
    return json_reply(200, testing::read_file(std::string(QUARNEL_FIXTURES_DIR) +
                                              "/mouser/mouser-keyword-answer.json"));
  }};
  testing::TaskQueue loop;
  Workers workers{2};
  quota::QuotaTracker tracker{quota::TrackerEnvironment{(dir / "quota.json").string()}};
  ServiceState state{loop, workers, {}, tracker};
};

TEST_F(RoutingTest, EveryRouteAnswersWithItsStatus) {
  struct Case {
    std::string method;
    std::string target;
    std::string body;
    unsigned status;
    std::string body_start;
  };
  const Case cases[] = {
      {"OPTIONS", "/anything", "", 204, "{}"},
      {"GET", "/health", "", 200, R"({"access":"open","cache_max":200,"cache_size":0,)"},
      {"GET", "/search?keyword=STM32&limit=2", "", 200, R"({"components":[{"attributes":[)"},
      {"GET", "/search/?keyword=STM32&limit=2", "", 200, R"({"components":[{)"},
      {"GET", "/part?partNumber=595-TLV9062IDR", "", 200, R"({"components":[{)"},
      {"GET", "/search", "", 400, R"({"error":"keyword is required"})"},
      {"POST", "/", R"({"action":"health"})", 200, R"({"access":"open","cache_max":200,)"},
      {"POST", "/", R"({"action":"search","keyword":"STM32"})", 200, R"({"components":[)"},
      {"POST", "/", "", 400, R"({"error":"invalid JSON"})"},
      {"POST", "/", "\xff", 400, R"({"error":"read body"})"},
      {"POST", "/", "[]", 400, R"({"error":"unknown action: ''. Try: search, part, health, bom"})"},
      {"GET", "/", "", 404, R"({"error":"unknown endpoint: GET /"})"},
      {"BREW", "/pot//", "", 404, R"({"error":"unknown endpoint: BREW /pot"})"},
      {"POST", "/search", "{}", 404, R"({"error":"unknown endpoint: POST /search"})"},
  };
  for (const auto& c : cases) {
    const auto reply = send(c.method, c.target, c.body);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    EXPECT_TRUE(reply.body.starts_with(c.body_start))
        << c.method << " " << c.target << " gave " << reply.body;
  }
}

TEST_F(RoutingTest, LandingPageForBrowsers) {
  const auto reply =
      send("GET", "/?x=1", "", {{"Host", "example.test:8775"}, {"Accept", "text/html"}});
  EXPECT_EQ(reply.status, 200U);
  EXPECT_NE(reply.body.find("curl 'http://example.test:8775/health'"), std::string::npos);
}

TEST_F(RoutingTest, RepeatedSearchIsServedFromTheCacheByteForByte) {
  const auto first = send("GET", "/search?keyword=STM32&limit=3");
  const auto second = send("POST", "/", R"({"action":"search","keyword":"STM32","limit":3})");
  EXPECT_EQ(first.body, second.body);
  EXPECT_EQ(mouser.request_count(), 1U);
}

}  // namespace
}  // namespace quarnel::service
