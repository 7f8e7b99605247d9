#include "upstream/day_guard.hpp"

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace quarnel::upstream {
namespace {

class DayGuardTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::string today_ = "2024-03-01";
  quota::QuotaTracker tracker_{quota::TrackerEnvironment{
      (dir_ / "quota.json").string(), [this] { return today_; }, [] { return 1709300000; }}};
  Limits limits_{.rate_per_minute = 30, .daily_limit = 3};
};

TEST_F(DayGuardTest, EachCallIsCountedOnceByWhatItGot) {
  struct Case {
    const char* name;
    Expected<std::uint64_t> outcome;
    std::uint64_t searches;
    std::uint64_t results;
    bool alerted;
  };
  const Case cases[] = {
      {"an answer with 7 parts", 7, 1, 7, false},
      {"a transport failure never reached Mouser", fail("Mouser transport error: Network Error"), 1,
       7, false},
      {"an invalid key is not counted", fail("Mouser API: Invalid unique identifier."), 1, 7,
       false},
      {"a 429 quota message counts and alerts", fail("Mouser API HTTP 429 — TooManyRequests"), 2, 7,
       true},
      {"the day's quota answer counts once more, no second alert",
       fail("Mouser API: TooManyRequests"), 3, 7, true},
  };
  bool alerts_asked = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool alert = record_call(tracker_, c.outcome);
    EXPECT_FALSE(alert && alerts_asked) << "one alert a day";
    alerts_asked = alerts_asked || alert;
    const auto state = tracker_.quota_snapshot();
    EXPECT_EQ(state.searches, c.searches);
    EXPECT_EQ(state.results_returned, c.results);
    EXPECT_EQ(state.alerted, c.alerted);
  }
  EXPECT_TRUE(alerts_asked);
}

TEST_F(DayGuardTest, TheDaysCountClosesTheDayCountingCallsStillOut) {
  EXPECT_EQ(daily_refusal(tracker_, limits_), std::nullopt);
  record_call(tracker_, 1);
  record_call(tracker_, 1);
  EXPECT_EQ(daily_refusal(tracker_, limits_), std::nullopt);
  EXPECT_EQ(daily_refusal(tracker_, limits_, 1),
            "Mouser daily limit of 3 calls reached; it resets at midnight US Central time");
  record_call(tracker_, 1);
  EXPECT_EQ(daily_refusal(tracker_, limits_),
            "Mouser daily limit of 3 calls reached; it resets at midnight US Central time");
  today_ = "2024-03-02";
  EXPECT_EQ(daily_refusal(tracker_, limits_), std::nullopt);
}

TEST_F(DayGuardTest, OnlyTheDaysQuotaAnswerClosesTheDayWithMousersWords) {
  record_call(tracker_, fail("Mouser API HTTP 429 — TooManyRequests Too many requests."));
  EXPECT_EQ(daily_refusal(tracker_, limits_), std::nullopt);
  record_call(tracker_, fail("Mouser API: The Maximum Calls Per Day has been reached."));
  EXPECT_EQ(daily_refusal(tracker_, limits_),
            "Mouser API: The Maximum Calls Per Day has been reached.");
  today_ = "2024-03-02";
  EXPECT_EQ(daily_refusal(tracker_, limits_), std::nullopt);
}

}  // namespace
}  // namespace quarnel::upstream
