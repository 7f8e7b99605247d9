#pragma once
// The search and part operations behind GET /search, GET /part and the actions of POST /:
// the cache first, Mouser on a miss. Both answer the reply body of a success.
#include <cstdint>
#include <string>

#include "base/expected.hpp"
#include "mouser/client.hpp"
#include "service/state.hpp"

namespace quarnel::service {

// The compact SearchResult JSON, from the cache or from a fresh Mouser search.
Expected<std::string> search_operation(ServiceState& state, const std::string& keyword,
                                       std::uint32_t limit, mouser::InStockOnly in_stock);

Expected<std::string> part_operation(ServiceState& state, const std::string& part_number);

}  // namespace quarnel::service
