// `quarnel search`, `part` and `health`, run as the real executable against a fake backend and,
// in direct mode, a fake Mouser API on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quota/tracker.hpp"
#include "raw_peer.hpp"
#include "support/fake_server.hpp"
#include "support/own_network.hpp"
#include "support/process.hpp"

namespace quarnel::testing {
namespace {

const std::string direct_search_warning =
    "WARN: No backend at http://127.0.0.1:8775 and no --api / MOUSER_API set; calling Mouser API "
    "directly.\n";

// A backend answer with 2 components and a Mouser total far above it.
const std::string backend_answer =
    R"({"components":[{"attributes":[],"category":"","datasheet_url":null,"description":"MCU","image_url":null,)"
    R"("lead_time":"","lifecycle":"","manufacturer":"ST","min_order":1,"mouser_pn":"511-A","mpn":"A","mult":1,)"
    R"("popularity":"low","price_tiers":[],"product_url":null,"rohs":"","stock":0,"stock_text":"Unknown",)"
    R"("unit_price":null},{"attributes":[{"name":"Pins","value":"64"}],"category":"","datasheet_url":null,)"
    R"("description":"","image_url":null,"lead_time":"","lifecycle":"","manufacturer":"","min_order":1,)"
    R"("mouser_pn":"","mpn":"B","mult":1,"popularity":"high","price_tiers":[{"price":"$1.00","qty":1}],)"
    R"("product_url":null,"rohs":"","stock":12000,"stock_text":"12,000 In Stock","unit_price":"$1.00"}],)"
    R"("count":1234,"query":"STM32"})";

const std::string mouser_answer =
    read_file(std::string(QUARNEL_FIXTURES_DIR) + "/mouser/mouser-keyword-answer.json");

TEST(OneShotBackend, SearchPostsTheSortedActionBodyAndPrintsPrettyJson) {
  FakeServer backend([](const http::Request&) { return json_reply(200, backend_answer); });
  const auto run = run_quarnel({"search", "STM32F103RBT6", "--api", backend.url()});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "OK: 2 components (query: STM32)\n");  // components, not count
  ASSERT_EQ(backend.request_count(), 1U);
  const auto request = backend.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/");
  EXPECT_EQ(request.body,
            R"({"action":"search","inStockOnly":false,"keyword":"STM32F103RBT6","limit":10})");
  ASSERT_NE(request.header("Content-Type"), nullptr);
  EXPECT_EQ(*request.header("Content-Type"), "application/json");
  // Two-space indentation, sorted members, empty arrays as [], final line feed.
  EXPECT_TRUE(run.out.starts_with("{\n  \"components\": [\n    {\n      \"attributes\": [],\n"))
      << run.out;
  EXPECT_NE(run.out.find("\n      \"unit_price\": null\n    },\n"), std::string::npos);
  EXPECT_NE(run.out.find("          \"name\": \"Pins\",\n          \"value\": \"64\"\n"),
            std::string::npos);
  EXPECT_TRUE(run.out.ends_with("  \"count\": 1234,\n  \"query\": \"STM32\"\n}\n")) << run.out;
}

TEST(OneShotBackend, ValuesReachTheBackendUnchanged) {
  FakeServer backend([](const http::Request&) { return json_reply(200, backend_answer); });
  struct Case {
    std::vector<std::string> args;
    std::string body;
  };
  const Case cases[] = {
      {{"search", " USB-C connector ", "--limit", "0", "--in-stock-only"},
       R"({"action":"search","inStockOnly":true,"keyword":" USB-C connector ","limit":0})"},
      {{"search", "x", "--limit=500"},
       R"({"action":"search","inStockOnly":false,"keyword":"x","limit":500})"},
      {{"part", " 511-STM32F103RBT6 "}, R"({"action":"part","partNumber":" 511-STM32F103RBT6 "})"},
  };
  for (const auto& c : cases) {
    backend.clear_requests();
    auto args = c.args;
    args.insert(args.end(), {"--api", backend.url()});
    const auto run = run_quarnel(args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    ASSERT_EQ(backend.request_count(), 1U);
    EXPECT_EQ(backend.requests().front().body, c.body);
  }
}

TEST(OneShotBackend, ApiFromTheEnvironmentAndTrailingSlashRule) {
  FakeServer backend([](const http::Request&) { return json_reply(200, backend_answer); });
  auto run = run_quarnel({"search", "x"}, {{"MOUSER_API", backend.url() + "/prefix/"}});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  run = run_quarnel({"part", "x", "--api", backend.url() + "/prefix"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  ASSERT_EQ(backend.request_count(), 2U);
  EXPECT_EQ(backend.requests()[0].target, "/prefix/");  // no second slash added
  EXPECT_EQ(backend.requests()[1].target, "/prefix/");
}

TEST(OneShotBackend, FailuresBecomeTheErrorLine) {
  FakeServer backend;
  struct Case {
    unsigned status;
    std::string body;
    std::string error_start;
  };
  const Case cases[] = {
      {400, R"({"error":"keyword is required"})", "ERROR: keyword is required\n"},
      {200, R"({"error":"Mouser API: Invalid unique identifier.","components":[]})",
       "ERROR: Mouser API: Invalid unique identifier.\n"},
      {200, R"({"error":null})", "ERROR: response parse: "},
      {200, R"({"components":[],"count":"3","query":"x"})", "ERROR: response parse: "},
      {200, "<html>down</html>", "ERROR: backend JSON parse failed: Failed to read JSON: "},
      {502, "", "ERROR: backend JSON parse failed: Failed to read JSON: "},
  };
  for (const auto& c : cases) {
    backend.respond([&](const http::Request&) { return json_reply(c.status, c.body); });
    const auto run = run_quarnel({"search", " ", "--api", backend.url()});
    EXPECT_EQ(run.exit_status, 1) << c.body;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.error_start)) << c.body << " gave " << run.err;
  }
}

TEST(OneShotHealth, BackendReportIsPrintedAfterTheOkLine) {
  FakeServer backend([](const http::Request&) {
    return json_reply(200, R"({"version":"0.1.8","ok":false,"cache_max":200})");
  });
  auto run = run_quarnel({"health", "--api", backend.url() + "/"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "OK: backend " + backend.url() +
                         "/ reachable\n{\n  \"cache_max\": 200,\n"
                         "  \"ok\": false,\n  \"version\": \"0.1.8\"\n}\n");
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(backend.request_count(), 1U);
  EXPECT_EQ(backend.requests().front().method, "GET");
  EXPECT_EQ(backend.requests().front().target, "/health");
}

TEST(OneShotHealth, BackendFailures) {
  FakeServer backend;
  const std::string prefix = "ERROR: backend at " + backend.url() + " unreachable: ";
  backend.respond([](const http::Request&) { return json_reply(500, R"({"ok":false})"); });
  auto run = run_quarnel({"health", "--api", backend.url()});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(run.err.starts_with(prefix)) << run.err;
  EXPECT_NE(run.err.find("500"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");

  backend.respond([](const http::Request&) { return json_reply(200, "not json"); });
  run = run_quarnel({"health", "--api", backend.url()});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(run.err.starts_with("ERROR: JSON: Failed to read JSON: ")) << run.err;
}

// Without --api or MOUSER_API the commands probe 127.0.0.1:8775 first, which only a network of
// the test's own keeps free of a backend running on this machine.
class OneShotDirect : public ::testing::Test {
 protected:
  void SetUp() override { QUARNEL_NEEDS_OWN_NETWORK(); }

  EnvList environment(const std::string& key) const {
    return {{"QUARNEL_MOUSER_BASE_URL", mouser.url() + "/api/v2"},
            {"QUARNEL_QUOTA_FILE", (quota_dir / "quota.json").string()},
            {"MOUSER_API_KEY", key}};
  }
  FakeServer mouser{[](const http::Request&) { return json_reply(200, mouser_answer); }};
  TempDir quota_dir;
};

TEST_F(OneShotDirect, SearchWarnsThenCallsMouserWithTheKey) {
  const auto run = run_quarnel({"search", "  STM32  ", "--limit", "3"}, environment("KEY123"));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, direct_search_warning + "OK: 3 components (query: STM32)\n");
  EXPECT_TRUE(run.out.starts_with("{\n  \"components\": [\n")) << run.out;
  EXPECT_NE(run.out.find("\"count\": 187,"), std::string::npos);
  ASSERT_EQ(mouser.request_count(), 1U);
  EXPECT_EQ(mouser.requests().front().target, "/api/v2/search/keyword?apiKey=KEY123");
  // The call counts against the day's quota shared with every other process of the key.
  const auto day = quota::parse_state_file(read_file(quota_dir / "quota.json"));
  ASSERT_TRUE(day.has_value()) << day.error();
  EXPECT_EQ(day->searches, 1U);
  EXPECT_EQ(day->results_returned, 3U);
}

TEST_F(OneShotDirect, EmptyApiVariableMeansNoBackend) {
  const auto run = run_quarnel({"part", "x"}, [&] {
    auto env = environment("KEY123");
    env.emplace_back("MOUSER_API", "");
    return env;
  }());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(run.err.starts_with(direct_search_warning)) << run.err;
  EXPECT_NE(run.out.find("\"exact_match\": false"), std::string::npos) << run.out;
}

TEST_F(OneShotDirect, NoKeyFailsAfterTheWarningAndSendsNothing) {
  const auto run = run_quarnel({"search", "x"}, environment(""));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, direct_search_warning + "ERROR: MOUSER_API_KEY is not set\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(mouser.request_count(), 0U);
}

TEST_F(OneShotDirect, HealthPingsMouser) {
  const auto run = run_quarnel({"health"}, environment("KEY123"));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "OK: Mouser API reachable (test query returned 187 results)\n");
  EXPECT_EQ(run.err,
            "WARN: No backend at http://127.0.0.1:8775 and no --api / MOUSER_API set; pinging "
            "Mouser directly.\n");
  ASSERT_EQ(mouser.request_count(), 1U);
  EXPECT_NE(mouser.requests().front().body.find(R"("keyword":"resistor","records":1)"),
            std::string::npos);
}

TEST_F(OneShotDirect, MouserErrorsPassThroughWithoutTheKey) {
  mouser.respond([](const http::Request&) {
    return json_reply(
        200, read_file(std::string(QUARNEL_FIXTURES_DIR) + "/mouser/mouser-quota-exhausted.json"));
  });
  const auto run = run_quarnel({"search", "x"}, environment("SECRET-KEY-42"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, direct_search_warning + "ERROR: Mouser API: TooManyRequests\n");
  const std::string quota = read_file(quota_dir / "quota.json");
  EXPECT_NE(quota.find("\"searches\":1"), std::string::npos) << quota;
  EXPECT_NE(quota.find("\"alerted\":true"), std::string::npos) << quota;
  EXPECT_EQ(quota.find("SECRET-KEY-42"), std::string::npos);
}

// The default backend is 127.0.0.1:8775: one that answers its health check takes the command.
TEST_F(OneShotDirect, ALocalBackendThatAnswersTakesTheCommand) {
  FakeServer local(
      [](const http::Request& request) {
        return json_reply(200, request.method == "GET" ? R"({"ok":true})" : backend_answer);
      },
      8775);
  const auto run = run_quarnel({"search", "STM32"}, environment("KEY123"));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "OK: 2 components (query: STM32)\n");
  const auto requests = local.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /health");
  EXPECT_EQ(requests[1].method + " " + requests[1].target, "POST /");
  EXPECT_EQ(mouser.request_count(), 0U);
}

// A local backend that accepts the probe but never answers is given up (after 2 s) and the
// command calls Mouser itself.
TEST_F(OneShotDirect, ASilentLocalBackendIsGivenUpForMouser) {
  RawPeer silent(std::nullopt, 8775);
  const auto run = run_quarnel({"search", "STM32", "--limit", "3"}, environment("KEY123"));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, direct_search_warning + "OK: 3 components (query: STM32)\n");
  const auto probes = silent.requests();
  ASSERT_EQ(probes.size(), 1U);
  EXPECT_TRUE(probes[0].starts_with("GET /health HTTP/1.1\r\n")) << probes[0];
  EXPECT_EQ(mouser.request_count(), 1U);
}

// The executable ignores proxy variables: a dead proxy named in all of them stops neither the
// probe, nor the call to Mouser, nor the one to a backend.
TEST_F(OneShotDirect, ProxyVariablesAreIgnored) {
  const ClosedPort dead_proxy;
  auto env = environment("KEY123");
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env.emplace_back(name, dead_proxy.url());
  }
  auto run = run_quarnel({"search", "STM32"}, env);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(mouser.request_count(), 1U);

  FakeServer backend([](const http::Request&) { return json_reply(200, backend_answer); });
  run = run_quarnel({"part", "511-A", "--api", backend.url()}, env);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(backend.request_count(), 1U);
}

}  // namespace
}  // namespace quarnel::testing
