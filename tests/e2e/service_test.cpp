// `quarnel serve` end to end: start-up, the routing table, CORS replies and the action protocol.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "service_fixture.hpp"

namespace quarnel::testing {
namespace {

const std::string cors_headers[][2] = {
    {"Content-Type", "application/json"},
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Methods", "GET,POST,OPTIONS"},
    {"Access-Control-Allow-Headers", "Content-Type"},
};

// The four JSON reply headers, in their order, among those the server adds.
void expect_cors_headers(const RawReply& reply) {
  std::size_t next = 0;
  for (const auto& [name, value] : reply.headers) {
    if (next < 4 && name == cors_headers[next][0]) {
      EXPECT_EQ(value, cors_headers[next][1]) << name;
      ++next;
    }
  }
  EXPECT_EQ(next, 4U) << "CORS headers missing or out of order";
}

TEST_F(ServiceTest, PrintsItsStartUpLinesAndNothingPerRequest) {
  start();
  const std::string lines = "OK: quarnel backend listening on port " + std::to_string(port) +
                            "\n"
                            "  GET  /health  — health check + live API ping\n"
                            "  GET  /search?keyword=...  — keyword/MPN search\n"
                            "  GET  /part?partNumber=...  — part lookup\n"
                            "  POST /  — action-based API\n"
                            "  POST /mcp  — MCP server for AI assistants\n";
  EXPECT_EQ(service->out(), lines);
  EXPECT_EQ(service->err(), "");
  get("/search?keyword=resistor");
  get("/nowhere");
  post("/", "{");
  EXPECT_EQ(service->out(), lines);
  EXPECT_EQ(service->err(), "");
}

TEST_F(ServiceTest, WarnsWithoutAKeyAndStillServes) {
  start(ApiKey::unset);
  EXPECT_EQ(service->err(),
            "WARN: MOUSER_API_KEY is not set — service will return errors for live queries.\n");
  const auto reply = get("/search?keyword=resistor");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, error_body("MOUSER_API_KEY is not set"));
  EXPECT_EQ(mouser.request_count(), 0U);
}

TEST_F(ServiceTest, FailsToBindATakenPort) {
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = 0;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string taken = std::to_string(ntohs(address.sin_port));

  const auto result = run_quarnel({"serve", "--port", taken}, {{"MOUSER_API_KEY", "k"}});
  ::close(holder);
  EXPECT_EQ(result.exit_status, 1);
  const std::string prefix = "ERROR: bind 0.0.0.0:" + taken + ": ";
  EXPECT_TRUE(result.err.starts_with(prefix)) << result.err;
  EXPECT_GT(result.err.size(), prefix.size() + 1) << "no reason given";
  EXPECT_EQ(result.out, "");
}

TEST_F(ServiceTest, AnswersOptionsWith204AndNoBody) {
  start();
  for (const std::string target : {"/", "/search?keyword=x", "/anything/else/"}) {
    const auto reply =
        exchange(port, {"OPTIONS", target, {{"Host", "127.0.0.1"}, {"Connection", "close"}}, ""});
    EXPECT_EQ(reply.status, 204) << target;
    expect_cors_headers(reply);
    EXPECT_EQ(reply.body, "") << target;
  }
  EXPECT_EQ(mouser.request_count(), 0U);
}

TEST_F(ServiceTest, AnswersUnknownEndpointsWith404) {
  start();
  const struct {
    std::string method;
    std::string target;
    std::string accept;
    std::string text;
  } cases[] = {
      {"GET", "/", "", "unknown endpoint: GET /"},
      {"GET", "/", "application/json", "unknown endpoint: GET /"},
      {"GET", "/?a=b", "*/*", "unknown endpoint: GET /"},
      {"GET", "/Search?keyword=x", "", "unknown endpoint: GET /Search"},
      {"GET", "/nope//?a=/", "", "unknown endpoint: GET /nope"},
      {"GET", "/se%61rch", "", "unknown endpoint: GET /se%61rch"},
      {"POST", "/search", "", "unknown endpoint: POST /search"},
      {"POST", "/health/", "", "unknown endpoint: POST /health"},
      {"DELETE", "/part", "", "unknown endpoint: DELETE /part"},
      {"PUT", "//", "", "unknown endpoint: PUT /"},
      {"BREW", "/pot", "", "unknown endpoint: BREW /pot"},
  };
  for (const auto& row : cases) {
    RawRequest request{row.method, row.target, {{"Host", "127.0.0.1"}}, ""};
    if (!row.accept.empty()) {
      request.headers.emplace_back("Accept", row.accept);
    }
    if (row.method == "POST") {
      request.body = R"({"action":"health"})";
    }
    const auto reply = exchange(port, request);
    EXPECT_EQ(reply.status, 404) << row.method << " " << row.target;
    EXPECT_EQ(reply.body, error_body(row.text));
    expect_cors_headers(reply);
  }

  const auto head = exchange(
      port, {"HEAD", "/search?keyword=x", {{"Host", "127.0.0.1"}, {"Connection", "close"}}, ""});
  EXPECT_EQ(head.status, 404);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(mouser.request_count(), 0U);
}

TEST_F(ServiceTest, ServesTheLandingPageToBrowsers) {
  start();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  for (const std::string target : {"/", "/?utm=1", "//"}) {
    const auto reply = get(target, {{"Accept", "application/xhtml+xml, text/html;q=0.9, */*"}});
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_FALSE(reply.has_header("Access-Control-Allow-Origin"));
    EXPECT_NE(reply.body.find("curl 'http://" + host + "/search?keyword=STM32F103"),
              std::string::npos);
    EXPECT_NE(reply.body.find(R"(<span class="status ok">)"), std::string::npos);
  }

  // A second Accept header naming text/html is enough.
  const auto second = get("/", {{"Accept", "application/json"}, {"accept", "text/html"}});
  EXPECT_EQ(second.status, 200);

  const auto proxied = get("/", {{"Accept", "text/html"},
                                 {"X-Forwarded-Proto", "https"},
                                 {"X-Forwarded-Host", "parts.example.com"}});
  EXPECT_NE(proxied.body.find("curl -X POST 'https://parts.example.com' \\"), std::string::npos);

  const auto no_host = exchange(port, {"GET", "/", {{"Accept", "text/html"}}, ""});
  EXPECT_NE(no_host.body.find("curl 'http://localhost:" + std::to_string(port) + "/health'"),
            std::string::npos);
  EXPECT_EQ(mouser.request_count(), 0U);
}

TEST_F(ServiceTest, LandingPageShowsAMissingKey) {
  start(ApiKey::unset);
  const auto reply = get("/", {{"Accept", "text/html"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find(R"(<span class="status err">Error — MOUSER_API_KEY not set</span>)"),
            std::string::npos);
}

TEST_F(ServiceTest, SearchesWithTheQueryMembers) {
  start();
  const auto reply = get("/search?keyword=STM32F103&limit=5");
  EXPECT_EQ(reply.status, 200);
  expect_cors_headers(reply);
  EXPECT_TRUE(reply.body.starts_with(R"({"components":[{"attributes":[)")) << reply.body;
  EXPECT_EQ(reply.body, json::compact(body_of(reply)));
  EXPECT_EQ(body_of(reply)["count"], 187);
  EXPECT_EQ(body_of(reply)["components"].size(), 3U);
  EXPECT_FALSE(body_of(reply).contains("exact_match"));
  ASSERT_EQ(mouser.request_count(), 1U);
  EXPECT_EQ(mouser.requests()[0].target, "/search/keyword?apiKey=test-key");

  // The reading of each query member has its own tables (tests/service/query_test.cpp); these
  // rows prove that what is read reaches Mouser.
  const struct {
    std::string query;
    std::string keyword;
    unsigned records;
    std::string options;
  } cases[] = {
      {"keyword=q1&inStockOnly=true&limit=3", "q1", 3, "InStock"},
      {"keyword=q2&limit=200", "q2", 50, ""},
      {"keyword=caf%C3%A9+x", "café x", 10, ""},
  };
  for (const auto& row : cases) {
    const auto before = mouser.request_count();
    const auto answer = get("/search/?" + row.query);
    EXPECT_EQ(answer.status, 200) << row.query;
    EXPECT_EQ(mouser.request_count(), before + 1) << row.query;
    const Json sent = last_mouser_request();
    EXPECT_EQ(sent["keyword"], row.keyword) << row.query;
    EXPECT_EQ(sent["records"], row.records) << row.query;
    EXPECT_EQ(sent["searchOptions"], row.options) << row.query;
    EXPECT_EQ(body_of(answer)["query"], row.keyword) << row.query;
  }
}

TEST_F(ServiceTest, ReportsFailedOperationsAs400) {
  start();
  EXPECT_EQ(get("/search").body, error_body("keyword is required"));
  EXPECT_EQ(get("/search?keyword=+").status, 400);
  EXPECT_EQ(get("/part?partNumber=").body, error_body("partNumber is required"));
  EXPECT_EQ(mouser.request_count(), 0U);

  mouser.respond([](const http::Request&) { return json_reply(403, "<html>denied</html>"); });
  for (int i = 0; i < 2; ++i) {
    const auto reply = get("/search?keyword=resistor");
    EXPECT_EQ(reply.status, 400);
    expect_cors_headers(reply);
    EXPECT_EQ(reply.body, error_body("Mouser API HTTP 403"));
  }
  // Failures are never cached.
  EXPECT_EQ(mouser.request_count(), 2U);
  EXPECT_EQ(get("/part?partNumber=X1").body, error_body("Mouser API HTTP 403"));
}

TEST_F(ServiceTest, LooksUpParts) {
  start();
  const auto reply = get("/part?partNumber=tlv9062idr");
  EXPECT_EQ(reply.status, 200);
  const Json body = body_of(reply);
  EXPECT_EQ(body["exact_match"], true);
  EXPECT_EQ(body["count"], 1);
  EXPECT_EQ(body["query"], "tlv9062idr");
  EXPECT_EQ(body["components"][0]["mouser_pn"], "595-TLV9062IDR");
  EXPECT_EQ(last_mouser_request()["records"], 5);
  // A part lookup is a Mouser call like any other, counted once.
  EXPECT_EQ(quota()["searches"], 1);
}

TEST_F(ServiceTest, RejectsBadActionBodies) {
  start();
  const struct {
    std::string body;
    std::string text;
  } cases[] = {
      {"", "invalid JSON"},
      {"  \n", "invalid JSON"},
      {"{", "invalid JSON"},
      {R"({"action":"health"} x)", "invalid JSON"},
      {"'health'", "invalid JSON"},
      {"\xff\xfe{}", "read body"},
      {R"({"action":"caf)"
       "\xc3"
       R"("})",
       "read body"},
      {"[]", "unknown action: ''. Try: search, part, health, bom"},
      {"{}", "unknown action: ''. Try: search, part, health, bom"},
      {R"({"action":5})", "unknown action: ''. Try: search, part, health, bom"},
      {R"("search")", "unknown action: ''. Try: search, part, health, bom"},
      {R"({"action":"Search"})", "unknown action: 'Search'. Try: search, part, health, bom"},
      {R"({"action":"search "})", "unknown action: 'search '. Try: search, part, health, bom"},
  };
  for (const auto& row : cases) {
    const auto reply = post("/", row.body);
    EXPECT_EQ(reply.status, 400) << row.body;
    EXPECT_EQ(reply.body, error_body(row.text)) << row.body;
    expect_cors_headers(reply);
  }
  EXPECT_EQ(mouser.request_count(), 0U);
}

