#include "upstream/metered.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "quota/env_guard.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"

namespace quarnel::upstream {
namespace {

using namespace std::chrono_literals;

std::int64_t system_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Two trackers on one state file stand for two processes in direct mode.
class MeteredTest : public ::testing::Test {
 protected:
  quota::QuotaTracker tracker() {
    return quota::QuotaTracker(quota::TrackerEnvironment{
        (dir_ / "quota.json").string(), [] { return std::string("2024-03-01"); },
        [] { return 1709300000; }, [this] { return system_ms() + clock_offset_ms_; }});
  }

  Expected<int> call_with(quota::QuotaTracker& tracker, Expected<int> answer) {
    return metered(
        tracker, limits_,
        [&]() -> Expected<int> {
          ++calls_;
          return answer;
        },
        [](int parts) { return static_cast<std::uint64_t>(parts); });
  }

  testing::TempDir dir_;
  std::atomic<std::int64_t> clock_offset_ms_ = 0;
  Limits limits_{.rate_per_minute = 1, .daily_limit = 1000, .longest_wait = 200ms};
  int calls_ = 0;
};

TEST_F(MeteredTest, ACallIsMadeAndCountedWithItsResults) {
  auto process = tracker();
  EXPECT_EQ(call_with(process, 4).value(), 4);
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(process.quota_snapshot().searches, 1U);
  EXPECT_EQ(process.quota_snapshot().results_returned, 4U);
}

TEST_F(MeteredTest, AnotherProcessesCallTakesTheTurnAndALongWaitIsRefused) {
  auto first = tracker();
  auto second = tracker();
  ASSERT_TRUE(call_with(first, 1).has_value());
  const auto refused = call_with(second, 1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Mouser rate limit: 1 calls a minute; retry in 60 s");
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(second.quota_snapshot().searches, 1U);
}

TEST_F(MeteredTest, AShortWaitForTheNextTurnIsWaitedOut) {
  auto first = tracker();
  auto second = tracker();
  ASSERT_TRUE(call_with(first, 1).has_value());
  clock_offset_ms_ = 59'900;  // the first call's turn frees 100 ms from now
  EXPECT_TRUE(call_with(second, 1).has_value());
  EXPECT_EQ(calls_, 2);
}

TEST_F(MeteredTest, AClosedDayIsRefusedWithoutACallAndTheAlertGoesOutOnce) {
  testing::FakeServer webhook;
  const quota::EnvGuard variable("ORBAL_ALERT_WEBHOOK", webhook.url());
  limits_.rate_per_minute = 100;
  auto first = tracker();
  EXPECT_EQ(call_with(first, fail("Mouser API: TooManyRequests")).error(),
            "Mouser API: TooManyRequests");
  EXPECT_EQ(webhook.request_count(), 1U);  // sent before the call returned
  auto second = tracker();
  EXPECT_EQ(call_with(second, 1).error(), "Mouser API: TooManyRequests");
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(webhook.request_count(), 1U);
}

}  // namespace
}  // namespace quarnel::upstream
