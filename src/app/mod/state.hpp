#pragma once
// What the app remembers while it runs: the last search, the page's console messages and the
// eval channel. Created once at start-up and shared by every handler; nothing reaches the disk.
#include <memory>
#include <optional>
#include <string>

#include "app/mod/console_buffer.hpp"
#include "app/mod/eval_results.hpp"
#include "app/mod/guarded.hpp"
#include "base/json.hpp"
#include "mouser/records.hpp"

namespace quarnel::app::mod {

// One code snippet waiting for the page to collect it.
struct PendingEval {
  std::string id;
  std::string code;
};

struct AppState {
  AppState(std::string backend_url, bool dev_mode)
      : backend(std::move(backend_url)), dev(dev_mode) {}

  const std::string backend;
  const bool dev;
  Guarded<ConsoleBuffer> console;
  Guarded<std::optional<std::string>> last_query;
  Guarded<std::optional<mouser::SearchResult>> last_results;
  Guarded<std::optional<PendingEval>> pending_eval;
  Guarded<EvalResults> eval_results;
};

using SharedAppState = std::shared_ptr<AppState>;

}  // namespace quarnel::app::mod