// Bodies nested a hundred times deeper than any document the service reads, arrays and objects:
// refused with 400 before they are built, and the process goes on serving.
TEST_F(ServiceTest, DeeplyNestedJsonIs400AndTheServiceGoesOn) {
  start();
  const std::size_t levels = 100'000;
  std::string objects;
  for (std::size_t i = 0; i < levels; ++i) {
    objects += R"({"a":)";
  }
  objects += "1" + std::string(levels, '}');
  for (const std::string& body : {std::string(levels, '[') + std::string(levels, ']'), objects,
                                  R"({"action":"search","keyword":)" + objects + "}"}) {
    const auto reply = post("/", body);
    EXPECT_EQ(reply.status, 400) << body.substr(0, 40);
    EXPECT_EQ(reply.body, error_body("invalid JSON")) << body.substr(0, 40);
  }
  EXPECT_EQ(get("/health").status, 200);
  EXPECT_EQ(post("/", R"({"action":"health"})").status, 200);
  EXPECT_EQ(mouser.request_count(), 0U);
  EXPECT_EQ(service->err(), "");
}

TEST_F(ServiceTest, RunsActions) {
  start();
  const struct {
    std::string body;
    std::string keyword;
    unsigned records;
    std::string options;
  } searches[] = {
      // The reading of the limit has its own table (tests/service/query_test.cpp).
      {R"({"action":"search","keyword":"a1","limit":7,"inStockOnly":true})", "a1", 7, "InStock"},
      {R"({"action":"search","keyword":"a2","limit":"5","inStockOnly":"true"})", "a2", 10, ""},
      {R"({"limit":2,"keyword":"a3","action":"search","extra":[1]})", "a3", 2, ""},
  };
  for (const auto& row : searches) {
    const auto reply = post("/", row.body);
    EXPECT_EQ(reply.status, 200) << row.body;
    EXPECT_TRUE(reply.body.starts_with(R"({"components":[)")) << row.body;
    const Json sent = last_mouser_request();
    EXPECT_EQ(sent["keyword"], row.keyword) << row.body;
    EXPECT_EQ(sent["records"], row.records) << row.body;
    EXPECT_EQ(sent["searchOptions"], row.options) << row.body;
  }

  EXPECT_EQ(post("/", R"({"action":"search","keyword":5})").body,
            error_body("keyword is required"));
  const auto part = post("/", R"({"action":"part","partNumber":"595-TLV9062IDR"})");
  EXPECT_EQ(part.status, 200);
  EXPECT_EQ(body_of(part)["exact_match"], true);
  EXPECT_EQ(post("/", R"({"action":"part"})").body, error_body("partNumber is required"));
  // The same question by GET is answered from the cache the action filled.
  const auto count = mouser.request_count();
  EXPECT_EQ(get("/part?partNumber=595-TLV9062IDR").body, part.body);
  EXPECT_EQ(mouser.request_count(), count);
}

}  // namespace
}  // namespace quarnel::testing
