#pragma once
// Environment variables and the run-time settings derived from them.
#include <optional>
#include <string>

namespace quarnel::env {

// The variable's value when it is set and valid UTF-8; nothing otherwise.
std::optional<std::string> text(const char* name);

// The variable's value when set, valid UTF-8 and not empty.
std::optional<std::string> non_empty(const char* name);

// QUARNEL_MOUSER_BASE_URL when set and non-empty, else the build-time Mouser base URL.
std::string mouser_base_url();

// QUARNEL_QUOTA_FILE when set and non-empty, else /tmp/quarnel-quota.json.
std::string quota_file_path();

}  // namespace quarnel::env
