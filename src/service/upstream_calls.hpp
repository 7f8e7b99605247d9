#pragma once
// The service's Mouser calls, seen from the request loop: identical misses in flight share one
// call; calls start at most at the key's rate a minute, a miss beyond it waiting its turn for
// up to ten seconds without holding anything else up; the daily guard refuses calls once the
// day's count reaches the limit or Mouser has answered with its quota error. A call runs on a
// worker thread; its outcome comes back to the loop, is recorded in the quota tracker (the
// day's alert posted, on a worker too, before anyone is answered), and goes to every waiter.
// Everything here runs on the loop thread.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "base/task_loop.hpp"
#include "base/workers.hpp"
#include "quota/tracker.hpp"
#include "store/answer_store.hpp"
#include "upstream/limits.hpp"
#include "upstream/rate_window.hpp"

namespace quarnel::service {

struct CallOutcome {
  Expected<std::string> answer;  // the reply body of a success, or the error text
  std::uint64_t results = 0;     // parts returned, for the day's figures
  // Set when the service refused the call itself beyond what a client may ask (429): the
  // pacing, with when to try again, or the client's daily share.
  bool too_many = false;
  std::optional<std::chrono::seconds> retry_after;
  // Whether a Mouser call was made for it (false when the guard or the pacing refused it).
  bool called = false;
  // What the answer store keeps of a successful answer, made ready on the worker.
  std::vector<store::NewAnswer> keep;
};

class UpstreamCalls {
 public:
  using Work = std::function<CallOutcome()>;               // on a worker: the Mouser call
  using Settle = std::function<void(const CallOutcome&)>;  // on the loop, once, before waiters
  using Done = std::function<void(const CallOutcome&)>;    // on the loop, once per waiter
  using Clock = std::chrono::steady_clock;

  UpstreamCalls(TaskLoop& loop, Workers& workers, quota::QuotaTracker& tracker,
                upstream::Limits limits, std::function<Clock::time_point()> clock = Clock::now);

  // Joins the call in flight under the same key (never for an empty key), or makes a new one
  // for `client`, within its daily share (an empty client has none to keep).
  void call(const std::string& key, Work work, Settle settle, Done done,
            const std::string& client = {});

  // The health report's `upstream` member.
  Json figures();

 private:
  struct Pending {
    Work work;
    Settle settle;
    std::vector<Done> waiters;
    std::uint64_t serial = 0;  // tells this call from a later one under the same key
    std::string client;        // whose share it is taken from
  };

  void start(const std::string& key);
  void finish(const std::string& key, CallOutcome outcome);
  void deliver(const std::string& key, const CallOutcome& outcome);
  void refuse(const std::string& key, CallOutcome outcome);
  void start_waiting();
  void schedule_wakeup();
  void expire(const std::string& key, std::uint64_t serial);
  std::optional<std::string> daily_refusal();
  bool share_used(const std::string& client);
  void count_refusal();
  void roll_refusals();

  TaskLoop& loop_;
  Workers& workers_;
  quota::QuotaTracker& tracker_;
  upstream::Limits limits_;
  std::function<Clock::time_point()> clock_;
  upstream::RateWindow window_;
  std::unordered_map<std::string, Pending> pending_;
  std::deque<std::string> waiting_;  // keys waiting for a turn, first come first
  std::uint64_t in_flight_ = 0;
  std::uint64_t next_serial_ = 0;
  bool wakeup_set_ = false;
  std::string refused_day_;
  std::uint64_t refused_today_ = 0;
  std::set<std::string> clients_limited_;  // today's clients refused for their share
};

}  // namespace quarnel::service
