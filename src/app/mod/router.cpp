#include "app/mod/router.hpp"

#include <optional>
#include <string_view>

#include "app/mod/response.hpp"
#include "app/mod/routes.hpp"

namespace quarnel::app::mod {
namespace {

std::string_view route_path(std::string_view target) {
  return target.substr(0, target.find('?'));
}

http::Reply unknown_endpoint(std::string_view method, std::string_view path) {
  return error_response(404, "unknown endpoint: " + std::string(method) + " " + std::string(path));
}

http::Reply shut_down(Shutdown& shutdown) {
  if (shutdown.remove_tab) {
    shutdown.remove_tab();  // its outcome is of no use to anyone any more
  }
  auto reply = json_response(200, Json{{"ok", true}, {"shutdown", true}});
  reply.last = true;
  shutdown.requested = true;
  return reply;
}

// The eval routes exist only in dev mode; otherwise they fall through to the 404.
std::optional<http::Reply> route_get(std::string_view path, AppState& state) {
  if (path == "/" || path == "/index.html") {
    return serve_page();
  }
  if (path == "/favicon.svg") {
    return serve_favicon();
  }
  if (path == "/state") {
    return get_state(state);
  }
  if (path == "/backend-health") {
    return get_backend_health(state);
  }
  if (path == "/console") {
    return get_console(state);
  }
  if (state.dev && path == "/eval/pending") {
    return get_eval_pending(state);
  }
  if (state.dev && path.starts_with("/eval/")) {
    return get_eval(path, state);
  }
  return std::nullopt;
}

std::optional<http::Reply> route_post(std::string_view path, const http::Request& request,
                                      AppState& state, Shutdown& shutdown) {
  if (path == "/search") {
    return post_search(request, state);
  }
  if (path == "/part") {
    return post_part(request, state);
  }
  if (state.dev && path == "/eval") {
    return post_eval(request, state);
  }
  if (state.dev && path.starts_with("/eval/") && path.ends_with("/result")) {
    return post_eval_result(path, request, state);
  }
  if (path == "/shutdown") {
    return shut_down(shutdown);
  }
  if (path == "/console") {
    return post_console(request, state);
  }
  return std::nullopt;
}

}  // namespace

http::Reply handle_request(const http::Request& request, AppState& state, Shutdown& shutdown) {
  const std::string_view path = route_path(request.target);
  std::optional<http::Reply> reply;
  if (request.method == "GET") {
    reply = route_get(path, state);
  } else if (request.method == "POST") {
    reply = route_post(path, request, state, shutdown);
  } else if (request.method == "DELETE" && path == "/console") {
    reply = delete_console(state);
  }
  return reply ? std::move(*reply) : unknown_endpoint(request.method, path);
}

}  // namespace quarnel::app::mod
