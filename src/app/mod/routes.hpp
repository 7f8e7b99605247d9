#pragma once
// The handlers behind the app's routing table, one per route.
#include <functional>
#include <optional>
#include <string_view>

#include "app/mod/access.hpp"
#include "app/mod/state.hpp"
#include "base/task_loop.hpp"
#include "base/workers.hpp"
#include "http/server.hpp"

namespace quarnel::app::mod {

// What POST /shutdown does besides answering.
struct Shutdown {
  std::function<void()> remove_tab;  // empty when no tab was to be opened
  bool requested = false;            // set once the shutdown answer has been produced
};

// What the handlers reach: the state, the loop they run on, and the workers that make the
// backend calls and run the host tool, so that the loop never waits on either.
struct AppContext {
  AppState& state;
  TaskLoop& loop;
  Workers& workers;
  Shutdown& shutdown;
  AccessRules access;
};

// The embedded page's files ("/" is its markup), or nothing for any other path; and the icon.
std::optional<http::Reply> serve_page_file(std::string_view path, const http::Request& request);
http::Reply serve_favicon();

// The last search and the backend proxies; a proxy answers once its backend call is back.
http::Reply get_state(const AppState& state);
void get_backend_health(AppContext& app, const http::Respond& respond);
void post_search(const http::Request& request, AppContext& app, const http::Respond& respond);
void post_part(const http::Request& request, AppContext& app, const http::Respond& respond);
void post_bom(const http::Request& request, AppContext& app, const http::Respond& respond);

// Removes the tab (on a worker) and then gives the loop's last answer.
void post_shutdown(AppContext& app, const http::Respond& respond);

// The page's console buffer.
http::Reply post_console(const http::Request& request, AppState& state);
http::Reply get_console(AppState& state);
http::Reply delete_console(AppState& state);

// The eval channel; only routed while dev mode is on.
http::Reply post_eval(const http::Request& request, AppState& state);
http::Reply get_eval_pending(AppState& state);
http::Reply post_eval_result(std::string_view path, const http::Request& request, AppState& state);
http::Reply get_eval(std::string_view path, AppState& state);

}  // namespace quarnel::app::mod
