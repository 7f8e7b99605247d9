#include "base/json.hpp"

#include <algorithm>

template class nlohmann::detail::serializer<nlohmann::json>;

namespace quarnel::json {

std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string pretty(const Json& value) {
  std::string out = value.dump(2, ' ', false, Json::error_handler_t::replace);
  out += '\n';
  return out;
}

namespace {

// The deepest nesting of arrays and objects, brackets inside strings not counted.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Expected<Json> parse(std::string_view text, Depth depth) {
  if (depth == Depth::bounded && nesting_depth(text) > max_depth) {
    return fail("JSON nested deeper than " + std::to_string(max_depth) + " levels");
  }
  try {
    return Json::parse(text);
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
}

std::optional<std::uint64_t> whole_number(const Json& value) {
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>();
  }
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::string describe(const Json& value) {
  return std::string(value.type_name()) + " " + compact(value);
}

}  // namespace quarnel::json
