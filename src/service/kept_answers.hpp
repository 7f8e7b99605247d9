#pragma once
// The service's use of the answer store. Every store access runs on a worker; what it found
// comes back to the loop. A fresh kept answer spares a Mouser call; a stale one answers a miss
// that Mouser could not (marked with `stale` and an Age header); every successful answer is
// written after its reply has gone.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "http/server.hpp"
#include "service/state.hpp"
#include "upstream/kept.hpp"

namespace quarnel::service {

using KeptLookup = std::function<std::optional<upstream::KeptAnswer>(store::AnswerStore&)>;
using KeptFound = std::function<void(std::optional<upstream::KeptAnswer>)>;

// Runs `look` on a worker and `then` on the loop with what it found; without a store, `then`
// at once with nothing.
void find_kept(ServiceState& state, KeptLookup look, KeptFound then);

// Writes the rows on a worker; the store's figures follow within a second.
void keep_rows(ServiceState& state, std::vector<store::NewAnswer> rows);

// A fresh kept answer as the reply, and into the memory cache for the rest of its ten minutes.
std::optional<http::Reply> fresh_reply(ServiceState& state, const std::string& key,
                                       const std::optional<upstream::KeptAnswer>& kept);

// For a miss that Mouser could not answer: the kept answer marked stale, when it is no older than
// QUARNEL_STALE_MAX_AGE.
std::optional<http::Reply> stale_reply(ServiceState& state,
                                       const std::optional<upstream::KeptAnswer>& kept,
                                       const std::string& reason);

// A BOM line's price from a stale offer is a warning on the line: "price from {fetched_at};
// Mouser unavailable: {reason}". Counts as a stale answer served.
std::string stale_price_note(ServiceState& state, store::FetchTime fetched_at,
                             const std::string& reason);

// The health report's `store`: {"answers", "bytes", "path", "stale_served_today"}, or null.
Json store_figures(ServiceState& state);

// Reads the store's size on a worker, for the health report.
void refresh_store_figures(ServiceState& state);

}  // namespace quarnel::service
