#pragma once
// A warning that may repeat often (every failed write to a full disk) is printed at most once
// an interval: the first time, then again once the interval has passed since the last one.
#include <chrono>
#include <mutex>
#include <optional>

namespace quarnel::store {

class WarningThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WarningThrottle(Clock::duration interval = std::chrono::hours(1))
      : interval_(interval) {}

  // True when the warning should be printed now; the caller then prints it. Thread-safe.
  bool allow(Clock::time_point now = Clock::now());

 private:
  Clock::duration interval_;
  std::mutex mutex_;
  std::optional<Clock::time_point> last_;
};

}  // namespace quarnel::store
