#include <cstdint>
#include <limits>
#include <optional>

#include "app/mod/response.hpp"
#include "app/mod/routes.hpp"
#include "base/text.hpp"
#include "lookup/backend.hpp"

namespace quarnel::app::mod {
namespace {

// The page asks for 20 results unless it says otherwise, unlike the one-shot commands.
constexpr std::uint64_t default_limit = 20;

const Json* member(const Json& body, const char* name) {
  if (!body.is_object()) {
    return nullptr;
  }
  const auto found = body.find(name);
  return found == body.end() ? nullptr : &*found;
}

std::string string_member(const Json& body, const char* name) {
  const Json* value = member(body, name);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool bool_member(const Json& body, const char* name) {
  const Json* value = member(body, name);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Only a non-negative integer is passed on; anything else (negative, fractional, text,
// missing) becomes the default.
std::uint64_t limit_member(const Json& body) {
  const Json* value = member(body, "limit");
  if (value == nullptr) {
    return default_limit;
  }
  if (value->is_number_unsigned()) {
    return value->get<std::uint64_t>();
  }
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return default_limit;
}

// The number of boards a BOM is priced for: 1 when not given, else a whole number from 1 to
// 2^32 - 1, as the backend takes it; anything else is refused rather than guessed.
std::optional<std::uint64_t> boards_member(const Json& body) {
  const Json* value = member(body, "boards");
  if (value == nullptr) {
    return 1;
  }
  if (!value->is_number_unsigned()) {
    return std::nullopt;
  }
  const auto boards = value->get<std::uint64_t>();
  if (boards == 0 || boards > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return boards;
}

const std::string* backend_error(const Json& answer) {
  const Json* error = member(answer, "error");
  return error != nullptr && error->is_string() ? error->get_ptr<const std::string*>() : nullptr;
}

// Posts an action and turns transport failures and {"error": text} answers into 502s.
Expected<Json> post_action(const std::string& backend, const Json& action) {
  auto answer = lookup::backend_post(backend, action);
  if (!answer) {
    return answer;
  }
  if (const std::string* error = backend_error(*answer)) {
    return fail(*error);
  }
  return answer;
}

}  // namespace

http::Reply get_state(const AppState& state) {
  const auto query = state.last_query.copy();
  const auto results = state.last_results.copy();
  return json_response(200,
                       Json{{"backend", state.backend},
                            {"dev", state.dev},
                            {"last_query", query ? Json(*query) : Json(nullptr)},
                            {"last_results", results ? mouser::to_json(*results) : Json(nullptr)}});
}

void get_backend_health(AppContext& app, const http::Respond& respond) {
  run_then(
      app.workers, app.loop,
      [backend = app.state.backend] { return lookup::backend_get(backend + "/health"); },
      [backend = app.state.backend, respond](Expected<Json> health) {
        if (!health) {
          respond(json_response(502, Json{{"error", health.error()}, {"backend", backend}}));
          return;
        }
        respond(json_response(200, *health));
      });
}

void post_search(const http::Request& request, AppContext& app, const http::Respond& respond) {
  const auto body = read_json_body(request);
  if (!body) {
    respond(error_response(400, body.error()));
    return;
  }
  const std::string keyword = string_member(*body, "keyword");
  if (text::trim(keyword).empty()) {
    respond(error_response(400, "keyword is required"));
    return;
  }
  const Json action{{"action", "search"},
                    {"keyword", keyword},
                    {"limit", limit_member(*body)},
                    {"inStockOnly", bool_member(*body, "inStockOnly")}};
  run_then(
      app.workers, app.loop,
      [backend = app.state.backend, action] { return post_action(backend, action); },
      [&state = app.state, keyword, respond](Expected<Json> answer) {
        if (!answer) {
          respond(error_response(502, answer.error()));
          return;
        }
        state.last_query.set(keyword);
        // An answer that is not a SearchResult still counts as a search, but keeps the old
        // results.
        if (auto results = mouser::read_search_result(*answer)) {
          state.last_results.set(std::move(*results));
        }
        respond(json_response(200, *answer));
      });
}

namespace {

// The backend's answer to the action as it is; a backend that cannot be reached is a 502.
void forward_action(AppContext& app, const Json& action, const http::Respond& respond) {
  run_then(
      app.workers, app.loop,
      [backend = app.state.backend, action] { return post_action(backend, action); },
      [respond](Expected<Json> answer) {
        if (!answer) {
          respond(error_response(502, answer.error()));
          return;
        }
        respond(json_response(200, *answer));
      });
}

}  // namespace

void post_part(const http::Request& request, AppContext& app, const http::Respond& respond) {
  const auto body = read_json_body(request);
  if (!body) {
    respond(error_response(400, body.error()));
    return;
  }
  const std::string part_number = string_member(*body, "partNumber");
  if (text::trim(part_number).empty()) {
    respond(error_response(400, "partNumber is required"));
    return;
  }
  const Json action{{"action", "part"}, {"partNumber", part_number}};
  forward_action(app, action, respond);
}

void post_bom(const http::Request& request, AppContext& app, const http::Respond& respond) {
  const auto body = read_json_body(request);
  if (!body) {
    respond(error_response(400, body.error()));
    return;
  }
  // The lines go on as the page wrote them: the backend reads and checks each one.
  const Json* lines = member(*body, "lines");
  if (lines == nullptr || !lines->is_array() || lines->empty()) {
    respond(error_response(400, "lines is required"));
    return;
  }
  const auto boards = boards_member(*body);
  if (!boards) {
    respond(error_response(400, "boards must be a whole number from 1 to 4294967295"));
    return;
  }
  const Json action{{"action", "bom"}, {"boards", *boards}, {"lines", *lines}};
  forward_action(app, action, respond);
}

void post_shutdown(AppContext& app, const http::Respond& respond) {
  // Whatever removing the tab gives is of no use to anyone any more.
  run_then(
      app.workers, app.loop,
      [remove_tab = app.shutdown.remove_tab] {
        if (remove_tab) {
          remove_tab();
        }
        return true;
      },
      [&shutdown = app.shutdown, respond](bool) {
        auto reply = json_response(200, Json{{"ok", true}, {"shutdown", true}});
        reply.last = true;
        shutdown.requested = true;
        respond(std::move(reply));
      });
}

}  // namespace quarnel::app::mod
