#pragma once
// The starts of the last minute's calls, to keep within a rate of calls a minute: a call may
// start while fewer than the rate started in the 60 s before it.
#include <chrono>
#include <cstddef>
#include <deque>

namespace quarnel::upstream {

class RateWindow {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds span{60};

  explicit RateWindow(unsigned per_minute) : per_minute_(per_minute) {}

  // Zero when a call may start at `now`, else how long until one may.
  std::chrono::milliseconds wait_at(Clock::time_point now);
  void record_start(Clock::time_point now);
  // Calls started in the 60 s before `now`.
  std::size_t started_within(Clock::time_point now);

  unsigned per_minute() const { return per_minute_; }

 private:
  void forget_before(Clock::time_point now);

  unsigned per_minute_;
  std::deque<Clock::time_point> starts_;
};

}  // namespace quarnel::upstream
