// /mcp driven in-process: the transport's rules (origin, protocol version, methods, statuses)
// and tool calls answered by the service's own operations, cache included.
#include "service/mcp_route.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "service/routing.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"
#include "support/task_queue.hpp"

namespace quarnel::service {
namespace {

using testing::FakeServer;
using testing::json_reply;

TEST(McpOrigin, LoopbackAndListedOriginsPassOthersDoNot) {
  struct Case {
    std::string origin;
    std::string allowed;
    bool passes;
  };
  const Case cases[] = {
      {"http://localhost", "", true},
      {"http://localhost:6274", "", true},
      {"https://LOCALHOST:8443", "", true},
      {"http://127.0.0.1:3000", "", true},
      {"http://127.1.2.3", "", true},
      {"http://[::1]:8080", "", true},
      {"http://[::1]", "", true},
      {"null", "", false},
      {"", "", false},
      {"http://localhost.evil.example", "", false},
      {"http://localhost:80@evil.example", "", false},
      {"http://127.0.0.1.evil.example", "", false},
      {"http://127.0.0.256", "", false},
      {"http://127.0.0", "", false},
      {"http://[::2]", "", false},
      {"file://localhost", "", false},
      {"http://10.0.0.5:8775", "", false},
      {"https://parts.team.example", "", false},
      {"https://parts.team.example", "https://parts.team.example", true},
      {"https://parts.team.example", " https://x.example , https://parts.team.example/ ", true},
      {"https://Parts.Team.Example", "https://parts.team.example", true},
      {"http://parts.team.example", "https://parts.team.example", false},
      {"https://parts.team.example:444", "https://parts.team.example", false},
      {"https://parts.team.example", ",,", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(origin_allowed(c.origin, c.allowed), c.passes) << c.origin << " with " << c.allowed;
  }
}

class McpRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUARNEL_MOUSER_BASE_URL", (mouser.url() + "/api/v2").c_str(), 1);
    ::setenv("QUARNEL_MCP_ALLOWED_ORIGINS", "https://parts.team.example", 1);
    state.api_key = "KEY";
  }
  void TearDown() override { ::unsetenv("QUARNEL_MCP_ALLOWED_ORIGINS"); }

  http::Reply send(std::string method, std::string body, std::vector<http::Header> headers = {},
                   std::string target = "/mcp") {
    return testing::reply_of(
        loop,
        [this](const http::Request& request, const http::Respond& respond) {
          handle_request(state, request, respond);
        },
        http::Request{std::move(method), std::move(target), std::move(headers), std::move(body)});
  }

