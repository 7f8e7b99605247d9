#include "store/settings.hpp"

#include <charconv>
#include <string>

#include "base/env.hpp"
#include "base/text.hpp"

namespace quarnel::store {
namespace {

std::optional<std::uint64_t> whole_number(std::string_view digits) {
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') {
    return std::nullopt;  // from_chars would take a sign
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::chrono::seconds> unit_of(char letter) {
  switch (letter) {
    case 's':
      return std::chrono::seconds(1);
    case 'm':
      return std::chrono::minutes(1);
    case 'h':
      return std::chrono::hours(1);
    case 'd':
      return std::chrono::days(1);
    default:
      return std::nullopt;
  }
}

std::string quoted(std::string_view text) {
  return "\"" + text::decode_utf8_lossy(text) + "\"";
}

}  // namespace

std::optional<std::filesystem::path> store_path_from_setting(std::string_view value) {
  if (value == "none") {
    return std::nullopt;
  }
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> default_store_path() {
  const std::filesystem::path tail = std::filesystem::path("quarnel") / "answers.sqlite3";
  if (auto state_home = env::non_empty("XDG_STATE_HOME")) {
    // Relative values are invalid by the XDG rules and are ignored.
    if (std::filesystem::path(*state_home).is_absolute()) {
      return std::filesystem::path(*state_home) / tail;
    }
  }
  if (auto home = env::non_empty("HOME")) {
    return std::filesystem::path(*home) / ".local" / "state" / tail;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> store_path_from_environment() {
  if (auto value = env::non_empty("QUARNEL_STORE")) {
    return store_path_from_setting(*value);
  }
  return default_store_path();
}

Expected<std::uint64_t> parse_store_max_mb(std::string_view text) {
  const auto megabytes = whole_number(text::trim(text));
  if (!megabytes || *megabytes < 1 || *megabytes > largest_max_megabytes) {
    return fail("QUARNEL_STORE_MAX_MB must be a whole number of megabytes from 1 to " +
                std::to_string(largest_max_megabytes) + ", not " + quoted(text) + ".");
  }
  return *megabytes * bytes_per_megabyte;
}

Expected<std::uint64_t> store_max_bytes_from_environment() {
  if (auto value = env::non_empty("QUARNEL_STORE_MAX_MB")) {
    return parse_store_max_mb(*value);
  }
  return default_max_megabytes * bytes_per_megabyte;
}

Expected<std::chrono::seconds> parse_stale_max_age(std::string_view text) {
  const std::string trimmed = text::trim(text);
  const auto bad = [&](std::string_view why) {
    return fail("QUARNEL_STALE_MAX_AGE must be " + std::string(why) + ", not " + quoted(text) +
                ".");
  };
  if (trimmed.size() < 2) {
    return bad("a whole number followed by s, m, h or d (like 90s, 30m, 12h or 7d)");
  }
  const auto count = whole_number(std::string_view(trimmed).substr(0, trimmed.size() - 1));
  const auto unit = unit_of(trimmed.back());
  if (!count || !unit) {
    return bad("a whole number followed by s, m, h or d (like 90s, 30m, 12h or 7d)");
  }
  // Compared in units first, so that a huge count cannot overflow the multiplication.
  const auto largest_count = static_cast<std::uint64_t>(largest_stale_max_age / *unit);
  if (*count < 1 || *count > largest_count) {
    return bad("at least 1s and at most 3650d");
  }
  return *unit * static_cast<std::int64_t>(*count);
}

Expected<std::chrono::seconds> stale_max_age_from_environment() {
  if (auto value = env::non_empty("QUARNEL_STALE_MAX_AGE")) {
    return parse_stale_max_age(*value);
  }
  return default_stale_max_age;
}

}  // namespace quarnel::store
