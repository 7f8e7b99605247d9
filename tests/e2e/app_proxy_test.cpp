// `quarnel app`: the search, part and BOM proxies and what they leave in /state.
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

TEST_F(AppProxyTest, BadBomRequestsNeverReachTheBackend) {
  start();
  backend.clear_requests();
  const std::string lines =
      R"("lines":[{"line":2,"part_number":"595-NE555P","quantity":1,"references":"U1"}])";
  struct Case {
    std::string body;
    std::string error;  // exact, or the prefix when it ends with ": "
  };
  const std::vector<Case> cases = {
      {"", "lines is required"},
      {"[]", "lines is required"},
      {R"({"boards":2})", "lines is required"},
      {R"({"lines":[]})", "lines is required"},
      {R"({"lines":{"0":{}}})", "lines is required"},
      {R"({"lines":"595-NE555P"})", "lines is required"},
      {"{" + lines + R"(,"boards":0})", "boards must be a whole number from 1 to 4294967295"},
      {"{" + lines + R"(,"boards":-3})", "boards must be a whole number from 1 to 4294967295"},
      {"{" + lines + R"(,"boards":2.5})", "boards must be a whole number from 1 to 4294967295"},
      {"{" + lines + R"(,"boards":"10"})", "boards must be a whole number from 1 to 4294967295"},
      {"{" + lines + R"(,"boards":null})", "boards must be a whole number from 1 to 4294967295"},
      {"{" + lines + R"(,"boards":4294967296})",
       "boards must be a whole number from 1 to 4294967295"},
      {R"({"lines":[)", "parse JSON: "},
      {"\xff\xfe", "read body: "},
  };
  for (const auto& c : cases) {
    const auto reply = post("/bom", c.body);
    EXPECT_EQ(reply.status, 400) << c.body;
    expect_json_headers(reply);
    const auto error = body_of(reply)["error"].get<std::string>();
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(error.starts_with(c.error)) << error;
    } else {
      EXPECT_EQ(error, c.error) << c.body;
    }
  }
  EXPECT_EQ(backend.request_count(), 0U);
}

TEST_F(AppProxyTest, BomForwardsTheLinesAsWrittenAndPassesTheAnswerOn) {
  const std::string priced =
      R"({"boards":10,"lines":[{"line":2,"part_number":"595-NE555P","unit_price":0.24}],)"
      R"("lines_priced":1,"lines_skipped":1,"lines_unpriced":0,"mouser_calls":1,)"
      R"("totals":[{"amount":2.4,"currency":"USD","lines":1}]})";
  answer_with({
      {200, priced},
      {400, R"({"error":"a BOM has at most 500 lines; this one has 501"})"},
      {200, R"({"lines":[],"totals":[]})"},
      {200, R"({"lines":[],"totals":[]})"},
  });
  start();
  backend.clear_requests();

  // The lines reach the backend untouched, whatever members the page gave them.
  const std::string lines =
      R"([{"line":2,"part_number":"595-NE555P","quantity":1,"references":"U1"},)"
      R"({"dnp":true,"line":5,"part_number":"RC0603JR-070RL","quantity":1,"references":"R3"},)"
      R"({"error":"quantity 'abc' is not a positive whole number","line":7,"part_number":"NE555P",)"
      R"("references":"U9"}])";
  auto reply = post("/bom", R"({"boards":10,"lines":)" + lines + "}");
  EXPECT_EQ(reply.status, 200);
  expect_json_headers(reply);
  EXPECT_EQ(reply.body, json::compact(*json::parse(priced)));

  // A backend error is a 502 with its text, as for a search.
  reply = post("/bom", R"({"lines":[{"part_number":"x","quantity":1}]})");
  EXPECT_EQ(reply.status, 502);
  EXPECT_EQ(reply.body, R"({"error":"a BOM has at most 500 lines; this one has 501"})");

  // No boards is one board; the most the backend takes passes.
  reply = post("/bom", R"({"lines":[{"part_number":"y","quantity":3}],"extra":true})");
  EXPECT_EQ(reply.status, 200);
  reply = post("/bom", R"({"lines":[{}],"boards":4294967295})");
  EXPECT_EQ(reply.status, 200);

  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 4U);
  EXPECT_EQ(requests[0].target, "/");
  EXPECT_EQ(requests[0].body, R"({"action":"bom","boards":10,"lines":)" + lines + "}");
  EXPECT_EQ(requests[2].body,
            R"({"action":"bom","boards":1,"lines":[{"part_number":"y","quantity":3}]})");
  EXPECT_EQ(requests[3].body, R"({"action":"bom","boards":4294967295,"lines":[{}]})");
  EXPECT_EQ(state()["last_query"], nullptr) << "pricing a BOM is not a search";
}

}  // namespace
}  // namespace quarnel::testing
