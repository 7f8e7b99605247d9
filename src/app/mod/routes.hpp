#pragma once
// The handlers behind the app's routing table, one per route.
#include <string_view>

#include "app/mod/state.hpp"
#include "http/server.hpp"

namespace quarnel::app::mod {

// The embedded page and icon.
http::Reply serve_page();
http::Reply serve_favicon();

// The last search and the backend proxies.
http::Reply get_state(const AppState& state);
http::Reply get_backend_health(const AppState& state);
http::Reply post_search(const http::Request& request, AppState& state);
http::Reply post_part(const http::Request& request, const AppState& state);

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
