#pragma once
// Who may use the app: only this machine's browser pages of the app itself. A request whose
// Host names another site (a DNS-rebinding page) is refused, and a request that changes state
// must be JSON, which a page of another site cannot send without the app's consent (which it
// never gives: no CORS headers), and must not come from another origin.
#include <cstdint>
#include <optional>
#include <string>

#include "http/server.hpp"

namespace quarnel::app::mod {

struct AccessRules {
  std::uint16_t port = 0;
  std::string bind;                      // the address the app listens on
  std::optional<std::string> proxy_url;  // the page's URL behind a proxy (VSCODE_PROXY_URI)
};

// 403 {"error":"forbidden host"} for a Host that names another site than the app's own (a
// loopback name or address, the bound address, the proxy's host).
std::optional<http::Reply> host_refusal(const http::Request& request, const AccessRules& rules);

// For a route that changes state: 415 {"error":"Content-Type must be application/json"} for a
// body of any other type, then 403 {"error":"forbidden origin"} for an Origin that is not the
// app's page.
std::optional<http::Reply> change_refusal(const http::Request& request, const AccessRules& rules);

// Whether an address is a loopback one (127.0.0.0/8, ::1) or the name localhost.
bool is_loopback(std::string_view host);

}  // namespace quarnel::app::mod
