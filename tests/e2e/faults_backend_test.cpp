// One-shot commands against a backend that is not there, never answers, breaks off or answers
// HTML: each ends with one ERROR line and status 1, writes nothing on standard output, and never
// falls back to calling Mouser itself.
#include <gtest/gtest.h>

#include <thread>

#include "raw_peer.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"

namespace quarnel::testing {
namespace {

struct Outcome {
  std::string name;
  RunResult run;
};

class BackendFaultTest : public ::testing::Test {
 protected:
  // Runs `search` and `part` at the same time, with --api, and a key and Mouser at hand so that a
  // fallback would show.
  std::vector<Outcome> run_both(const std::string& api) {
    const EnvList env{{"QUARNEL_MOUSER_BASE_URL", mouser.url()}, {"MOUSER_API_KEY", "k"}};
    RunResult part;
    std::thread part_thread([&] { part = run_quarnel({"part", "511-STM32", "--api", api}, env); });
    RunResult search = run_quarnel({"search", "STM32", "--api", api}, env);
    part_thread.join();
    return {{"search", std::move(search)}, {"part", std::move(part)}};
  }

  void expect_failure(const Outcome& outcome, const std::string& start) {
    SCOPED_TRACE(outcome.name);
    EXPECT_EQ(outcome.run.exit_status, 1);
    EXPECT_EQ(outcome.run.out, "");
    EXPECT_TRUE(outcome.run.err.starts_with("ERROR: " + start)) << outcome.run.err;
    EXPECT_EQ(outcome.run.err.find('\n'), outcome.run.err.size() - 1) << "one line";
    EXPECT_EQ(mouser.request_count(), 0U);
  }

  FakeServer mouser;
};

// Every one-shot command with a closed --api port: its own error line, plain text since no
// terminal reads it, and no fallback to Mouser.
TEST_F(BackendFaultTest, ClosedPort) {
  const ClosedPort closed;
  const EnvList env{{"QUARNEL_MOUSER_BASE_URL", mouser.url()}, {"MOUSER_API_KEY", "k"}};
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the start of the error line
  };
  const Case cases[] = {
      {{"search", "STM32"}, "backend POST failed: "},
      {{"part", "511-STM32"}, "backend POST failed: "},
      {{"health"}, "backend at " + closed.url() + " unreachable: "},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--api", closed.url()});
    const Outcome outcome{c.args.front(), run_quarnel(args, env)};
    expect_failure(outcome, c.error);
    EXPECT_NE(outcome.run.err.find("Couldn't connect to server"), std::string::npos)
        << outcome.run.err;
    EXPECT_EQ(outcome.run.err.find('\x1b'), std::string::npos) << outcome.run.err;
  }
}

TEST_F(BackendFaultTest, BreakOffAndHtmlAnswers) {
  RawPeer peer(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n"
      R"({"compone)");
  for (const auto& outcome : run_both(peer.url())) {
    expect_failure(outcome, "backend POST failed: ");
  }

  peer.respond(http_reply(200, "text/html", "<!doctype html><html><body>It works!</body></html>"));
  for (const auto& outcome : run_both(peer.url())) {
    expect_failure(outcome, "backend JSON parse failed: Failed to read JSON: ");
  }
  peer.respond(http_reply(502, "text/html", "<html><body>502 Bad Gateway</body></html>"));
  for (const auto& outcome : run_both(peer.url())) {
    expect_failure(outcome, "backend JSON parse failed: Failed to read JSON: ");
  }
  EXPECT_EQ(peer.connection_count(), 6U);
}

TEST_F(BackendFaultTest, SilentBackendTimesOut) {
  RawPeer silent;
  // Three commands wait on the same silent backend at once: search and part give up after
  // 30 s, health after 10 s.
  std::vector<Outcome> posts;
  std::thread post_thread([&] { posts = run_both(silent.url()); });
  const auto health = run_quarnel({"health", "--api", silent.url()});
  post_thread.join();

  for (const auto& outcome : posts) {
    expect_failure(outcome, "backend POST failed: ");
    EXPECT_NE(outcome.run.err.find("Timeout"), std::string::npos) << outcome.run.err;
  }
  EXPECT_EQ(health.exit_status, 1);
  EXPECT_EQ(health.out, "");
  EXPECT_TRUE(health.err.starts_with("ERROR: backend at " + silent.url() + " unreachable: "))
      << health.err;
  EXPECT_NE(health.err.find("Timeout"), std::string::npos) << health.err;
  EXPECT_EQ(silent.connection_count(), 3U);
}

}  // namespace
}  // namespace quarnel::testing
