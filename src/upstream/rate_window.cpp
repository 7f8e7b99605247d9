#include "upstream/rate_window.hpp"

namespace quarnel::upstream {

void RateWindow::forget_before(Clock::time_point now) {
  while (!starts_.empty() && starts_.front() + span <= now) {
    starts_.pop_front();
  }
}

std::chrono::milliseconds RateWindow::wait_at(Clock::time_point now) {
  forget_before(now);
  if (starts_.size() < per_minute_) {
    return std::chrono::milliseconds::zero();
  }
  // The start that leaves the window first frees the next turn.
  const auto turn = starts_[starts_.size() - per_minute_] + span;
  return std::chrono::ceil<std::chrono::milliseconds>(turn - now);
}

void RateWindow::record_start(Clock::time_point now) {
  forget_before(now);
  starts_.push_back(now);
}

std::size_t RateWindow::started_within(Clock::time_point now) {
  forget_before(now);
  return starts_.size();
}

}  // namespace quarnel::upstream
