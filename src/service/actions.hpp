#pragma once
// The action protocol of POST /: a JSON body naming "search", "part", "health" or "bom".
#include <cstdint>
#include <string>

#include "base/json.hpp"
#include "http/server.hpp"
#include "service/state.hpp"

namespace quarnel::service {

// Member `limit` when it is a JSON integer from 0 to 2^64 - 1, keeping its low 32 bits; else 10.
std::uint32_t action_limit(const Json& request);

// `client` is whose daily share the Mouser calls of the action are taken from.
void handle_action(ServiceState& state, const std::string& client, const std::string& body,
                   const http::Respond& respond);

// The cache key a body's search or part action would use; nothing for any other body.
std::optional<std::string> action_cache_key(const std::string& body);

}  // namespace quarnel::service
