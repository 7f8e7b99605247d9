// `quarnel app`: the search and part proxies and what they leave in /state.
#include "app_fixture.hpp"
#include "mouser/records.hpp"

namespace quarnel::testing {
namespace {

// A backend answer that reads as a SearchResult.
Json search_result(const std::string& query, const std::string& part) {
  mouser::Component component;
  component.mouser_pn = "511-" + part;
  component.mpn = part;
  component.manufacturer = "STMicroelectronics";
  component.stock = 1234;
  component.price_tiers = {{1, "$5.12"}, {10, "$4.61"}};
  mouser::SearchResult result;
  result.components = {component};
  result.count = 187;
  result.query = query;
  return mouser::to_json(result);
}

class AppProxyTest : public AppTest {
 protected:
  // The backend answers every POST with the next of these bodies.
  void answer_with(std::vector<std::pair<unsigned, std::string>> answers) {
    auto queue =
        std::make_shared<std::vector<std::pair<unsigned, std::string>>>(std::move(answers));
    auto next = std::make_shared<std::size_t>(0);
    backend.respond([queue, next](const http::Request& request) {
      if (request.method != "POST" || *next >= queue->size()) {
        return json_reply(200, "{}");
      }
      const auto& [status, body] = (*queue)[(*next)++];
      return json_reply(status, body);
    });
  }

  Json state() { return body_of(get("/state")); }
};

TEST_F(AppProxyTest, SearchLimitDefaultsToTwenty) {
  start();
  struct Case {
    std::string limit_member;  // as written in the request body, or empty for none
    Json sent;
  };
  const std::vector<Case> cases = {
      {"", 20},
      {R"(,"limit":-5)", 20},
      {R"(,"limit":2.5)", 20},
      {R"(,"limit":"10")", 20},
      {R"(,"limit":null)", 20},
      {R"(,"limit":5.0)", 20},
      {R"(,"limit":7)", 7},
      {R"(,"limit":0)", 0},
      {R"(,"limit":500)", 500},
  };
  for (const auto& c : cases) {
    backend.clear_requests();
    const auto reply = post("/search", R"({"keyword":"LM317")" + c.limit_member + "}");
    EXPECT_EQ(reply.status, 200) << c.limit_member << reply.body;
    const auto bodies = backend_bodies();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_EQ(bodies[0], Json({{"action", "search"},
                               {"inStockOnly", false},
                               {"keyword", "LM317"},
                               {"limit", c.sent}}))
        << c.limit_member;
  }
}

TEST_F(AppProxyTest, SearchSendsKeywordUntrimmedAndTheStockFilter) {
  start();
  backend.clear_requests();
  post("/search", R"({"keyword":"  LDO 3.3V ","inStockOnly":true,"limit":50})");
  post("/search", R"({"keyword":"x","inStockOnly":"true"})");
  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].target, "/");
  EXPECT_EQ(requests[0].body,
            R"({"action":"search","inStockOnly":true,"keyword":"  LDO 3.3V ","limit":50})");
  EXPECT_EQ(requests[1].body,
            R"({"action":"search","inStockOnly":false,"keyword":"x","limit":20})");
}

