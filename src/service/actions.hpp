#pragma once
// The action protocol of POST /: a JSON body naming "search", "part" or "health".
#include <cstdint>

#include "base/json.hpp"
#include "http/server.hpp"
#include "service/state.hpp"

namespace quarnel::service {

// Member `limit` when it is a JSON integer from 0 to 2^64 - 1, keeping its low 32 bits; else 10.
std::uint32_t action_limit(const Json& request);

http::Reply handle_action(ServiceState& state, const std::string& body);

}  // namespace quarnel::service