  static std::string header(const http::Reply& reply, const std::string& name) {
    for (const auto& h : reply.headers) {
      if (h.name == name) {
        return h.value;
      }
    }
    return "(none)";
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

constexpr const char* ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

TEST_F(McpRouteTest, TransportRulesGiveTheirStatuses) {
  struct Case {
    const char* name;
    std::string method;
    std::string body;
    std::vector<http::Header> headers;
    unsigned status;
    std::string body_start;
  };
  const Case cases[] = {
      {"request", "POST", ping, {}, 200, R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {"notification",
       "POST",
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
       {},
       202,
       ""},
      {"client's response", "POST", R"({"jsonrpc":"2.0","id":3,"result":{}})", {}, 202, ""},
      {"unreadable", "POST", "{", {}, 400, R"({"error":{"code":-32700,)"},
      {"unknown method is still an answer",
       "POST",
       R"({"jsonrpc":"2.0","id":2,"method":"prompts/list"})",
       {},
       200,
       R"({"error":{"code":-32601,"message":"Method not found: prompts/list"},"id":2,)"},
      {"foreign origin",
       "POST",
       ping,
       {{"Origin", "http://evil.example"}},
       403,
       R"({"error":{"code":-32000,"message":"Forbidden: origin http://evil.example may not use )"},
      {"foreign origin, even for GET",
       "GET",
       "",
       {{"Origin", "http://evil.example"}},
       403,
       R"({"error":{"code":-32000,)"},
      {"listed origin",
       "POST",
       ping,
       {{"Origin", "https://parts.team.example"}},
       200,
       R"({"id":1,)"},
      {"old version", "POST", ping, {{"MCP-Protocol-Version", "2025-06-18"}}, 200, R"({"id":1,)"},
      {"unsupported version",
       "POST",
       ping,
       {{"mcp-protocol-version", "2025-03-26"}},
       400,
       R"({"error":{"code":-32000,"message":"Bad Request: unsupported MCP-Protocol-Version )"
       R"('2025-03-26'; this server speaks 2025-11-25 and 2025-06-18"},"id":null,)"},
      {"event stream",
       "GET",
       "",
       {{"Accept", "text/event-stream"}},
       405,
       R"({"error":{"code":-32000,"message":"Method Not Allowed: )"},
      {"session end", "DELETE", "", {}, 405, R"({"error":)"},
      {"pre-flight", "OPTIONS", "", {{"Origin", "http://localhost:6274"}}, 204, ""},
  };
  for (const auto& c : cases) {
    const auto reply = send(c.method, c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_TRUE(reply.body.starts_with(c.body_start)) << c.name << ": " << reply.body;
    EXPECT_EQ(header(reply, "Content-Type"), c.body_start.empty() ? "(none)" : "application/json")
        << c.name;
  }
}

TEST_F(McpRouteTest, AnAllowedOriginGetsItsOwnCorsHeadersAndNoWildcard) {
  const auto preflight = send("OPTIONS", "", {{"Origin", "http://localhost:6274"}});
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Origin"), "http://localhost:6274");
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Methods"), "POST, OPTIONS");
  EXPECT_NE(header(preflight, "Access-Control-Allow-Headers").find("MCP-Protocol-Version"),
            std::string::npos);
  const auto answer = send("POST", ping, {{"Origin", "https://parts.team.example"}});
  EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), "https://parts.team.example");
  EXPECT_EQ(header(answer, "Vary"), "Origin");
  EXPECT_EQ(header(send("POST", ping), "Access-Control-Allow-Origin"), "(none)");
  EXPECT_EQ(header(send("GET", ""), "Allow"), "POST, OPTIONS");
}

TEST_F(McpRouteTest, NoMcpRequestIsAnsweredBeforeTheLoop) {
  for (const char* method : {"OPTIONS", "POST", "GET"}) {
    for (const char* target : {"/mcp", "/mcp/", "/mcp?x=1"}) {
      http::Request request{method, target, {{"Origin", "http://evil.example"}}, ping};
      EXPECT_FALSE(quick_reply(state, request).has_value()) << method << " " << target;
    }
  }
  // Other paths still get their pre-flight answer at once.
  EXPECT_TRUE(quick_reply(state, http::Request{"OPTIONS", "/search", {}, ""}).has_value());
}

TEST_F(McpRouteTest, ToolCallsUseTheServicesOperationsAndCache) {
  const std::string call =
      R"({"jsonrpc":"2.0","id":"s","method":"tools/call","params":{"name":"search_parts",)"
      R"("arguments":{"keyword":"TLV9062","limit":3}}})";
  const auto first = send("POST", call);
  ASSERT_EQ(first.status, 200U) << first.body;
  const Json answer = Json::parse(first.body);
  EXPECT_EQ(answer["result"]["structuredContent"]["count"], 187);
  EXPECT_EQ(answer["result"]["structuredContent"]["components"].size(), 3U);

  const auto again = send("POST", call);
  EXPECT_EQ(again.body, first.body);
  // The same search through the action protocol is the cached answer too.
  const auto action = send("POST", R"({"action":"search","keyword":"TLV9062","limit":3})", {}, "/");
  EXPECT_EQ(Json::parse(action.body), answer["result"]["structuredContent"]);
  EXPECT_EQ(mouser.request_count(), 1U);

  const auto health = send("POST", R"({"jsonrpc":"2.0","id":2,"method":"tools/call",)"
                                   R"("params":{"name":"service_health"}})");
  const Json report = Json::parse(health.body)["result"]["structuredContent"];
  EXPECT_EQ(report["cache_size"], 1);
  EXPECT_EQ(report["quota"]["searches"], 1);
}

TEST_F(McpRouteTest, WithoutAKeyTheCallFailsAndTheHealthReportSaysWhy) {
  state.api_key.clear();
  const auto search = send("POST", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)"
                                   R"({"name":"get_part","arguments":{"part_number":"X"}}})");
  EXPECT_EQ(Json::parse(search.body)["result"],
            (Json{{"content", {{{"type", "text"}, {"text", "MOUSER_API_KEY is not set"}}}},
                  {"isError", true}}));
  const auto health = send("POST", R"({"jsonrpc":"2.0","id":2,"method":"tools/call",)"
                                   R"("params":{"name":"service_health"}})");
  const Json result = Json::parse(health.body)["result"];
  EXPECT_FALSE(result.contains("isError"));
  EXPECT_EQ(result["structuredContent"]["ok"], false);
  EXPECT_EQ(result["structuredContent"]["error"], "MOUSER_API_KEY not set");
  EXPECT_EQ(mouser.request_count(), 0U);
}

}  // namespace
}  // namespace quarnel::service
