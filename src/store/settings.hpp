#pragma once
// Where the answer store lives, how large it may grow, and how old a stored answer may be when
// it stands in for one Mouser cannot give. Each setting comes from the environment; a bad value
// is an error text the caller turns into a usage error.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/expected.hpp"

namespace quarnel::store {

inline constexpr std::uint64_t bytes_per_megabyte = 1024 * 1024;
inline constexpr std::uint64_t default_max_megabytes = 256;
inline constexpr std::uint64_t largest_max_megabytes = 1024 * 1024;  // a tebibyte
inline constexpr std::chrono::seconds default_stale_max_age = std::chrono::days(7);
inline constexpr std::chrono::seconds largest_stale_max_age = std::chrono::days(3650);

// A path given on the command line or in QUARNEL_STORE: `none` turns the store off (a file
// of that name is still reachable as `./none`).
std::optional<std::filesystem::path> store_path_from_setting(std::string_view value);

// $XDG_STATE_HOME/quarnel/answers.sqlite3, or ~/.local/state/quarnel/answers.sqlite3 when
// XDG_STATE_HOME is unset, empty or relative; nothing when HOME is missing as well.
std::optional<std::filesystem::path> default_store_path();

// QUARNEL_STORE when set and non-empty, otherwise the default path.
std::optional<std::filesystem::path> store_path_from_environment();

// QUARNEL_STORE_MAX_MB: whole megabytes (MiB) from 1 to 1048576; the result is in bytes.
Expected<std::uint64_t> parse_store_max_mb(std::string_view text);
// The variable's value in bytes, 256 MiB when unset or empty.
Expected<std::uint64_t> store_max_bytes_from_environment();

// QUARNEL_STALE_MAX_AGE: a whole number followed by s, m, h or d (90s, 30m, 12h, 7d), at least
// one second and at most 3650 days.
Expected<std::chrono::seconds> parse_stale_max_age(std::string_view text);
// The variable's value, seven days when unset or empty.
Expected<std::chrono::seconds> stale_max_age_from_environment();

}  // namespace quarnel::store
