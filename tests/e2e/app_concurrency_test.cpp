// `quarnel app` with backend calls in flight: the page's console posts, its state, the eval
// channel and further searches are all answered meanwhile, and shutting down does not wait.
#include <future>

#include "app_fixture.hpp"

namespace quarnel::testing {
namespace {

using namespace std::chrono_literals;

class AppConcurrencyTest : public AppTest {
 protected:
  std::future<RawReply> post_later(const std::string& target, const std::string& body) {
    return std::async(std::launch::async, [this, target, body] { return post(target, body); });
  }

  static bool pending(const std::future<RawReply>& reply) {
    return reply.wait_for(0s) == std::future_status::timeout;
  }
};

TEST_F(AppConcurrencyTest, ASearchInFlightHoldsUpNothingElse) {
  start({"--no-tab", "--dev"});
  ASSERT_TRUE(backend.wait_for_requests(1));  // the start-up health probe
  backend.hold();
  auto first = post_later("/search", R"({"keyword":"first"})");
  ASSERT_TRUE(backend.wait_for_requests(2));

  EXPECT_EQ(post("/console", R"({"level":"log","message":"still here"})").status, 200);
  EXPECT_EQ(body_of(get("/console"))["messages"].size(), 1U);
  EXPECT_EQ(body_of(get("/state"))["last_query"], nullptr);
  const Json eval = body_of(post("/eval", R"({"code":"1+1"})"));
  EXPECT_EQ(body_of(get("/eval/pending"))["id"], eval["id"]);
  EXPECT_EQ(get("/").status, 200);
  // Another search goes out to the backend while the first is still there.
  auto second = post_later("/part", R"({"partNumber":"X1"})");
  ASSERT_TRUE(backend.wait_for_requests(3));
  EXPECT_TRUE(pending(first));
  EXPECT_TRUE(pending(second));

  backend.release();
  EXPECT_EQ(first.get().status, 200);
  EXPECT_EQ(second.get().status, 200);
  EXPECT_EQ(body_of(get("/state"))["last_query"], "first");
}

TEST_F(AppConcurrencyTest, ShutdownEndsTheAppWithABackendCallStillOut) {
  start();
  ASSERT_TRUE(backend.wait_for_requests(1));
  backend.hold();
  auto search = std::async(std::launch::async, [this] {
    try {
      return post("/search", R"({"keyword":"held"})");
    } catch (const std::exception&) {
      return RawReply{};
    }
  });
  ASSERT_TRUE(backend.wait_for_requests(2));
  const auto reply = post("/shutdown");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"ok":true,"shutdown":true})");
  EXPECT_EQ(app->wait_exit(), 0);
  EXPECT_NE(app->out().find("OK: shutdown requested, exiting"), std::string::npos);
  backend.release();
  search.get();
}

}  // namespace
}  // namespace quarnel::testing
