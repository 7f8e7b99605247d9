#pragma once
// What an eval id looks like: "ev" and the lower-case hexadecimal of a positive number.
#include <string_view>

namespace quarnel::testing {

inline bool is_eval_id(std::string_view id) {
  const auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (!id.starts_with("ev") || id.size() < 3 || id[2] == '0') {
    return false;
  }
  for (const char c : id.substr(2)) {
    if (!is_hex(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace quarnel::testing
