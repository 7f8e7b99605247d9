// The API key travels only in the requests to Mouser. Every error path of `serve` and of direct
// mode runs with a recognisable key, and no output line, HTTP body or header, quota file or
// alert body may carry it, not even when the failing peer echoes the key back.
#include "faults_fixture.hpp"
#include "raw_peer.hpp"

namespace quarnel::testing {
namespace {

struct Seen {
  std::string where;
  std::string text;
};

class KeyLeakTest : public FaultTest {
 protected:
  void keep(const std::string& where, const RawReply& reply) {
    std::string text = std::to_string(reply.status) + "\n";
    for (const auto& [name, value] : reply.headers) {
      text += name + ": " + value + "\n";
    }
    seen.push_back({where, text + reply.body});
  }

  void keep(const std::string& where, const RunResult& run) {
    seen.push_back({where + " (stdout)", run.out});
    seen.push_back({where + " (stderr)", run.err});
  }

  // Every route that reaches Mouser, a failed live health test, the landing page and a broken
  // action body, through the service.
  void exercise_service(const std::string& label) {
    keep(label + ": GET /search", get("/search?keyword=resistor"));
    keep(label + ": GET /part", get("/part?partNumber=511-STM32F103RBT6"));
    keep(label + ": POST / search",
         post("/", R"({"action":"search","keyword":"capacitor","limit":3})"));
    keep(label + ": GET /health?live=true", get("/health?live=true"));
    keep(label + ": landing page", get("/", {{"Accept", "text/html"}}));
    keep(label + ": POST / invalid JSON", post("/", R"({"action":"search",)"));
  }

  // search, part and health in direct mode against the given Mouser base URL.
  void exercise_direct(const std::string& label, const std::string& base_url) {
    const EnvList env{{"QUARNEL_MOUSER_BASE_URL", base_url},
                      {"ORBAL_ALERT_WEBHOOK", webhook.url() + "/direct"}};
    keep(label + ": direct search", direct({"search", "resistor"}, env));
    keep(label + ": direct part", direct({"part", "511-STM32F103RBT6"}, env));
    keep(label + ": direct health", direct({"health"}, env));
  }

  void expect_no_key_anywhere() {
    seen.push_back({"serve stdout", service->out()});
    seen.push_back({"serve stderr", service->err()});
    seen.push_back({"quota file", read_file(quota_file())});
    for (const auto& request : webhook.requests()) {
      seen.push_back({"alert " + request.target, request.body});
    }
    for (const auto& [where, text] : seen) {
      EXPECT_EQ(text.find(secret_key), std::string::npos) << where << ":\n" << text;
    }
  }

  std::vector<Seen> seen;
};

TEST_F(KeyLeakTest, NoErrorPathShowsTheKey) {
  QUARNEL_NEEDS_OWN_NETWORK();
  const std::string quota_answer = mouser_fixture("mouser-quota-exhausted.json");
  const std::string echoed_url = "/api/v2/search/keyword?apiKey=" + secret_key;
  struct Case {
    std::string name;
    std::string reply;
  };
  const Case cases[] = {
      {"body cut off",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n"
       "{\"Errors\":"},
      {"500 page echoing the URL",
       http_reply(500, "text/html", "<html><body>Cannot POST " + echoed_url + "</body></html>")},
      {"429 with errors",
       http_reply(429, "application/json",
                  R"({"Errors":[{"Code":"TooManyRequests","Message":"Slow down."}]})")},
      {"invalid key", http_reply(200, "application/json",
                                 R"({"Errors":[{"Id":0,"Code":"Invalid","Message":"Invalid )"
                                 R"(unique identifier.","ResourceKey":"InvalidIdentifier"}],)"
                                 R"("SearchResults":null})")},
      {"message echoing the key",
       http_reply(200, "application/json",
                  R"({"Errors":[{"Code":"Invalid","Message":"Unknown key )" + secret_key +
                      R"(."}],"SearchResults":null})")},
      {"401 echoing the key",
       http_reply(401, "application/json",
                  R"({"Errors":[{"Code":")" + secret_key + R"(","Message":null}]})")},
      {"JSON cut off inside the echoed key",
       http_reply(200, "application/json", R"({"Errors":[{"Message":"Unknown key )" + secret_key)},
      {"quota exhausted", http_reply(200, "application/json", quota_answer)},
      {"JSON cut short", http_reply(200, "application/json", R"({"SearchResults":{"Number)")},
      {"not JSON at all", http_reply(200, "text/plain", "apiKey=" + secret_key)},
      {"redirect loop echoing the key", "HTTP/1.1 302 Found\r\nLocation: " + echoed_url +
                                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
  };

  RawPeer peer;
  serve({{"QUARNEL_MOUSER_BASE_URL", peer.url() + "/api/v2"},
         {"ORBAL_ALERT_WEBHOOK", webhook.url() + "/serve"}});
  for (const auto& c : cases) {
    peer.respond(c.reply);
    exercise_service(c.name);
    exercise_direct(c.name, peer.url() + "/api/v2");
  }
  const ClosedPort closed;
  exercise_direct("connection refused", closed.url());
  exercise_direct("port out of range", "http://127.0.0.1:99999");
  exercise_direct("scheme not spoken", "ftp://127.0.0.1:21");

  // The key did travel, to Mouser only, and the quota path posted an alert.
  ASSERT_FALSE(peer.requests().empty());
  EXPECT_NE(peer.requests().front().find("apiKey=" + secret_key), std::string::npos);
  EXPECT_GE(webhook.request_count(), 1U);
  expect_no_key_anywhere();
}

TEST_F(KeyLeakTest, UnreachableMouserThroughTheService) {
  const ClosedPort closed;
  serve({{"QUARNEL_MOUSER_BASE_URL", closed.url()}});
  exercise_service("connection refused");
  EXPECT_EQ(body_of(get("/search?keyword=x"))["error"],
            "Mouser transport error: Connection Failed");
  expect_no_key_anywhere();
}

}  // namespace
}  // namespace quarnel::testing
