#include "service/service.hpp"

#include <string>

#include "base/console.hpp"
#include "base/env.hpp"
#include "http/server.hpp"
#include "service/routing.hpp"
#include "service/state.hpp"

namespace quarnel::service {
namespace {

void print_routes() {
  const std::string cyan(console::cyan);
  const std::string reset(console::reset);
  console::print_plain("  " + cyan + "GET  /health" + reset + "  — health check + live API ping");
  console::print_plain("  " + cyan + "GET  /search?keyword=..." + reset + "  — keyword/MPN search");
  console::print_plain("  " + cyan + "GET  /part?partNumber=..." + reset + "  — part lookup");
  console::print_plain("  " + cyan + "POST /" + reset + "  — action-based API");
}

}  // namespace

Status run_service(const ServeArgs& args) {
  ServiceState state;
  state.api_key = env::non_empty("MOUSER_API_KEY").value_or("");
  state.port = args.port;
  if (!state.key_configured()) {
    console::print_warn("MOUSER_API_KEY is not set — service will return errors for live queries.");
  }
  const std::string address = "0.0.0.0:" + std::to_string(args.port);
  auto server = http::Server::listen("0.0.0.0", args.port);
  if (!server) {
    return fail("bind " + address + ": " + server.error());
  }
  console::print_ok("quarnel backend listening on port " + std::to_string(args.port));
  print_routes();
  (*server)->run([&state](const http::Request& request) { return handle_request(state, request); });
  return {};
}

}  // namespace quarnel::service
