#pragma once
// The service's request handling: one request in, one reply out. No sockets here, so the
// routing table can be exercised directly.
#include "http/server.hpp"
#include "service/state.hpp"

namespace quarnel::service {

http::Reply handle_request(ServiceState& state, const http::Request& request);

}  // namespace quarnel::service
