#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/mod/router.hpp"
#include "app/mod/state.hpp"
#include "app/tab/host_tab.hpp"
#include "base/console.hpp"
#include "base/workers.hpp"
#include "http/client.hpp"
#include "http/server.hpp"
#include "lookup/backend.hpp"
#include "quarnel/assets/app_favicon.hpp"

namespace quarnel::app {
namespace {

// Backend calls of the page and of an assistant at once, and the host tool at shutdown.
constexpr unsigned backend_workers = 8;

std::string backend_url(const AppArgs& args) {
  if (args.api && !args.api->empty()) {
    return *args.api;
  }
  return std::string(lookup::default_backend_url);
}

// Only a hint for the user: the app serves whether or not the backend answers now.
void report_backend_health(const std::string& backend) {
  const auto health = lookup::backend_get(backend + "/health");
  if (health) {
    console::print_plain("  backend health: " + json::compact(*health));
  } else {
    console::print_warn("backend unreachable at " + backend + ": " + health.error());
  }
}

void open_host_tab(const AppArgs& args) {
  const std::string url = tab::tab_url(args.port, args.bind);
  const auto opened = tab::open_tab(args.tab_name, url, assets::app_favicon);
  if (opened) {
    console::print_ok("opened Nimbrel tab '" + args.tab_name + "' → " + url);
  } else {
    console::print_warn("couldn't open tab via zarnik-cli: " + opened.error() +
                        ". You can still open " + url + " manually.");
  }
}

}  // namespace

Status run_app(const AppArgs& args) {
  const std::string backend = backend_url(args);
  console::print_ok("Mouser app starting on port " + std::to_string(args.port) +
                    " (backend: " + backend + ")");
  const auto state = std::make_shared<mod::AppState>(backend, args.dev);

  auto server = http::Server::listen(args.bind, args.port);
  if (!server) {
    return fail("bind " + http::endpoint_text(args.bind, args.port) + ": " + server.error());
  }
  if (args.dev && !mod::is_loopback(args.bind)) {
    console::print_warn("--dev on " + http::endpoint_text(args.bind, args.port) +
                        ": anyone who can reach this address can run code in the page");
  }
  report_backend_health(backend);
  if (!args.no_tab) {
    open_host_tab(args);
  }
  console::print_plain("  " + std::string(console::dim) +
                       "Press ctrl-c or curl POST /shutdown to stop." +
                       std::string(console::reset));

  mod::Shutdown shutdown;
  if (!args.no_tab) {
    shutdown.remove_tab = [tab_name = args.tab_name] { (void)tab::remove_tab(tab_name); };
  }
  {
    Workers workers(backend_workers);
    mod::AppContext context{*state, **server, workers, shutdown,
                            mod::AccessRules{args.port, args.bind, tab::proxy_page_url(args.port)}};
    (*server)->run([&](http::Request request, http::Respond respond) {
      mod::handle_request(request, context, respond);
    });
    // Backend calls still out need not finish: nobody waits for their answers any more.
    http::abandon_all_requests();
  }
  if (shutdown.requested) {
    console::print_ok("shutdown requested, exiting");
  }
  return {};
}

}  // namespace quarnel::app
