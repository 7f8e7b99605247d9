#pragma once
// The service's request handling: one request in, one reply out through `respond`, at once or
// when a Mouser call comes back. No sockets here, so the routing table can be exercised
// directly.
#include <optional>

#include "http/server.hpp"
#include "service/state.hpp"

namespace quarnel::service {

// Who asks, as the service counts its clients' shares: "token NAME" for a request that carries
// one of the access tokens, "address A.B.C.D" when the service is open; nothing for a request
// without a token the service knows.
std::optional<std::string> caller_of(const ServiceState& state, const http::Request& request);

// On the loop thread.
void handle_request(ServiceState& state, const http::Request& request,
                    const http::Respond& respond);

// On an I/O thread, before the loop: the replies that need nothing the loop owns (CORS
// pre-flights, the landing page, cached answers); nothing for every other request.
std::optional<http::Reply> quick_reply(ServiceState& state, const http::Request& request);

}  // namespace quarnel::service
