#include "service/upstream_calls.hpp"

#include <algorithm>
#include <utility>

#include "quota/tracker.hpp"
#include "upstream/day_guard.hpp"

namespace quarnel::service {
namespace {

Expected<std::uint64_t> counted(const CallOutcome& outcome) {
  if (outcome.answer) {
    return outcome.results;
  }
  return fail(outcome.answer.error());
}

}  // namespace

UpstreamCalls::UpstreamCalls(TaskLoop& loop, Workers& workers, quota::QuotaTracker& tracker,
                             upstream::Limits limits, std::function<Clock::time_point()> clock)
    : loop_(loop),
      workers_(workers),
      tracker_(tracker),
      limits_(limits),
      clock_(std::move(clock)),
      window_(limits.rate_per_minute) {}

void UpstreamCalls::call(const std::string& key, Work work, Settle settle, Done done,
                         const std::string& client) {
  if (!key.empty()) {
    if (const auto found = pending_.find(key); found != pending_.end()) {
      found->second.waiters.push_back(std::move(done));  // costs nobody a call
      return;
    }
  }
  const std::uint64_t serial = next_serial_++;
  // A call nobody may join still needs a name of its own while it is pending.
  const std::string name = key.empty() ? "\x01" + std::to_string(serial) : key;
  const bool over_share = share_used(client);
  pending_.emplace(name,
                   Pending{std::move(work), std::move(settle), {std::move(done)}, serial, client});
  if (over_share) {
    roll_refusals();
    clients_limited_.insert(client);
    refuse(name, CallOutcome{fail(upstream::client_share_refusal(limits_)), 0, true});
    return;
  }
  if (auto refusal = daily_refusal()) {
    refuse(name, CallOutcome{fail(std::move(*refusal))});
    return;
  }
  if (waiting_.empty() && window_.wait_at(clock_()) == std::chrono::milliseconds::zero()) {
    start(name);
    return;
  }
  waiting_.push_back(name);
  schedule_wakeup();
  loop_.post_after(limits_.longest_wait, [this, name, serial] { expire(name, serial); });
}

std::optional<std::string> UpstreamCalls::daily_refusal() {
  return upstream::daily_refusal(tracker_, limits_, in_flight_);
}

void UpstreamCalls::start(const std::string& key) {
  auto& pending = pending_.at(key);
  if (auto refusal = daily_refusal()) {
    refuse(key, CallOutcome{fail(std::move(*refusal))});
    return;
  }
  window_.record_start(clock_());
  ++in_flight_;
  if (!pending.client.empty()) {
    tracker_.record_client_call(pending.client);
  }
  run_then(workers_, loop_, pending.work,
           [this, key](CallOutcome outcome) { finish(key, std::move(outcome)); });
}

void UpstreamCalls::finish(const std::string& key, CallOutcome outcome) {
  --in_flight_;
  outcome.called = true;
  const bool alert = upstream::record_call(tracker_, counted(outcome));
  auto& pending = pending_.at(key);
  if (pending.settle) {
    pending.settle(outcome);
  }
  if (!alert) {
    deliver(key, outcome);
    return;
  }
  // Whoever waits for this call is answered once the day's alert has been posted.
  const std::string text = quota::alert_text_now(tracker_);
  run_then(
      workers_, loop_,
      [text] {
        quota::send_quota_alert(text);
        return true;
      },
      [this, key, outcome = std::move(outcome)](bool) { deliver(key, outcome); });
}

void UpstreamCalls::deliver(const std::string& key, const CallOutcome& outcome) {
  const auto found = pending_.find(key);
  if (found == pending_.end()) {
    return;
  }
  // Taken out first: a waiter that asks again starts a new call rather than joining this one.
  std::vector<Done> waiters = std::move(found->second.waiters);
  pending_.erase(found);
  for (const auto& done : waiters) {
    done(outcome);
  }
}

// Calls already made for the client today, and those of its still waiting for a turn.
bool UpstreamCalls::share_used(const std::string& client) {
  if (client.empty()) {
    return false;
  }
  std::uint64_t used = tracker_.client_calls_today(client);
  for (const auto& key : waiting_) {
    const auto found = pending_.find(key);
    used += found != pending_.end() && found->second.client == client ? 1U : 0U;
  }
  return used >= limits_.client_calls_per_day;
}

void UpstreamCalls::refuse(const std::string& key, CallOutcome outcome) {
  count_refusal();
  deliver(key, outcome);
}

void UpstreamCalls::count_refusal() {
  roll_refusals();
  ++refused_today_;
}

void UpstreamCalls::roll_refusals() {
  const std::string today = tracker_.today();
  if (today != refused_day_) {
    refused_day_ = today;
    refused_today_ = 0;
    clients_limited_.clear();
  }
}

// Starts the waiting calls whose turn has come, first come first.
void UpstreamCalls::start_waiting() {
  wakeup_set_ = false;
  while (!waiting_.empty() && window_.wait_at(clock_()) == std::chrono::milliseconds::zero()) {
    const std::string key = std::move(waiting_.front());
    waiting_.pop_front();
    if (pending_.contains(key)) {
      start(key);
    }
  }
  if (!waiting_.empty()) {
    schedule_wakeup();
  }
}

void UpstreamCalls::schedule_wakeup() {
  if (wakeup_set_) {
    return;
  }
  wakeup_set_ = true;
  const auto wait = std::max(window_.wait_at(clock_()), std::chrono::milliseconds(1));
  loop_.post_after(wait, [this] { start_waiting(); });
}

void UpstreamCalls::expire(const std::string& key, std::uint64_t serial) {
  const auto found = pending_.find(key);
  const auto queued = std::find(waiting_.begin(), waiting_.end(), key);
  if (found == pending_.end() || found->second.serial != serial || queued == waiting_.end()) {
    return;  // started (or answered) in time
  }
  waiting_.erase(queued);
  const auto wait = window_.wait_at(clock_());
  refuse(key, CallOutcome{fail(upstream::rate_refusal(limits_, wait)), 0, true,
                          std::chrono::seconds(upstream::retry_after_seconds(wait))});
}

Json UpstreamCalls::figures() {
  roll_refusals();
  return Json{{"in_flight", in_flight_},
              {"waiting", waiting_.size()},
              {"calls_last_minute", window_.started_within(clock_())},
              {"rate_per_minute", limits_.rate_per_minute},
              {"daily_limit", limits_.daily_limit},
              {"refused_today", refused_today_},
              {"clients_limited_today", clients_limited_.size()}};
}

}  // namespace quarnel::service
