#include "service/kept_answers.hpp"

#include <chrono>
#include <utility>

#include "service/reply.hpp"

namespace quarnel::service {
namespace {

void count_stale_served(ServiceState& state) {
  const std::string today = state.tracker.today();
  if (state.kept.stale_day != today) {
    state.kept.stale_day = today;
    state.kept.stale_served_today = 0;
  }
  ++state.kept.stale_served_today;
}

void adopt_stats(ServiceState& state, Expected<store::StoreStats> stats) {
  if (stats) {
    state.kept.stats = std::move(*stats);
  }
}

// Counting the answers reads the store's whole key index, which every write puts out of the
// reader's cache: after writes the figures are read again once, a second after the first.
void refresh_after_writes(ServiceState& state) {
  if (state.kept.stats_refresh_due) {
    return;
  }
  state.kept.stats_refresh_due = true;
  state.loop.post_after(std::chrono::seconds(1), [&state] {
    state.kept.stats_refresh_due = false;
    refresh_store_figures(state);
  });
}

}  // namespace

void find_kept(ServiceState& state, KeptLookup look, KeptFound then) {
  auto store = state.kept.keeping.store;
  if (!store) {
    then(std::nullopt);
    return;
  }
  run_then(
      state.workers, state.loop, [store, look = std::move(look)] { return look(*store); },
      std::move(then));
}

void keep_rows(ServiceState& state, std::vector<store::NewAnswer> rows) {
  auto store = state.kept.keeping.store;
  if (!store || rows.empty()) {
    return;
  }
  state.workers.submit([store, rows = std::move(rows)] { upstream::keep(*store, rows); });
  refresh_after_writes(state);
}

std::optional<http::Reply> fresh_reply(ServiceState& state, const std::string& key,
                                       const std::optional<upstream::KeptAnswer>& kept) {
  if (!kept || !upstream::is_fresh(kept->fetched_at)) {
    return std::nullopt;
  }
  state.cache.store(key, kept->body, upstream::age_of(kept->fetched_at));
  return cors_json_text(200, kept->body);
}

std::optional<http::Reply> stale_reply(ServiceState& state,
                                       const std::optional<upstream::KeptAnswer>& kept,
                                       const std::string& reason) {
  if (!kept || !upstream::is_within(kept->fetched_at, state.kept.keeping.stale_max_age)) {
    return std::nullopt;
  }
  count_stale_served(state);
  auto reply = cors_json_text(200, upstream::stale_body(*kept, reason));
  reply.headers.push_back({"Age", std::to_string(upstream::age_of(kept->fetched_at).count())});
  return reply;
}

std::string stale_price_note(ServiceState& state, store::FetchTime fetched_at,
                             const std::string& reason) {
  count_stale_served(state);
  return upstream::stale_price_note(fetched_at, reason);
}

Json store_figures(ServiceState& state) {
  if (!state.kept.keeping.store) {
    return Json(nullptr);
  }
  if (state.kept.stale_day != state.tracker.today()) {
    state.kept.stale_day = state.tracker.today();
    state.kept.stale_served_today = 0;
  }
  return Json{{"path", state.kept.keeping.store->path().string()},
              {"answers", state.kept.stats.answers},
              {"bytes", state.kept.stats.bytes},
              {"stale_served_today", state.kept.stale_served_today}};
}

void refresh_store_figures(ServiceState& state) {
  auto store = state.kept.keeping.store;
  if (!store) {
    return;
  }
  run_then(
      state.workers, state.loop, [store] { return store->stats(); },
      [&state](Expected<store::StoreStats> stats) { adopt_stats(state, std::move(stats)); });
}

}  // namespace quarnel::service
