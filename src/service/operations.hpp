#pragma once
// The search and part operations behind GET /search, GET /part and the actions of POST /: the
// cache first, Mouser on a miss. A hit is answered at once; a miss is answered when its Mouser
// call comes back to the loop.
#include <cstdint>
#include <optional>
#include <string>

#include "http/server.hpp"
#include "mouser/client.hpp"
#include "service/state.hpp"

namespace quarnel::service {

// `client` is whose daily share a Mouser call is taken from (empty: nobody's).
void search_operation(ServiceState& state, const std::string& client, const std::string& keyword,
                      std::uint32_t limit, mouser::InStockOnly in_stock,
                      const http::Respond& respond);

void part_operation(ServiceState& state, const std::string& client, const std::string& part_number,
                    const http::Respond& respond);

// The cached answer of a search or a part lookup, as its 200 reply; for the I/O threads. A part
// that a BOM's lookup found answers a part lookup too.
std::optional<http::Reply> cached_reply(ServiceState& state, const std::string& key);

}  // namespace quarnel::service
