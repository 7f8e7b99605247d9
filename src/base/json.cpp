#include "base/json.hpp"

namespace quarnel::json {

std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string pretty(const Json& value) {
  std::string out = value.dump(2, ' ', false, Json::error_handler_t::replace);
  out += '\n';
  return out;
}

Expected<Json> parse(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
}

std::string describe(const Json& value) {
  return std::string(value.type_name()) + " " + compact(value);
}

}  // namespace quarnel::json
