// `quarnel serve` closed with access tokens, and every client's daily share of Mouser calls:
// who may ask, what stays open, what a client is told, what survives a restart, and that no
// token ever shows in an output.
#include <sys/stat.h>

#include "service_fixture.hpp"

namespace quarnel::testing {
namespace {

const std::string alice_token = "alice-0123456789abcdefghijklmnop";
const std::string bob_token = "bob-zyxwvutsrqponmlkjihgfedcba98";

class AccessTest : public ServiceTest {
 protected:
  std::string token_file(const std::string& text, mode_t mode = 0600) {
    const auto path = dir / "tokens";
    write_file(path, text);
    ::chmod(path.c_str(), mode);
    return path.string();
  }

  void start_closed(EnvList extra = {}) {
    extra.emplace_back("QUARNEL_ACCESS_TOKENS", token_file("# the team\nalice: " + alice_token +
                                                           "\n\nbob:" + bob_token + "\n"));
    start(ApiKey::set, extra);
  }

  RawReply get_as(const std::string& token, const std::string& target) {
    return get(target, {{"Authorization", "Bearer " + token}});
  }

  void expect_refused(const RawReply& reply, const std::string& what) {
    EXPECT_EQ(reply.status, 401) << what;
    EXPECT_EQ(reply.header("WWW-Authenticate"), "Bearer") << what;
    EXPECT_EQ(reply.body, error_body("missing or unknown access token")) << what;
  }
};

TEST_F(AccessTest, AClosedServiceLetsInOnlyItsTokens) {
  start_closed();
  expect_refused(get("/search?keyword=a"), "no token");
  expect_refused(get_as("not-a-token-of-ours-at-all-xx", "/search?keyword=a"), "unknown token");
  expect_refused(get("/search?keyword=a", {{"Authorization", alice_token}}), "not a bearer");
  expect_refused(get("/health?live=true"), "the live test spends a call");
  expect_refused(post("/", R"({"action":"health"})"), "actions");
  expect_refused(post("/mcp", R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), "mcp");
  EXPECT_EQ(mouser.request_count(), 0U);

  EXPECT_EQ(get_as(alice_token, "/search?keyword=a").status, 200);
  EXPECT_EQ(get_as(bob_token, "/search?keyword=a").status, 200) << "a cached answer, to bob too";
  expect_refused(get("/search?keyword=a"), "a cached answer still needs a token");
  EXPECT_EQ(mouser.request_count(), 1U);

  // Open to everyone: the plain health report, pre-flights and the landing page.
  const Json health = body_of(get("/health"));
  EXPECT_EQ(health["access"], "tokens");
  EXPECT_EQ(exchange(port, RawRequest{"OPTIONS", "/search", {{"Host", "x"}}, ""}).status, 204);
  EXPECT_EQ(get("/", {{"Accept", "text/html"}}).status, 200);

  for (const auto& token : {alice_token, bob_token}) {
    EXPECT_EQ(service->out().find(token), std::string::npos);
    EXPECT_EQ(service->err().find(token), std::string::npos);
    EXPECT_EQ(read_file(quota_file() + ".calls").find(token), std::string::npos);
  }
}

TEST_F(AccessTest, ATokenFileThatIsNotSafeStopsTheStart) {
  const struct {
    std::string text;
    mode_t mode;
    std::string message_end;
  } cases[] = {
      {"alice:" + alice_token + "\n", 0644,
       " is readable by others; make it private (chmod o-rwx) before serving"},
      {"alice:short-one\n", 0600,
       ": line 1 of " + (dir / "tokens").string() +
           ": the token of alice is shorter than 24 characters"},
      {"# nothing\n", 0600, " holds no token"},
      {alice_token + "\n", 0600, " is not name:token"},
  };
  for (const auto& c : cases) {
    const auto run = run_quarnel({"serve", "--port", "1"},
                                 {{"QUARNEL_ACCESS_TOKENS", token_file(c.text, c.mode)}});
    EXPECT_EQ(run.exit_status, 1) << c.text;
    EXPECT_TRUE(run.err.starts_with("ERROR: QUARNEL_ACCESS_TOKENS: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with(c.message_end + "\n")) << run.err;
    EXPECT_EQ(run.err.find(alice_token), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(AccessTest, ClientsSendTheirTokenToTheBackend) {
  start_closed();
  const std::string api = "http://127.0.0.1:" + std::to_string(port);
  const auto refused = run_quarnel({"search", "x", "--api", api});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err, "ERROR: missing or unknown access token\n");

  const auto with_token =
      run_quarnel({"search", "x", "--api", api}, {{"QUARNEL_TOKEN", bob_token}});
  EXPECT_EQ(with_token.exit_status, 0) << with_token.err;
  EXPECT_EQ(with_token.out.find(bob_token), std::string::npos);
  EXPECT_EQ(with_token.err.find(bob_token), std::string::npos);
  const auto health = run_quarnel({"health", "--api", api}, {{"QUARNEL_TOKEN", bob_token}});
  EXPECT_EQ(health.exit_status, 0) << health.err;
  // The token went to the backend in a header, never in a URL, and never on to Mouser.
  for (const auto& request : mouser.requests()) {
    EXPECT_EQ(request.target.find(bob_token), std::string::npos);
    EXPECT_EQ(request.header("Authorization"), nullptr);
  }
}

TEST_F(AccessTest, EachClientHasItsDailyShareWhichSurvivesARestart) {
  const EnvList share{{"QUARNEL_CLIENT_CALLS_PER_DAY", "2"}};
  start_closed(share);
  EXPECT_EQ(get_as(alice_token, "/search?keyword=a").status, 200);
  EXPECT_EQ(get_as(alice_token, "/part?partNumber=B").status, 200);
  const auto over = get_as(alice_token, "/search?keyword=c");
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(over.body, error_body("daily share of 2 Mouser calls used by this client; it resets "
                                  "at midnight US Central time"));
  EXPECT_EQ(get_as(alice_token, "/search?keyword=a").status, 200) << "cached answers are free";
  EXPECT_EQ(get_as(bob_token, "/search?keyword=c").status, 200) << "bob has his own share";
  EXPECT_EQ(mouser.request_count(), 3U);
  EXPECT_EQ(body_of(get("/health"))["upstream"]["clients_limited_today"], 1);

  service.reset();
  start_closed(share);
  EXPECT_EQ(get_as(alice_token, "/search?keyword=d").status, 429) << "the share survives a restart";
  EXPECT_EQ(get_as(bob_token, "/search?keyword=e").status, 200);
  EXPECT_EQ(get_as(bob_token, "/search?keyword=f").status, 429);
}

TEST_F(AccessTest, AnOpenServiceCountsEachAddressAsAClient) {
  start(ApiKey::set, {{"QUARNEL_CLIENT_CALLS_PER_DAY", "1"}});
  EXPECT_EQ(body_of(get("/health"))["access"], "open");
  EXPECT_EQ(get("/search?keyword=a").status, 200);
  EXPECT_EQ(get("/search?keyword=b").status, 429);
  EXPECT_EQ(mouser.request_count(), 1U);
}

}  // namespace
}  // namespace quarnel::testing
