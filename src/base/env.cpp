#include "base/env.hpp"

#include <cstdlib>

#include "base/text.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::env {

std::optional<std::string> text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !text::is_valid_utf8(value)) {
    return std::nullopt;
  }
  return std::string(value);
}

std::optional<std::string> non_empty(const char* name) {
  auto value = text(name);
  if (!value || value->empty()) {
    return std::nullopt;
  }
  return value;
}

std::string mouser_base_url() {
  return non_empty("QUARNEL_MOUSER_BASE_URL").value_or(std::string(build::mouser_base_url));
}

std::string quota_file_path() {
  return non_empty("QUARNEL_QUOTA_FILE").value_or("/tmp/quarnel-quota.json");
}

}  // namespace quarnel::env
