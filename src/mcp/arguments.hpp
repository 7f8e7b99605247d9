#pragma once
// A tool call's arguments read into an action of the service's protocol, with the limits the
// tools' input schemas announce.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace quarnel::mcp {

inline constexpr std::int64_t max_search_limit = 50;
inline constexpr std::int64_t default_search_limit = 10;
inline constexpr std::size_t max_bom_lines = 500;
inline constexpr std::int64_t max_quantity = 1'000'000;
inline constexpr std::int64_t max_boards = 1'000'000;

// A value as messages quote it: compact JSON, cut after max_quoted_bytes (with "..."), so that
// a huge argument or answer makes no huge text.
inline constexpr std::size_t max_quoted_bytes = 60;
std::string quoted(const Json& value);

// The action body for a call of a known tool, or the error text naming the argument at fault
// ("`limit` must be a whole number from 1 to 50, got 0").
Expected<Json> action_for(std::string_view tool, const Json& arguments);

}  // namespace quarnel::mcp
