#include "upstream/limits.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quota/env_guard.hpp"

namespace quarnel::upstream {
namespace {

using namespace std::chrono_literals;
using quota::EnvGuard;

TEST(UpstreamLimits, SettingsArePositiveIntegersOrTheDefaults) {
  {
    const EnvGuard rate("MOUSER_RATE_PER_MINUTE", std::nullopt);
    const EnvGuard daily("MOUSER_DAILY_LIMIT", std::nullopt);
    const auto limits = limits_from_environment();
    ASSERT_TRUE(limits.has_value());
    EXPECT_EQ(limits->rate_per_minute, 30U);
    EXPECT_EQ(limits->daily_limit, 1000U);
    EXPECT_EQ(limits->longest_wait, 10s);
  }
  const EnvGuard rate("MOUSER_RATE_PER_MINUTE", "3");
  const EnvGuard daily("MOUSER_DAILY_LIMIT", "18446744073709551615");
  const auto limits = limits_from_environment();
  ASSERT_TRUE(limits.has_value()) << limits.error();
  EXPECT_EQ(limits->rate_per_minute, 3U);
  EXPECT_EQ(limits->daily_limit, 18446744073709551615U);
}

TEST(UpstreamLimits, BadValuesAreRefusedByName) {
  const char* const bad[] = {"", "0", "-1", "+5", " 5", "5 ", "2.5", "abc", "4294967296"};
  for (const char* value : bad) {
    const EnvGuard rate("MOUSER_RATE_PER_MINUTE", value);
    const auto limits = limits_from_environment();
    ASSERT_FALSE(limits.has_value()) << value;
    EXPECT_EQ(
        limits.error(),
        std::string("MOUSER_RATE_PER_MINUTE must be a positive integer, not '") + value + "'");
    EXPECT_EQ(process_limits().rate_per_minute, 30U) << "the default stands in";
  }
  const EnvGuard daily("MOUSER_DAILY_LIMIT", "18446744073709551616");
  EXPECT_FALSE(limits_from_environment().has_value());
}

TEST(UpstreamLimits, RefusalTextsNameTheSettingAndTheWholeSeconds) {
  Limits limits;
  EXPECT_EQ(rate_refusal(limits, 12'001ms), "Mouser rate limit: 30 calls a minute; retry in 13 s");
  EXPECT_EQ(rate_refusal(limits, 0ms), "Mouser rate limit: 30 calls a minute; retry in 1 s");
  limits.rate_per_minute = 3;
  limits.daily_limit = 50;
  EXPECT_EQ(rate_refusal(limits, 60'000ms), "Mouser rate limit: 3 calls a minute; retry in 60 s");
  EXPECT_EQ(daily_limit_refusal(limits),
            "Mouser daily limit of 50 calls reached; it resets at midnight US Central time");
}

}  // namespace
}  // namespace quarnel::upstream
