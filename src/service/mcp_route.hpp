#pragma once
// /mcp: the service's MCP server over Streamable HTTP. Stateless: every POST carries one
// JSON-RPC message and gets its answer as application/json (202 without a body for a
// notification); there is no event stream (GET is 405) and no session. Tool calls are the
// service's own actions, so they share its cache, quota and pacing, and the key stays here.
#include <string_view>

#include "http/server.hpp"
#include "service/state.hpp"

namespace quarnel::service {

// Whether a browser page of this origin may use /mcp: loopback origins (http or https on
// localhost, 127.x.x.x or [::1], any port) and those listed in `allowed`, comma-separated
// (QUARNEL_MCP_ALLOWED_ORIGINS). Refusing others keeps pages of other sites, including one whose
// name was rebound to this host's address, from calling the tools.
bool origin_allowed(std::string_view origin, std::string_view allowed);

// On the loop thread, for every method on /mcp.
// `client` is whose daily share the tools' Mouser calls are taken from.
void handle_mcp(ServiceState& state, const std::string& client, const http::Request& request,
                const http::Respond& respond);

}  // namespace quarnel::service
