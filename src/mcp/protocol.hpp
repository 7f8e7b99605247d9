#pragma once
// The Model Context Protocol as quarnel serves it, for both transports (standard input/output
// and POST /mcp): JSON-RPC 2.0 messages in, answers out. A tool call becomes an action of the
// service's protocol ({"action":"search", ...}), run by whoever owns the transport: the service
// itself, a backend over HTTP, or this process in direct mode. No I/O here.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace quarnel::mcp {

inline constexpr std::string_view newest_version = "2025-11-25";
inline constexpr std::string_view older_version = "2025-06-18";

// Whether this server speaks that protocol revision.
bool supports_version(std::string_view version);

// JSON-RPC error codes.
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
// Implementation-defined: the transport refused the message (origin, protocol version).
inline constexpr int refused = -32000;

// {"jsonrpc":"2.0","id":id,"error":{"code":code,"message":message}}
Json error_response(const Json& id, int code, std::string_view message);

// Receives the action's answer: the record, or {"error": text}.
using ActionDone = std::function<void(Json answer)>;
// Runs an action body and calls `done` once, at once or later, on the session's thread.
using RunAction = std::function<void(Json action, ActionDone done)>;
// Receives the answer to one message, once: a JSON-RPC response, or nothing for a notification
// or a client's response.
using Reply = std::function<void(std::optional<Json> answer)>;

// One client's conversation. Used from one thread. Over HTTP every message is a session of its
// own (the transport is stateless); over standard input/output one session lasts the process.
class Session {
 public:
  explicit Session(RunAction run_action);

  // Answers one message (the text of one JSON value) through `reply`.
  void handle(std::string_view message, const Reply& reply);

  // Requests whose answer is still to come.
  std::size_t in_progress() const { return in_progress_->size(); }

 private:
  void handle_request(const Json& id, const std::string& method, const Json& params,
                      const Reply& reply);
  void call_tool(const Json& id, const Json& params, const Reply& reply);

  RunAction run_action_;
  // Ids as compact JSON (1 and "1" are different ids); shared with the calls under way, so that
  // a call may finish after its session has gone.
  std::shared_ptr<std::set<std::string>> in_progress_;
};

}  // namespace quarnel::mcp
