#include "upstream/rate_window.hpp"

#include <gtest/gtest.h>

namespace quarnel::upstream {
namespace {

using namespace std::chrono_literals;
using Time = RateWindow::Clock::time_point;

TEST(RateWindow, AStartLeavesTheWindowSixtySecondsLater) {
  RateWindow window(3);
  const Time t0{};
  for (const auto at : {0s, 10s, 20s}) {
    EXPECT_EQ(window.wait_at(t0 + at), 0ms);
    window.record_start(t0 + at);
  }
  EXPECT_EQ(window.started_within(t0 + 20s), 3U);
  EXPECT_EQ(window.wait_at(t0 + 30s), 30'000ms);  // until the first start is 60 s old
  EXPECT_EQ(window.wait_at(t0 + 59'999ms), 1ms);
  EXPECT_EQ(window.wait_at(t0 + 60s), 0ms);  // at 60 s it no longer counts
  EXPECT_EQ(window.started_within(t0 + 60s), 2U);
  window.record_start(t0 + 60s);
  EXPECT_EQ(window.wait_at(t0 + 61s), 9'000ms);  // now the start at 10 s is the oldest
  EXPECT_EQ(window.started_within(t0 + 200s), 0U);
}

TEST(RateWindow, StartsBeyondTheRateMoveTheNextTurnOn) {
  // Starts may outnumber the rate (the service records a start for each waiting call it lets
  // go at once); the turn after them comes when enough of them have left.
  RateWindow window(2);
  const Time t0{};
  for (int i = 0; i < 4; ++i) {
    window.record_start(t0 + std::chrono::seconds(i));
  }
  EXPECT_EQ(window.wait_at(t0 + 4s), 58'000ms);  // the third start (at 2 s) must leave
}

}  // namespace
}  // namespace quarnel::upstream
