#include "quota/tracker.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "base/env.hpp"
#include "quota/store.hpp"

namespace quarnel::quota {
namespace {

QuotaState load_state(const std::string& path) {
  return parse_state_file(read_state_text(path)).value_or(QuotaState{});
}

QuotaState new_day(const std::string& today) {
  QuotaState state;
  state.date_ct = today;
  return state;
}

// Counters stop at their largest value instead of wrapping back to zero.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::int64_t system_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

TrackerEnvironment with_defaults(TrackerEnvironment environment) {
  if (!environment.today) {
    environment.today = today_ct;
  }
  if (!environment.now_seconds) {
    environment.now_seconds = system_seconds;
  }
  return environment;
}

}  // namespace

QuotaTracker::QuotaTracker(TrackerEnvironment environment)
    : environment_(with_defaults(std::move(environment))) {}

// Runs one operation on today's figures: load once, roll the day over, apply the step, and
// rewrite the file when anything changed. The lock covers all of it, `date` and the write too.
template <class Step>
auto QuotaTracker::with_today(Step step) {
  const std::lock_guard lock(mutex_);
  if (!state_) {
    state_ = load_state(environment_.state_file);
  }
  const QuotaState before = *state_;
  const std::string today = environment_.today();
  if (state_->date_ct != today) {
    state_ = new_day(today);
  }
  auto result = step(*state_);
  if (*state_ != before) {
    // A failed write leaves the change in memory only; the tracker never fails its callers.
    write_state_text(environment_.state_file, state_file_text(*state_));
  }
  return result;
}

void QuotaTracker::record_search(std::uint64_t results) {
  with_today([results](QuotaState& state) {
    state.searches = saturating_add(state.searches, 1);
    state.results_returned = saturating_add(state.results_returned, results);
    return true;
  });
}

bool QuotaTracker::record_quota_hit() {
  return with_today([this](QuotaState& state) {
    state.searches = saturating_add(state.searches, 1);
    if (!state.first_quota_hit_ts) {
      state.first_quota_hit_ts = std::max<std::int64_t>(0, environment_.now_seconds());
    }
    return !std::exchange(state.alerted, true);
  });
}

QuotaState QuotaTracker::quota_snapshot() {
  return with_today([](const QuotaState& state) { return state; });
}

QuotaTracker& process_tracker() {
  static QuotaTracker tracker(TrackerEnvironment{env::quota_file_path(), today_ct, system_seconds});
  return tracker;
}

}  // namespace quarnel::quota
