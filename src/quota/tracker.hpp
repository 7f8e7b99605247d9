#pragma once
// The day's use of the Mouser key, per US Central day, kept in a small state file, and the one
// alert a day posted to a webhook when Mouser reports the quota exhausted.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "quota/file_lock.hpp"
#include "quota/ledger.hpp"

namespace quarnel::quota {

struct QuotaState {
  std::string date_ct;
  std::uint64_t searches = 0;
  std::uint64_t results_returned = 0;
  std::optional<std::int64_t> first_quota_hit_ts;
  bool alerted = false;

  bool operator==(const QuotaState&) const = default;
};

// The state file's text: compact JSON, members in declared order, no trailing newline.
std::string state_file_text(const QuotaState& state);
Expected<QuotaState> parse_state_file(std::string_view text);

// The JSON value for the health report (members then come out sorted).
Json to_json(const QuotaState& state);

// The seams a test controls: where the file lives, what day and time it is.
struct TrackerEnvironment {
  std::string state_file;
  std::function<std::string()> today;                // YYYY-MM-DD
  std::function<std::int64_t()> now_seconds;         // seconds since the Unix epoch
  std::function<std::int64_t()> now_milliseconds{};  // for pacing; the system clock when empty
};

// The day's figures of one Mouser key, shared by every process that uses the same state file:
// each operation reads the file, updates it and writes it back while holding an advisory lock
// on "<state file>.lock", so that counts from several processes add up and the day's alert
// decision is taken once. Should the file not be writable, the process goes on counting in
// memory.
class QuotaTracker {
 public:
  explicit QuotaTracker(TrackerEnvironment environment);

  void record_search(std::uint64_t results);
  // True exactly once a day: the first quota hit that has not been alerted yet. Mouser's text
  // of the day's first quota answer is kept, when given, for quota_error_today.
  bool record_quota_hit(std::string_view mouser_text = {});
  QuotaState quota_snapshot();

  // Today's day key, as the figures are kept under it.
  std::string today() { return environment_.today(); }

  // Mouser's text of today's quota answer, when one came today and its text is known.
  std::optional<std::string> quota_error_today();

  // Pacing shared by processes: when fewer than `per_minute` calls started in the last 60 s,
  // records a call starting now and answers 0; otherwise answers how long until the oldest of
  // them leaves the window, recording nothing.
  std::chrono::milliseconds reserve_call_start(unsigned per_minute);

  // Mouser calls made today for one client of the service, and one more of them.
  std::uint64_t client_calls_today(const std::string& client);
  void record_client_call(const std::string& client);

 private:
  template <class Step>
  auto with_today(Step step);
  template <class Step>
  auto with_ledger(Step step);
  FileLock take_file_lock();
  Ledger todays_ledger();

  TrackerEnvironment environment_;
  std::mutex mutex_;
  std::optional<QuotaState> unsaved_;  // a change the file could not take
  bool lock_failed_ = false;           // the last lock could not be had
};

// The process's one tracker, on QUARNEL_QUOTA_FILE or /tmp/quarnel-quota.json, the real
// `date` command (asked again only when the Central day may have changed) and the system clock.
QuotaTracker& process_tracker();

// The US Central day from `date +%Y-%m-%d` with TZ=America/Chicago; the UTC day on failure.
std::string today_ct();

std::string quota_alert_text(const QuotaState& snapshot);

// POSTs {"text": ...} to ORBAL_ALERT_WEBHOOK (when set) with a 3 s limit; failures are swallowed.
void send_quota_alert(const std::string& text);

// What every caller does at a quota hit: record it and, on the day's first, alert (waiting for
// the post).
void report_quota_hit(QuotaTracker& tracker, std::string_view mouser_text = {});

// The alert text of the day's figures, taken right after the hit that decided to alert.
std::string alert_text_now(QuotaTracker& tracker);

}  // namespace quarnel::quota
