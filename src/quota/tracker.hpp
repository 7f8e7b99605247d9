#pragma once
// The day's use of the Mouser key, per US Central day, kept in a small state file, and the one
// alert a day posted to a webhook when Mouser reports the quota exhausted.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "base/json.hpp"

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
  std::function<std::string()> today;         // YYYY-MM-DD
  std::function<std::int64_t()> now_seconds;  // seconds since the Unix epoch
};

class QuotaTracker {
 public:
  explicit QuotaTracker(TrackerEnvironment environment);

  void record_search(std::uint64_t results);
  // True exactly once a day: the first quota hit that has not been alerted yet.
  bool record_quota_hit();
  QuotaState quota_snapshot();

 private:
  template <class Step>
  auto with_today(Step step);

  TrackerEnvironment environment_;
  std::mutex mutex_;
  std::optional<QuotaState> state_;
};

// The process's one tracker, on QUARNEL_QUOTA_FILE or /tmp/quarnel-quota.json, the real
// `date` command and the system clock.
QuotaTracker& process_tracker();

// The US Central day from `date +%Y-%m-%d` with TZ=America/Chicago; the UTC day on failure.
std::string today_ct();

std::string quota_alert_text(const QuotaState& snapshot);

// POSTs {"text": ...} to ORBAL_ALERT_WEBHOOK (when set) with a 3 s limit; failures are swallowed.
void send_quota_alert(const std::string& text);

// What every caller does at a quota hit: record it and, on the day's first, alert.
void report_quota_hit(QuotaTracker& tracker);

}  // namespace quarnel::quota
