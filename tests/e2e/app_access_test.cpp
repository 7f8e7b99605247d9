// `quarnel app` answers only its own pages: it listens on loopback unless told otherwise, a Host
// naming another site (DNS rebinding) is refused, and a request that changes state must be JSON
// from the app's own origin, so that no other web site can drive it.
#include <fstream>
#include <sstream>

#include "app_fixture.hpp"

namespace quarnel::testing {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

class AppAccessTest : public AppTest {
 protected:
  RawReply send(const std::string& method, const std::string& target, Headers headers,
                const std::string& body = "") {
    headers.emplace_back("Connection", "close");
    return exchange(port, RawRequest{method, target, std::move(headers), body});
  }

  std::string own(const std::string& host) const { return host + ":" + std::to_string(port); }

  // The local address the app's listening socket is bound to, from the kernel's table.
  std::string listening_address() const {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char port_hex[8];
    std::snprintf(port_hex, sizeof port_hex, "%04X", port);
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot;
      std::string local;
      std::string remote;
      std::string state;
      fields >> slot >> local >> remote >> state;
      if (state == "0A" && local.ends_with(std::string(":") + port_hex)) {
        return local.substr(0, local.find(':'));
      }
    }
    return "none";
  }
};

TEST_F(AppAccessTest, ListensOnLoopbackUnlessToldOtherwise) {
  start();
  EXPECT_EQ(listening_address(), "0100007F");  // 127.0.0.1
  EXPECT_EQ(app->err().find("WARN: --dev"), std::string::npos);
}

TEST_F(AppAccessTest, ANonLoopbackBindWithDevIsWarnedAbout) {
  start({"--no-tab", "--dev", "--bind", "0.0.0.0"});
  EXPECT_EQ(listening_address(), "00000000");
  EXPECT_NE(app->err().find("WARN: --dev on 0.0.0.0:" + std::to_string(port) +
                            ": anyone who can reach this address can run code in the page"),
            std::string::npos)
      << app->err();
  // Listening everywhere, an address of the machine written as such is its own.
  EXPECT_EQ(send("GET", "/state", {{"Host", own("10.1.2.3")}}).status, 200);
  EXPECT_EQ(send("GET", "/state", {{"Host", own("evil.example")}}).status, 403);
}

TEST_F(AppAccessTest, AHostNamingAnotherSiteIsRefused) {
  start();
  const struct {
    std::string host;
    int status;
  } cases[] = {
      {own("127.0.0.1"), 200},
      {own("localhost"), 200},
      {own("LOCALHOST"), 200},
      {own("[::1]"), 200},
      {own("evil.example"), 403},
      {own("127.0.0.1.evil.example"), 403},
      {"127.0.0.1:1", 200},
      {"localhost", 200},
      {"", 403},
      {"evil.example", 403},
      {"localhost.evil.example:" + std::to_string(port), 403},
      {own("[::1"), 403},
  };
  for (const auto& c : cases) {
    const auto reply = send("GET", "/state", {{"Host", c.host}});
    EXPECT_EQ(reply.status, c.status) << c.host;
    if (c.status == 403) {
      EXPECT_EQ(reply.body, R"({"error":"forbidden host"})") << c.host;
      expect_json_headers(reply);
    }
  }
  EXPECT_EQ(send("GET", "/", {}).status, 200) << "a tool that sends no Host is let in";
}

TEST_F(AppAccessTest, EveryStateChangingRouteTakesOnlyJsonFromItsOwnPage) {
  start({"--no-tab", "--dev"});
  const struct {
    std::string method;
    std::string target;
    std::string body;
  } routes[] = {
      {"POST", "/search", R"({"keyword":"x"})"},
      {"POST", "/part", R"({"partNumber":"x"})"},
      {"POST", "/bom", R"({"lines":[{"part_number":"x"}]})"},
      {"POST", "/console", R"({"message":"x"})"},
      {"DELETE", "/console", ""},
      {"POST", "/eval", R"({"code":"1"})"},
      {"POST", "/eval/ev1/result", R"({"result":1})"},
      {"POST", "/shutdown", ""},
  };
  const std::string json = "application/json";
  for (const auto& route : routes) {
    SCOPED_TRACE(route.method + " " + route.target);
    const auto plain =
        send(route.method, route.target, {{"Content-Type", "text/plain"}}, route.body);
    EXPECT_EQ(plain.status, 415);
    EXPECT_EQ(plain.body, R"({"error":"Content-Type must be application/json"})");
    EXPECT_EQ(send(route.method, route.target, {}, route.body).status, 415);
    const auto foreign =
        send(route.method, route.target,
             {{"Content-Type", json}, {"Origin", "http://evil.example"}}, route.body);
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.body, R"({"error":"forbidden origin"})");
    EXPECT_EQ(send(route.method, route.target,
                   {{"Content-Type", json}, {"Origin", "http://127.0.0.1:1"}}, route.body)
                  .status,
              403);
  }
  // Nothing the refused requests asked for happened.
  EXPECT_TRUE(backend_bodies().empty());
  EXPECT_EQ(body_of(get("/console"))["messages"], Json::array());
  EXPECT_EQ(body_of(get("/eval/pending")), Json::object());
  EXPECT_EQ(body_of(get("/eval/ev1"))["done"], false);
  EXPECT_EQ(app->wait_exit(std::chrono::milliseconds(0)), -1) << "still running";

  // The app's own page, and a tool, may.
  for (const Headers& headers :
       {Headers{{"Content-Type", "application/json; charset=utf-8"},
                {"Origin", "http://" + own("127.0.0.1")}},
        Headers{{"Content-Type", "Application/JSON"}, {"Origin", "http://" + own("localhost")}},
        Headers{{"Content-Type", json}}}) {
    EXPECT_EQ(send("POST", "/console", headers, R"({"message":"ok"})").status, 200);
  }
  EXPECT_EQ(body_of(get("/console"))["messages"].size(), 3U);
}

TEST_F(AppAccessTest, ThePageBehindItsProxyIsItsOwn) {
  start({"--no-tab"}, {{"VSCODE_PROXY_URI", "https://ide.example/proxy/{{port}}/"}});
  EXPECT_EQ(send("GET", "/state", {{"Host", "ide.example"}}).status, 200);
  EXPECT_EQ(send("GET", "/state", {{"Host", "ide.example:444"}}).status, 403);
  EXPECT_EQ(send("POST", "/console",
                 {{"Content-Type", "application/json"}, {"Origin", "https://ide.example"}}, "{}")
                .status,
            200);
  EXPECT_EQ(send("POST", "/console",
                 {{"Content-Type", "application/json"}, {"Origin", "http://ide.example"}}, "{}")
                .status,
            403);
}

}  // namespace
}  // namespace quarnel::testing
