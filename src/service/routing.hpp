#pragma once
// The service's request handling: one request in, one reply out through `respond`, at once or
// when a Mouser call comes back. No sockets here, so the routing table can be exercised
// directly.
#include <optional>

#include "http/server.hpp"
#include "service/state.hpp"

namespace quarnel::service {

// On the loop thread.
void handle_request(ServiceState& state, const http::Request& request,
                    const http::Respond& respond);

// On an I/O thread, before the loop: the replies that need nothing the loop owns (CORS
// pre-flights, the landing page, cached answers); nothing for every other request.
std::optional<http::Reply> quick_reply(ServiceState& state, const http::Request& request);

}  // namespace quarnel::service
