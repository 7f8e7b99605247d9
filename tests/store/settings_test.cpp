#include "store/settings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quota/env_guard.hpp"

namespace quarnel::store {
namespace {

using quota::EnvGuard;
using std::chrono::seconds;
constexpr std::uint64_t mib = 1024 * 1024;

TEST(StoreMaxMb, AcceptsWholeMegabytesFromOneToATebibyte) {
  const std::pair<const char*, std::uint64_t> good[] = {
      {"1", mib},         {"256", 256 * mib},         {" 512\t", 512 * mib},
      {"0064", 64 * mib}, {"1048576", 1048576 * mib},
  };
  for (const auto& [text, bytes] : good) {
    auto parsed = parse_store_max_mb(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, bytes) << text;
  }
  for (const char* text : {"", " ", "0", "-1", "+5", "1.5", "10MB", "1e3", "abc", "1048577",
                           "99999999999999999999999", "\xff"}) {
    auto parsed = parse_store_max_mb(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_NE(parsed.error().find("QUARNEL_STORE_MAX_MB must be a whole number of megabytes"),
              std::string::npos)
        << parsed.error();
  }
  EXPECT_EQ(parse_store_max_mb("10MB").error(),
            "QUARNEL_STORE_MAX_MB must be a whole number of megabytes from 1 to 1048576, not "
            "\"10MB\".");
}

TEST(StaleMaxAge, AcceptsANumberWithItsUnit) {
  const std::pair<const char*, seconds> good[] = {
      {"90s", seconds(90)},
      {"30m", seconds(1800)},
      {"12h", seconds(43200)},
      {"7d", seconds(604800)},
      {" 1s\n", seconds(1)},
      {"3650d", seconds(315'360'000)},
      {"87600h", seconds(315'360'000)},
      {"007m", seconds(420)},
  };
  for (const auto& [text, age] : good) {
    auto parsed = parse_stale_max_age(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, age) << text;
  }
  const std::pair<const char*, const char*> bad[] = {
      {"", "a whole number followed by s, m, h or d"},
      {"7", "a whole number followed by s, m, h or d"},
      {"d", "a whole number followed by s, m, h or d"},
      {"7x", "a whole number followed by s, m, h or d"},
      {"7D", "a whole number followed by s, m, h or d"},
      {"7 d", "a whole number followed by s, m, h or d"},
      {"7dd", "a whole number followed by s, m, h or d"},
      {"-7d", "a whole number followed by s, m, h or d"},
      {"+7d", "a whole number followed by s, m, h or d"},
      {"1.5h", "a whole number followed by s, m, h or d"},
      {"99999999999999999999s", "a whole number followed by s, m, h or d"},
      {"0s", "at least 1s and at most 3650d"},
      {"3651d", "at least 1s and at most 3650d"},
      {"87601h", "at least 1s and at most 3650d"},
      {"18446744073709551615m", "at least 1s and at most 3650d"},
  };
  for (const auto& [text, why] : bad) {
    auto parsed = parse_stale_max_age(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(),
              "QUARNEL_STALE_MAX_AGE must be " + std::string(why) +
                  (std::string(why).starts_with("a whole") ? " (like 90s, 30m, 12h or 7d)" : "") +
                  ", not \"" + text + "\".");
  }
}

TEST(StoreSettings, EnvironmentValuesAndTheirDefaults) {
  {
    EnvGuard size("QUARNEL_STORE_MAX_MB", std::nullopt);
    EnvGuard age("QUARNEL_STALE_MAX_AGE", "");
    EXPECT_EQ(store_max_bytes_from_environment(), 256 * mib);
    EXPECT_EQ(stale_max_age_from_environment(), seconds(7 * 86400));
  }
  {
    EnvGuard size("QUARNEL_STORE_MAX_MB", "16");
    EnvGuard age("QUARNEL_STALE_MAX_AGE", "12h");
    EXPECT_EQ(store_max_bytes_from_environment(), 16 * mib);
    EXPECT_EQ(stale_max_age_from_environment(), seconds(12 * 3600));
  }
  {
    EnvGuard size("QUARNEL_STORE_MAX_MB", "lots");
    EnvGuard age("QUARNEL_STALE_MAX_AGE", "forever");
    EXPECT_FALSE(store_max_bytes_from_environment());
    EXPECT_FALSE(stale_max_age_from_environment());
  }
}

TEST(StorePath, NoneTurnsTheStoreOffAndAnythingElseIsAPath) {
  EXPECT_EQ(store_path_from_setting("none"), std::nullopt);
  EXPECT_EQ(store_path_from_setting("./none"), std::filesystem::path("./none"));
  EXPECT_EQ(store_path_from_setting("None"), std::filesystem::path("None"));
  EXPECT_EQ(store_path_from_setting("/srv/q/answers.db"),
            std::filesystem::path("/srv/q/answers.db"));
}

TEST(StorePath, FromTheEnvironmentWithXdgAndHomeFallbacks) {
  struct Case {
    std::optional<std::string> store, state_home, home;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {std::nullopt, "/var/state", "/home/u", "/var/state/quarnel/answers.sqlite3"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/state/quarnel/answers.sqlite3"},
      {"", "", "/home/u", "/home/u/.local/state/quarnel/answers.sqlite3"},
      {std::nullopt, "relative/state", "/home/u", "/home/u/.local/state/quarnel/answers.sqlite3"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"/data/answers.sqlite3", "/var/state", "/home/u", "/data/answers.sqlite3"},
      {"none", "/var/state", "/home/u", std::nullopt},
  };
  for (const auto& c : cases) {
    EnvGuard store("QUARNEL_STORE", c.store);
    EnvGuard state_home("XDG_STATE_HOME", c.state_home);
    EnvGuard home("HOME", c.home);
    EXPECT_EQ(store_path_from_environment(), c.expected)
        << c.store.value_or("(unset)") << " " << c.state_home.value_or("(unset)") << " "
        << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace quarnel::store
