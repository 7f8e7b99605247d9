#include <chrono>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "env_guard.hpp"
#include "quota/tracker.hpp"
#include "support/process.hpp"

namespace quarnel::quota {
namespace {

namespace fs = std::filesystem;

std::string utc_day_now() {
  using namespace std::chrono;
  const year_month_day day{floor<days>(system_clock::now())};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return buffer;
}

// today_ct with a search path that holds only this test's own `date`, if any.
class TodayTest : public ::testing::Test {
 protected:
  void install_date(const std::string& script_body) {
    const fs::path script = bin_.path() / "date";
    testing::write_file(script, "#!/bin/sh\n" + script_body + "\n");
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  // The UTC day, allowing for midnight passing during the call.
  void expect_utc_fallback() {
    const std::string before = utc_day_now();
    const std::string key = today_ct();
    const std::string after = utc_day_now();
    EXPECT_TRUE(key == before || key == after) << key;
  }

  testing::TempDir bin_;
  EnvGuard path_{"PATH", bin_.path().string()};
};

TEST_F(TodayTest, TheKeyIsWhatDatePrintsForChicago) {
  const EnvGuard no_tz("TZ", std::nullopt);
  const fs::path seen = bin_.path() / "seen";
  install_date("printf '%s|%s|%s' \"$#\" \"$1\" \"$TZ\" > '" + seen.string() +
               "'\necho 2024-02-29");
  EXPECT_EQ(today_ct(), "2024-02-29");
  EXPECT_EQ(testing::read_file(seen), "1|+%Y-%m-%d|America/Chicago");
  EXPECT_EQ(std::getenv("TZ"), nullptr) << "the time zone is the child's alone";
}

TEST_F(TodayTest, OutputIsTrimmedAndOnlyItsLengthChecked) {
  const struct {
    const char* printf_argument;
    const char* key;
  } cases[] = {
      {"'  2024-02-29 \\n\\n'", "2024-02-29"},
      {"'\\t2025-12-31\\r\\n'", "2025-12-31"},
      {"'abcdefghij'", "abcdefghij"},
      {"'2024/02/29'", "2024/02/29"},
  };
  for (const auto& c : cases) {
    install_date(std::string("printf ") + c.printf_argument);
    EXPECT_EQ(today_ct(), c.key) << c.printf_argument;
  }
}

TEST_F(TodayTest, FallsBackToTheUtcDayWhenDateCannotTell) {
  const char* const scripts[] = {
      "echo 2024-02-2",               // nine bytes
      "echo 2024-02-290",             // eleven bytes
      "echo",                         // nothing
      "echo 2024-02-29; exit 1",      // failure status
      "printf '2024-02-\\377\\377'",  // ten bytes, not UTF-8
      "echo 2024-02-29 >&2",          // only on standard error
      "kill -9 $$",                   // killed by a signal
  };
  for (const char* script : scripts) {
    install_date(script);
    SCOPED_TRACE(script);
    expect_utc_fallback();
  }
}

TEST_F(TodayTest, FallsBackToTheUtcDayWithoutDateOnThePath) {
  ASSERT_FALSE(fs::exists(bin_.path() / "date"));
  expect_utc_fallback();
}

TEST(QuotaAlertText, IsTheFixedMessageWithTheDaysFigures) {
  EXPECT_EQ(quota_alert_text({"2024-02-29", 12, 345, 1709200000, true}),
            "\xE2\x9A\xA0\xEF\xB8\x8F *Mouser daily API quota exhausted.*\n"
            "Key used up for 2024-02-29 \xE2\x80\x94 resets at midnight CT.\n"
            "Usage today: 12 searches, 345 results returned.\n"
            "(DigiKey + JLCPCB are unaffected.)");
}

}  // namespace
}  // namespace quarnel::quota
