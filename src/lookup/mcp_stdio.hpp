#pragma once
// `quarnel mcp`: the MCP server on standard input/output for an assistant that starts it.
#include <optional>
#include <string>

#include "base/expected.hpp"

namespace quarnel::lookup {

struct McpArgs {
  std::optional<std::string> api;
};

// Serves until the client ends its input or goes, or a SIGTERM. Tool calls reach Mouser as
// `search` does: through `--api` / MOUSER_API or the local backend when one answers, else in
// direct mode with MOUSER_API_KEY. The backend is looked for at every call, so a backend started
// (or stopped) while the assistant runs is used (or left) from the next call on.
Status run_mcp(const McpArgs& args);

}  // namespace quarnel::lookup