TEST_F(AppProxyTest, BadSearchRequestsNeverReachTheBackend) {
  start();
  backend.clear_requests();
  struct Case {
    std::string body;
    std::string error;  // exact, or the prefix when it ends with ": "
  };
  const std::vector<Case> cases = {
      {"", "keyword is required"},
      {R"({"keyword":"   "})", "keyword is required"},
      {R"({"keyword":"\t\u3000"})", "keyword is required"},
      {R"({"keyword":42})", "keyword is required"},
      {R"(["LM317"])", "keyword is required"},
      {"null", "keyword is required"},
      {R"({"keyword":)", "parse JSON: "},
      {"keyword=LM317", "parse JSON: "},
      {"\xff\xfe", "read body: "},
  };
  for (const auto& c : cases) {
    const auto reply = post("/search", c.body);
    EXPECT_EQ(reply.status, 400) << c.body;
    expect_json_headers(reply);
    const auto error = body_of(reply)["error"].get<std::string>();
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(error.starts_with(c.error)) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
  EXPECT_EQ(backend.request_count(), 0U);
}

TEST_F(AppProxyTest, StateFollowsOnlySearchesTheBackendAnswered) {
  const Json first = search_result("STM32F103RBT6", "STM32F103RBT6");
  const Json second = search_result("LM317", "LM317T");
  answer_with({
      {200, json::compact(first)},
      {400, R"({"error":"Mouser daily quota exhausted","extra":1})"},
      {200, R"({"weird":true})"},
      {200, json::compact(second)},
      {200, R"({"components":[],"count":1,"query":"part"})"},
      {200, json::pretty(second)},
  });
  start();

  auto reply = post("/search", R"({"keyword":"STM32F103RBT6"})");
  EXPECT_EQ(reply.status, 200);
  expect_json_headers(reply);
  EXPECT_EQ(reply.body, json::compact(first));
  EXPECT_EQ(state()["last_query"], "STM32F103RBT6");
  EXPECT_EQ(state()["last_results"], first);

  // A backend error answer: 502 with its text, state untouched.
  reply = post("/search", R"({"keyword":"quota"})");
  EXPECT_EQ(reply.status, 502);
  EXPECT_EQ(reply.body, R"({"error":"Mouser daily quota exhausted"})");
  EXPECT_EQ(state()["last_query"], "STM32F103RBT6");

  // An answer that is not a SearchResult: passed on, the query counts, the results stay.
  reply = post("/search", R"({"keyword":" odd "})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"weird":true})");
  EXPECT_EQ(state()["last_query"], " odd ");
  EXPECT_EQ(state()["last_results"], first);

  reply = post("/search", R"({"keyword":"LM317"})");
  EXPECT_EQ(state()["last_results"], second);

  // A part lookup never changes the state, even with a SearchResult-shaped answer.
  reply = post("/part", R"({"partNumber":"595-NE555P"})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(state()["last_query"], "LM317");
  EXPECT_EQ(state()["last_results"], second);

  // An answer that is not compact is passed on re-written.
  reply = post("/part", R"({"partNumber":"x"})");
  EXPECT_EQ(reply.body, json::compact(second));
}

TEST_F(AppProxyTest, NonJsonBackendAnswerIs502) {
  backend.respond([](const http::Request& request) {
    return request.method == "POST" ? json_reply(200, "<html>proxy error</html>")
                                    : json_reply(200, "{}");
  });
  start();
  const auto reply = post("/search", R"({"keyword":"k"})");
  EXPECT_EQ(reply.status, 502);
  EXPECT_TRUE(body_of(reply)["error"].get<std::string>().starts_with(
      "backend JSON parse failed: Failed to read JSON: "));
  EXPECT_EQ(state()["last_query"], nullptr);
}

TEST_F(AppProxyTest, PartProxy) {
  answer_with({{404, R"({"error":"part not found: NOPE"})"}, {200, R"({"count":0})"}});
  start();
  backend.clear_requests();
  for (const char* body :
       {"", R"({"partNumber":" "})", R"({"partNumber":7})", R"({"keyword":"x"})"}) {
    const auto reply = post("/part", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body, R"({"error":"partNumber is required"})");
  }
  EXPECT_EQ(backend.request_count(), 0U);

  auto reply = post("/part", R"({"partNumber":"NOPE","limit":3})");
  EXPECT_EQ(reply.status, 502);
  EXPECT_EQ(reply.body, R"({"error":"part not found: NOPE"})");
  reply = post("/part", R"({"partNumber":" 595-NE555P "})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"count":0})");
  const auto bodies = backend_bodies();
  ASSERT_EQ(bodies.size(), 2U);
  EXPECT_EQ(bodies[1], Json({{"action", "part"}, {"partNumber", " 595-NE555P "}}));
}

}  // namespace
}  // namespace quarnel::testing
