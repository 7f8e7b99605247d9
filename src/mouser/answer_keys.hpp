#pragma once
// The keys an answer is cached and kept under, from the values exactly as received: the same
// question asked through the service or in direct mode finds the same answer.
#include <cstdint>
#include <string>
#include <string_view>

#include "mouser/client.hpp"

namespace quarnel::mouser {

// "s:{keyword}:{limit}:{true|false}"
std::string search_key(std::string_view keyword, std::uint32_t limit, InStockOnly in_stock);

// "p:{partNumber}"
std::string lookup_key(std::string_view part_number);

}  // namespace quarnel::mouser
