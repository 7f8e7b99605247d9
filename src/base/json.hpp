#pragma once
// The JSON value of the whole system. nlohmann::json keeps object members in a std::map, so
// every text written from it lists members in ascending byte order at every level.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

// Writing a value is compiled once, in json.cpp, rather than in every file that writes or
// prints one (tests print values on every failed comparison).
extern template class nlohmann::detail::serializer<nlohmann::json>;

namespace quarnel {

using Json = nlohmann::json;

namespace json {

// Compact text: no spaces or line breaks. Invalid UTF-8 in strings is written as U+FFFD
// instead of throwing.
std::string compact(const Json& value);

// Indented by two spaces, one member or element a line, followed by a line feed.
std::string pretty(const Json& value);

// Copying, comparing and writing a value recurse once per level of nesting, so a deeper
// document from outside could exhaust the stack: parse refuses it unless told that the value
// is only ever walked without recursion.
inline constexpr std::size_t max_depth = 1000;
enum class Depth { bounded, any };

// Parses one JSON document (surrounding white space allowed, nothing else after it).
// The error text is the reader's own description, naming the position.
Expected<Json> parse(std::string_view text, Depth depth = Depth::bounded);

// A JSON integer from 0 up, however the value holds it (text read from outside gives unsigned
// numbers, values built in code signed ones); nothing for any other value.
std::optional<std::uint64_t> whole_number(const Json& value);

// A short rendering of a value for messages: its kind and its content.
std::string describe(const Json& value);

}  // namespace json
}  // namespace quarnel
