#include "quota/tracker.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "base/env.hpp"
#include "quota/day_cache.hpp"
#include "quota/file_lock.hpp"
#include "quota/ledger.hpp"
#include "quota/store.hpp"

namespace quarnel::quota {
namespace {

// Another process holds the lock only for a read and a write of a tiny file, but on a loaded
// machine it may be descheduled while it does: waiting two seconds loses no count. Once a lock
// could not be had at all (someone holds it for good), later operations wait only briefly.
constexpr std::chrono::milliseconds lock_patience{2'000};
constexpr std::chrono::milliseconds lock_patience_after_failure{50};
constexpr std::int64_t pacing_window_ms = 60'000;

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

std::int64_t system_milliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TrackerEnvironment with_defaults(TrackerEnvironment environment) {
  if (!environment.today) {
    environment.today = today_ct;
  }
  if (!environment.now_seconds) {
    environment.now_seconds = system_seconds;
  }
  if (!environment.now_milliseconds) {
    environment.now_milliseconds = system_milliseconds;
  }
  return environment;
}

std::string lock_path(const std::string& state_file) {
  return state_file + ".lock";
}

}  // namespace

QuotaTracker::QuotaTracker(TrackerEnvironment environment)
    : environment_(with_defaults(std::move(environment))) {}

FileLock QuotaTracker::take_file_lock() {
  FileLock lock(lock_path(environment_.state_file),
                lock_failed_ ? lock_patience_after_failure : lock_patience);
  lock_failed_ = !lock.held();
  return lock;
}

// Runs one operation on today's figures: read the file (other processes write it too), roll
// the day over, apply the step, and write the file back when anything changed, all under the
// process's mutex and the lock file. A write that fails keeps the change in memory, and that
// copy is then the one this process goes on from.
template <class Step>
auto QuotaTracker::with_today(Step step) {
  const std::lock_guard lock(mutex_);
  const FileLock file_lock = take_file_lock();
  QuotaState state = unsaved_ ? *unsaved_ : load_state(environment_.state_file);
  const QuotaState before = state;
  const std::string today = environment_.today();
  if (state.date_ct != today) {
    state = new_day(today);
  }
  auto result = step(state);
  if (state != before) {
    if (write_state_text(environment_.state_file, state_file_text(state))) {
      unsaved_.reset();
    } else {
      unsaved_ = state;
    }
  }
  return result;
}

// The same for the ledger beside the state file; a ledger of another day starts empty.
template <class Step>
auto QuotaTracker::with_ledger(Step step) {
  const std::lock_guard lock(mutex_);
  const FileLock file_lock = take_file_lock();
  const std::string path = ledger_path(environment_.state_file);
  Ledger ledger = parse_ledger(read_state_text(path));
  const Ledger before = ledger;
  const std::string today = environment_.today();
  if (ledger.date_ct != today) {
    ledger.date_ct = today;
    ledger.quota_error.reset();
    ledger.client_calls.clear();
  }
  auto result = step(ledger);
  if (ledger != before) {
    write_state_text(path, ledger_text(ledger));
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

bool QuotaTracker::record_quota_hit(std::string_view mouser_text) {
  const bool first = with_today([this](QuotaState& state) {
    state.searches = saturating_add(state.searches, 1);
    if (!state.first_quota_hit_ts) {
      state.first_quota_hit_ts = std::max<std::int64_t>(0, environment_.now_seconds());
    }
    return !std::exchange(state.alerted, true);
  });
  if (!mouser_text.empty()) {
    with_ledger([mouser_text](Ledger& ledger) {
      if (!ledger.quota_error) {
        ledger.quota_error = std::string(mouser_text);
      }
      return true;
    });
  }
  return first;
}

QuotaState QuotaTracker::quota_snapshot() {
  return with_today([](const QuotaState& state) { return state; });
}

// Read only: the ledger is replaced whole by its writers, so no lock is needed. A ledger of
// another day holds nothing of today's.
Ledger QuotaTracker::todays_ledger() {
  Ledger ledger = parse_ledger(read_state_text(ledger_path(environment_.state_file)));
  if (ledger.date_ct != environment_.today()) {
    return Ledger{};
  }
  return ledger;
}

std::optional<std::string> QuotaTracker::quota_error_today() {
  return todays_ledger().quota_error;
}

std::uint64_t QuotaTracker::client_calls_today(const std::string& client) {
  const Ledger ledger = todays_ledger();
  const auto found = ledger.client_calls.find(client);
  return found == ledger.client_calls.end() ? 0 : found->second;
}

void QuotaTracker::record_client_call(const std::string& client) {
  with_ledger([&client](Ledger& ledger) {
    auto& calls = ledger.client_calls[client];
    calls = saturating_add(calls, 1);
    return true;
  });
}

std::chrono::milliseconds QuotaTracker::reserve_call_start(unsigned per_minute) {
  const std::int64_t now = environment_.now_milliseconds();
  const std::int64_t wait = with_ledger([&](Ledger& ledger) -> std::int64_t {
    auto& starts = ledger.call_starts;
    // Starts in the future belong to a clock that went back; they count as now.
    std::erase_if(starts, [&](std::int64_t start) { return start <= now - pacing_window_ms; });
    if (starts.size() < per_minute) {
      starts.push_back(now);
      return 0;
    }
    std::sort(starts.begin(), starts.end());
    const std::int64_t oldest = std::min(starts.front(), now);
    return std::max<std::int64_t>(1, oldest + pacing_window_ms - now);
  });
  return std::chrono::milliseconds(wait);
}

QuotaTracker& process_tracker() {
  static QuotaTracker tracker(
      TrackerEnvironment{env::quota_file_path(), cached_today_ct, system_seconds});
  return tracker;
}

}  // namespace quarnel::quota
