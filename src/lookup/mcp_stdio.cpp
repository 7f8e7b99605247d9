#include "lookup/mcp_stdio.hpp"

#include <atomic>
#include <cstdio>
#include <utility>

#include "base/console.hpp"
#include "base/json.hpp"
#include "http/client.hpp"
#include "lookup/backend.hpp"
#include "lookup/direct.hpp"
#include "mcp/stdio.hpp"

namespace quarnel::lookup {
namespace {

enum class Mode { unknown, backend, direct };

// Says on standard error where the calls go, whenever that changes.
void tell_mode(std::atomic<Mode>& told, Mode now, const std::string& backend) {
  if (told.exchange(now) == now) {
    return;
  }
  if (now == Mode::direct) {
    console::print_warn(no_backend_warning);
  } else {
    const std::string line = "quarnel mcp: tool calls go to the backend at " + backend + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

Json run_action(const std::optional<std::string>& api, std::atomic<Mode>& told,
                const Json& action) {
  const auto backend = resolve_backend(api);
  if (!backend) {
    tell_mode(told, Mode::direct, {});
    return run_action_directly(action);
  }
  tell_mode(told, Mode::backend, *backend);
  auto reply = backend_post(*backend, action);
  if (!reply) {
    return Json{{"error", reply.error()}};
  }
  return std::move(*reply);
}

}  // namespace

Status run_mcp(const McpArgs& args) {
  std::atomic<Mode> told{Mode::unknown};
  return mcp::serve_stdio(mcp::StdioActions{
      .run = [&args, &told](const Json& action) { return run_action(args.api, told, action); },
      .abandon = [] { http::abandon_all_requests(); }});
}

}  // namespace quarnel::lookup
