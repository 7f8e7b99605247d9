#include "upstream/metered.hpp"

#include <thread>

#include "quota/tracker.hpp"
#include "upstream/day_guard.hpp"

namespace quarnel::upstream {

Status wait_for_turn(quota::QuotaTracker& tracker, const Limits& limits) {
  if (auto refusal = daily_refusal(tracker, limits)) {
    return fail(*refusal);
  }
  const auto give_up = std::chrono::steady_clock::now() + limits.longest_wait;
  for (;;) {
    const auto wait = tracker.reserve_call_start(limits.rate_per_minute);
    if (wait == std::chrono::milliseconds::zero()) {
      return {};
    }
    if (std::chrono::steady_clock::now() + wait > give_up) {
      return fail(rate_refusal(limits, wait));
    }
    std::this_thread::sleep_for(wait);
  }
}

void after_call(quota::QuotaTracker& tracker, const Expected<std::uint64_t>& results) {
  if (record_call(tracker, results)) {
    quota::send_quota_alert(quota::alert_text_now(tracker));
  }
}

}  // namespace quarnel::upstream
