// A Mouser API that fails: silent, cut off in the middle of a body, or answering with errors and
// broken documents. `serve` turns each into its 400 text and goes on serving; direct mode ends
// with the same text.
#include <thread>

#include "faults_fixture.hpp"
#include "raw_peer.hpp"

namespace quarnel::testing {
namespace {

TEST_F(FaultTest, SilentMouserTimesOutAndTheServiceGoesOn) {
  QUARNEL_NEEDS_OWN_NETWORK();
  RawPeer silent;
  const EnvList at_silent{{"QUARNEL_MOUSER_BASE_URL", silent.url()}};
  serve(at_silent);
  const std::string text = "Mouser transport error: Network Error";

  // A direct-mode run waits on the same silent peer meanwhile. Once both wait there, a health
  // request goes to the service and is answered while the search is still out.
  RunResult direct_run;
  std::thread direct_thread([&] { direct_run = direct({"search", "resistor"}, at_silent); });
  PendingExchange search(port, {"GET", "/search?keyword=resistor", {{"Host", "127.0.0.1"}}, ""});
  ASSERT_TRUE(silent.wait_connections(2)) << "both went to Mouser";
  const auto queued = exchange(port, {"GET", "/health", {{"Host", "127.0.0.1"}}, ""});
  EXPECT_FALSE(search.reply_arrived()) << "the health request did not wait for the search";
  const auto reply = search.finish();
  direct_thread.join();

  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, error_body(text));
  EXPECT_TRUE(silent.wait_closed_by_clients(2)) << "both gave up on Mouser by themselves";
  EXPECT_EQ(queued.status, 200) << queued.body;
  EXPECT_EQ(direct_run.exit_status, 1);
  EXPECT_EQ(direct_run.out, "");
  EXPECT_EQ(direct_run.err, direct_search_warning + "ERROR: " + text + "\n");
  EXPECT_EQ(silent.connection_count(), 2U);

  // Nothing is stuck afterwards.
  EXPECT_EQ(get("/health").status, 200);
  EXPECT_EQ(get("/search").body, error_body("keyword is required"));
  EXPECT_EQ(service->out().find(secret_key), std::string::npos);
  EXPECT_EQ(service->err(), "");
}

TEST_F(FaultTest, BrokenMouserAnswersBecomeTheirErrorTexts) {
  QUARNEL_NEEDS_OWN_NETWORK();
  const std::string fixture = mouser_fixture("mouser-keyword-answer.json");
  const std::string quota_429 =
      R"({"Errors":[{"Id":0,"Code":"TooManyRequests","Message":"Too many requests in one second.",)"
      R"("ResourceKey":null,"ResourceFormatString":null,"ResourceFormatString2":null,)"
      R"("PropertyName":null}],"SearchResults":null})";
  struct Case {
    std::string name;
    std::string reply;
    std::string text;  // the whole error text, or its start when `prefix_only`
    bool prefix_only = false;
  };
  // The Mouser client's own table (tests/mouser/client_test.cpp) has every kind of failed answer;
  // these rows prove the wiring, with the breaks only a raw peer can make.
  const Case cases[] = {
      {"connection closed after 10 of 1000 body bytes",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n" +
           fixture.substr(0, 10),
       "Mouser transport error: Network Error"},
      {"429 with Mouser's Errors", http_reply(429, "application/json", quota_429),
       "Mouser API HTTP 429 \u2014 TooManyRequests Too many requests in one second."},
      {"200 with the document cut short",
       http_reply(200, "application/json", fixture.substr(0, 300)),
       "Mouser API JSON parse failed: ", true},
      {"a status line that is not HTTP", "SSH-2.0-OpenSSH_9.2\r\n",
       "Mouser transport error: Bad Status"},
  };
  RawPeer peer;
  const EnvList at_peer{{"QUARNEL_MOUSER_BASE_URL", peer.url()}};
  serve(at_peer);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer.respond(c.reply);
    const auto check = [&](const std::string& text) {
      if (c.prefix_only) {
        EXPECT_TRUE(text.starts_with(c.text)) << text;
      } else {
        EXPECT_EQ(text, c.text);
      }
    };

    const auto search = get("/search?keyword=resistor");
    EXPECT_EQ(search.status, 400);
    check(body_of(search).value("error", std::string("<no error member>")));
    const auto part = post("/", R"({"action":"part","partNumber":"511-STM32F103RBT6"})");
    EXPECT_EQ(part.status, 400);
    check(body_of(part).value("error", std::string("<no error member>")));

    const auto run = direct({"search", "resistor"}, at_peer);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    ASSERT_TRUE(run.err.starts_with(direct_search_warning + "ERROR: ")) << run.err;
    ASSERT_TRUE(run.err.ends_with("\n")) << run.err;
    const auto error_line = run.err.substr(direct_search_warning.size());
    check(error_line.substr(7, error_line.size() - 8));
    EXPECT_EQ(run.err.find('\n', direct_search_warning.size()), run.err.size() - 1)
        << "one error line";
  }
  // Failures are never cached: every search and lookup went to the peer.
  EXPECT_EQ(peer.connection_count(), 3 * std::size(cases));
  EXPECT_EQ(get("/health").status, 200);
  EXPECT_EQ(service->err(), "");
}

}  // namespace
}  // namespace quarnel::testing
