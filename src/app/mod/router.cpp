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

// The eval routes exist only in dev mode; otherwise they fall through to the 404.
std::optional<http::Reply> route_get(std::string_view path, const http::Request& request,
                                     AppState& state) {
  if (auto file = serve_page_file(path, request)) {
    return file;
  }
  if (path == "/favicon.svg") {
    return serve_favicon();
  }
  if (path == "/state") {
    return get_state(state);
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
                                      AppState& state) {
  if (state.dev && path == "/eval") {
    return post_eval(request, state);
  }
  if (state.dev && path.starts_with("/eval/") && path.ends_with("/result")) {
    return post_eval_result(path, request, state);
  }
  if (path == "/console") {
    return post_console(request, state);
  }
  return std::nullopt;
}

// The routes that call the backend or the host tool; false for every other.
bool route_later(std::string_view path, const http::Request& request, AppContext& app,
                 const http::Respond& respond) {
  if (request.method == "GET" && path == "/backend-health") {
    get_backend_health(app, respond);
  } else if (request.method == "POST" && path == "/search") {
    post_search(request, app, respond);
  } else if (request.method == "POST" && path == "/part") {
    post_part(request, app, respond);
  } else if (request.method == "POST" && path == "/bom") {
    post_bom(request, app, respond);
  } else if (request.method == "POST" && path == "/shutdown") {
    post_shutdown(app, respond);
  } else {
    return false;
  }
  return true;
}

// The routes that change what the app holds or does: all of them take JSON.
bool changes_state(std::string_view method, std::string_view path, bool dev) {
  if (method == "DELETE") {
    return path == "/console";
  }
  if (method != "POST") {
    return false;
  }
  if (path == "/search" || path == "/part" || path == "/bom" || path == "/console" ||
      path == "/shutdown") {
    return true;
  }
  return dev && (path == "/eval" || (path.starts_with("/eval/") && path.ends_with("/result")));
}

std::optional<http::Reply> refusal(const http::Request& request, std::string_view path,
                                   const AppContext& app) {
  if (auto refused = host_refusal(request, app.access)) {
    return refused;
  }
  if (changes_state(request.method, path, app.state.dev)) {
    return change_refusal(request, app.access);
  }
  return std::nullopt;
}

}  // namespace

void handle_request(const http::Request& request, AppContext& app, const http::Respond& respond) {
  const std::string_view path = route_path(request.target);
  if (auto refused = refusal(request, path, app)) {
    respond(std::move(*refused));
    return;
  }
  if (route_later(path, request, app, respond)) {
    return;
  }
  std::optional<http::Reply> reply;
  if (request.method == "GET") {
    reply = route_get(path, request, app.state);
  } else if (request.method == "POST") {
    reply = route_post(path, request, app.state);
  } else if (request.method == "DELETE" && path == "/console") {
    reply = delete_console(app.state);
  }
  respond(reply ? std::move(*reply) : unknown_endpoint(request.method, path));
}

}  // namespace quarnel::app::mod
