#include "app/mod/response.hpp"
#include "app/mod/routes.hpp"

namespace quarnel::app::mod {

http::Reply post_console(const http::Request& request, AppState& state) {
  auto message = read_json_body(request);
  if (!message) {
    return error_response(400, message.error());
  }
  // A full buffer never refuses a message: the oldest one makes room.
  state.console.with([&](ConsoleBuffer& buffer) { buffer.push(std::move(*message)); });
  return json_response(200, Json{{"ok", true}});
}

http::Reply get_console(AppState& state) {
  auto messages = state.console.with([](const ConsoleBuffer& buffer) { return buffer.entries(); });
  return json_response(200, Json{{"messages", std::move(messages)}});
}

http::Reply delete_console(AppState& state) {
  state.console.with([](ConsoleBuffer& buffer) { buffer.clear(); });
  return json_response(200, Json{{"ok", true}});
}

}  // namespace quarnel::app::mod
