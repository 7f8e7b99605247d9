// `quarnel serve` with Mouser calls in flight: nothing else waits for them, identical misses
// share one call, calls beyond the rate wait their turn (and are refused after ten seconds),
// the daily guard, a client gone mid-miss, and stopping with calls out.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <vector>

#include "service_fixture.hpp"

namespace quarnel::testing {
namespace {

using namespace std::chrono_literals;

class ConcurrencyTest : public ServiceTest {
 protected:
  std::future<RawReply> get_later(const std::string& target) {
    return std::async(std::launch::async, [this, target] { return get(target); });
  }

  // Polls the health report (itself never held up) until its `upstream` member says so.
  bool wait_for_upstream(const std::string& member, int value) {
    for (int i = 0; i < 2000; ++i) {
      if (body_of(get("/health"))["upstream"][member] == value) {
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  static bool pending(const std::future<RawReply>& reply) {
    return reply.wait_for(0s) == std::future_status::timeout;
  }
};

TEST_F(ConcurrencyTest, FastAnswersNeverWaitForAHeldMouserCall) {
  start();
  ASSERT_EQ(get("/search?keyword=cached").status, 200);
  mouser.hold();
  auto miss = get_later("/search?keyword=held");
  ASSERT_TRUE(mouser.wait_for_requests(2));

  const auto health = get("/health");
  EXPECT_EQ(body_of(health)["upstream"]["in_flight"], 1);
  EXPECT_EQ(get("/search?keyword=cached").status, 200);
  EXPECT_EQ(post("/", R"({"action":"search","keyword":"cached"})").status, 200);
  EXPECT_EQ(get("/", {{"Accept", "text/html"}}).status, 200);
  EXPECT_EQ(exchange(port, RawRequest{"OPTIONS", "/search", {{"Host", "x"}}, ""}).status, 204);
  EXPECT_TRUE(pending(miss)) << "every answer above came while the miss was still out";

  mouser.release();
  EXPECT_EQ(miss.get().status, 200);
}

TEST_F(ConcurrencyTest, TwentyIdenticalMissesMakeOneMouserCall) {
  start();
  mouser.hold();
  std::vector<std::future<RawReply>> misses;
  for (int i = 0; i < 20; ++i) {
    misses.push_back(get_later("/search?keyword=same&limit=3"));
  }
  ASSERT_TRUE(mouser.wait_for_requests(1));
  mouser.release();
  std::string first;
  for (auto& miss : misses) {
    const auto reply = miss.get();
    EXPECT_EQ(reply.status, 200);
    first = first.empty() ? reply.body : first;
    EXPECT_EQ(reply.body, first);
  }
  EXPECT_EQ(mouser.request_count(), 1U);
  EXPECT_EQ(quota()["searches"], 1);
}

TEST_F(ConcurrencyTest, AMissBeyondTheRateWaitsThenIsRefusedWithRetryAfter) {
  start(ApiKey::set, {{"MOUSER_RATE_PER_MINUTE", "3"}});
  for (const char* keyword : {"a", "b", "c"}) {
    EXPECT_EQ(get(std::string("/search?keyword=") + keyword).status, 200);
  }
  auto fourth = get_later("/search?keyword=d");
  auto fifth = get_later("/part?partNumber=E");
  ASSERT_TRUE(wait_for_upstream("waiting", 2));
  EXPECT_TRUE(pending(fourth));
  EXPECT_EQ(mouser.request_count(), 3U);
  EXPECT_EQ(get("/search?keyword=a").status, 200) << "a cached answer still comes at once";

  for (auto* late : {&fourth, &fifth}) {
    const auto reply = late->get();  // after ten seconds of waiting
    EXPECT_EQ(reply.status, 429);
    const auto retry = std::stoi(reply.header("Retry-After"));
    EXPECT_GE(retry, 1);
    EXPECT_LE(retry, 60);
    EXPECT_EQ(reply.body, error_body("Mouser rate limit: 3 calls a minute; retry in " +
                                     reply.header("Retry-After") + " s"));
  }
  EXPECT_EQ(mouser.request_count(), 3U);
  const Json upstream = body_of(get("/health"))["upstream"];
  EXPECT_EQ(upstream["rate_per_minute"], 3);
  EXPECT_EQ(upstream["calls_last_minute"], 3);
  EXPECT_EQ(upstream["refused_today"], 2);
}

TEST_F(ConcurrencyTest, TheDailyLimitStopsCallsUntilTheDayChanges) {
  start(ApiKey::set, {{"MOUSER_DAILY_LIMIT", "2"}});
  EXPECT_EQ(get("/search?keyword=a").status, 200);
  EXPECT_EQ(get("/part?partNumber=B").status, 200);
  const std::string refusal =
      "Mouser daily limit of 2 calls reached; it resets at midnight US Central time";
  EXPECT_EQ(get("/search?keyword=c").body, error_body(refusal));
  EXPECT_EQ(body_of(get("/health?live=true"))["api_error"], refusal);
  EXPECT_EQ(get("/search?keyword=a").status, 200) << "answers already had stay available";
  EXPECT_EQ(mouser.request_count(), 2U);
  EXPECT_EQ(body_of(get("/health"))["upstream"]["daily_limit"], 2);
}

TEST_F(ConcurrencyTest, AClientGoneMidMissStillFillsTheCache) {
  start();
  mouser.hold();
  {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /search?keyword=gone HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    ASSERT_TRUE(mouser.wait_for_requests(1));
    ::close(fd);
  }
  mouser.release();
  ASSERT_TRUE(wait_for_upstream("in_flight", 0));
  EXPECT_EQ(get("/search?keyword=gone").status, 200);
  EXPECT_EQ(mouser.request_count(), 1U);
  EXPECT_EQ(service->err(), "");
}

TEST_F(ConcurrencyTest, SigtermEndsTheServiceWithCallsInFlight) {
  start();
  mouser.hold();
  std::vector<std::future<RawReply>> misses;
  for (int i = 0; i < 5; ++i) {
    misses.push_back(std::async(std::launch::async, [this, i]() {
      try {
        return get("/search?keyword=k" + std::to_string(i));
      } catch (const std::exception&) {
        return RawReply{};  // the connection ends with the process
      }
    }));
  }
  ASSERT_TRUE(mouser.wait_for_requests(5));
  ASSERT_EQ(::kill(service->pid(), SIGTERM), 0);
  service->wait_exit();
  EXPECT_NE(::kill(service->pid(), 0), 0) << "ended without waiting for Mouser";
  for (auto& miss : misses) {
    EXPECT_EQ(miss.get().status, 0);
  }
  mouser.release();
}

TEST_F(ConcurrencyTest, BadLimitSettingsAreUsageErrors) {
  const struct {
    const char* name;
    const char* value;
  } cases[] = {{"MOUSER_RATE_PER_MINUTE", "0"}, {"MOUSER_DAILY_LIMIT", "many"}};
  for (const auto& c : cases) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"serve", "--port", "1"},
                                                 std::vector<std::string>{"search", "x"}}) {
      const auto run = run_quarnel(args, {{c.name, c.value}});
      EXPECT_EQ(run.exit_status, 2) << c.name;
      EXPECT_NE(
          run.err.find(std::string(c.name) + " must be a positive integer, not '" + c.value + "'"),
          std::string::npos)
          << run.err;
    }
  }
}

}  // namespace
}  // namespace quarnel::testing
