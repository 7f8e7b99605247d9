#include "service/service.hpp"

#include <malloc.h>

#include <algorithm>
#include <string>

#include "base/console.hpp"
#include "base/env.hpp"
#include "base/workers.hpp"
#include "http/client.hpp"
#include "http/server.hpp"
#include "service/kept_answers.hpp"
#include "service/routing.hpp"
#include "service/state.hpp"
#include "store/settings.hpp"
#include "upstream/limits.hpp"

namespace quarnel::service {
namespace {

// Enough threads for every call the pacing lets start while earlier ones (15 s at most) are
// still out, and a few for the alert posts; more would only sit idle.
constexpr unsigned spare_workers = 4;
constexpr unsigned max_workers = 64;

// glibc gives each thread that allocates an arena of its own, and keeps what it frees there;
// with a few dozen workers that would hold memory no request needs. Two arenas serve the I/O
// thread, the loop and the workers well enough: the workers spend their time waiting on Mouser.
void share_allocator_arenas() {
  mallopt(M_ARENA_MAX, 2);
}

unsigned worker_count(const upstream::Limits& limits) {
  return std::min(limits.rate_per_minute, max_workers - spare_workers) + spare_workers;
}

void print_routes() {
  const std::string cyan(console::cyan);
  const std::string reset(console::reset);
  console::print_plain("  " + cyan + "GET  /health" + reset + "  — health check + live API ping");
  console::print_plain("  " + cyan + "GET  /search?keyword=..." + reset + "  — keyword/MPN search");
  console::print_plain("  " + cyan + "GET  /part?partNumber=..." + reset + "  — part lookup");
  console::print_plain("  " + cyan + "POST /" + reset + "  — action-based API");
  console::print_plain("  " + cyan + "POST /mcp" + reset + "  — MCP server for AI assistants");
}

}  // namespace

Status run_service(const ServeArgs& args) {
  share_allocator_arenas();
  auto tokens = tokens_from_environment();
  if (!tokens) {
    return fail(tokens.error());
  }
  const std::string api_key = env::non_empty("MOUSER_API_KEY").value_or("");
  if (api_key.empty()) {
    console::print_warn("MOUSER_API_KEY is not set — service will return errors for live queries.");
  }
  const std::string address = http::endpoint_text(args.bind, args.port);
  auto server = http::Server::listen(args.bind, args.port);
  if (!server) {
    return fail("bind " + address + ": " + server.error());
  }
  const auto limits = upstream::process_limits();
  Workers workers(worker_count(limits));
  ServiceState state(**server, workers, limits);
  state.api_key = api_key;
  state.tokens = std::move(*tokens);
  state.kept.keeping =
      upstream::open_keeping(args.store ? store::store_path_from_setting(*args.store)
                                        : store::store_path_from_environment());
  refresh_store_figures(state);
  state.port = args.port;
  console::print_ok("quarnel backend listening on port " + std::to_string(args.port));
  print_routes();
  (*server)->run([&state](http::Request request,
                          http::Respond respond) { handle_request(state, request, respond); },
                 [&state](const http::Request& request) { return quick_reply(state, request); });
  // Calls still out need not finish: nobody waits for their answers any more.
  http::abandon_all_requests();
  return {};
}

}  // namespace quarnel::service
