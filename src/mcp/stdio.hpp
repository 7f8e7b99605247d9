#pragma once
// The standard input/output transport: newline-delimited JSON-RPC messages on standard input,
// answers on standard output, one a line. A reader thread splits the input into messages; the
// calling thread answers them one at a time; actions run on worker threads, so that a ping (or
// any other message) is answered while a tool call is under way.
#include <cstddef>
#include <functional>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace quarnel::mcp {

// Longer messages are answered with an error and dropped; the server goes on with the next line.
inline constexpr std::size_t max_message_bytes = 1024 * 1024;

struct StdioActions {
  // Runs an action and waits for its answer (the record, or {"error": text}); on a worker.
  std::function<Json(const Json& action)> run;
  // Called once, from the serving thread, when it ends with actions still running: they should
  // end quickly rather than keep the process alive.
  std::function<void()> abandon;
};

// Serves one client until the end of its input (once the answers still due are written), SIGTERM
// or SIGINT, or standard output closing (the client has gone): each a clean end. Standard output
// carries protocol messages only: anything else the process would write there goes to standard
// error. Fails only when it cannot start.
Status serve_stdio(const StdioActions& actions);

}  // namespace quarnel::mcp
