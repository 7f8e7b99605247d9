#pragma once
// What the service holds for its whole life. The request loop owns it: only the loop's thread
// changes it, and the two caches (each with a lock of its own) are also read by the I/O threads
// to answer hits at once.
#include <cstdint>
#include <string>

#include "base/task_loop.hpp"
#include "base/workers.hpp"
#include "quota/tracker.hpp"
#include "service/access.hpp"
#include "service/cache.hpp"
#include "service/part_cache.hpp"
#include "service/upstream_calls.hpp"
#include "upstream/kept.hpp"
#include "upstream/limits.hpp"

namespace quarnel::service {

// What the service keeps of answers in the answer store, and its figures for the health report.
struct KeptState {
  upstream::AnswerKeeping keeping;  // no store: nothing kept
  store::StoreStats stats;          // as last read: at start, and within a second of writes
  bool stats_refresh_due = false;   // a read of the figures is set for after recent writes
  std::string stale_day;
  std::uint64_t stale_served_today = 0;
};

struct ServiceState {
  ServiceState(TaskLoop& its_loop, Workers& its_workers, upstream::Limits limits = {},
               quota::QuotaTracker& its_tracker = quota::process_tracker())
      : loop(its_loop),
        workers(its_workers),
        tracker(its_tracker),
        upstream(its_loop, its_workers, its_tracker, limits) {}

  std::string api_key;  // empty: the key is not configured
  std::uint16_t port = 8775;
  TaskLoop& loop;
  Workers& workers;
  quota::QuotaTracker& tracker;
  std::optional<AccessTokens> tokens;  // nothing: the service is open to everyone
  ResponseCache cache;
  PartCache parts;
  UpstreamCalls upstream;
  KeptState kept;

  bool key_configured() const { return !api_key.empty(); }
};

}  // namespace quarnel::service
