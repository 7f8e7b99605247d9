#include "upstream/day_guard.hpp"

#include "mouser/client.hpp"

namespace quarnel::upstream {

std::optional<std::string> daily_refusal(quota::QuotaTracker& tracker, const Limits& limits,
                                         std::uint64_t in_flight) {
  if (auto quota_answer = tracker.quota_error_today()) {
    return quota_answer;
  }
  const quota::QuotaState today = tracker.quota_snapshot();
  if (today.searches >= limits.daily_limit || in_flight >= limits.daily_limit - today.searches) {
    return daily_limit_refusal(limits);
  }
  return std::nullopt;
}

bool record_call(quota::QuotaTracker& tracker, const Expected<std::uint64_t>& results) {
  if (results) {
    tracker.record_search(*results);
    return false;
  }
  if (mouser::is_quota_message(results.error())) {
    // Only the day's quota answer closes the day to further calls; a short-term limit
    // (an error status) is counted and alerted like any quota hit, but not kept.
    const bool daily = mouser::is_daily_quota_answer(results.error());
    return tracker.record_quota_hit(daily ? results.error() : std::string_view());
  }
  return false;
}

}  // namespace quarnel::upstream
