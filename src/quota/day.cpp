#include <array>
#include <chrono>
#include <cstdio>

#include "base/subprocess.hpp"
#include "base/text.hpp"
#include "quota/tracker.hpp"

namespace quarnel::quota {
namespace {

constexpr std::size_t day_key_length = 10;

// The UTC calendar day of the system clock, for when `date` cannot tell the Central one.
std::string utc_day() {
  using namespace std::chrono;
  auto now = floor<seconds>(system_clock::now());
  if (now.time_since_epoch().count() < 0) {
    now = sys_seconds{};
  }
  const year_month_day day{floor<days>(now)};
  std::array<char, 16> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return buffer.data();
}

}  // namespace

std::string today_ct() {
  const process::Command command{
      {"date", "+%Y-%m-%d"}, {{"TZ", "America/Chicago"}}, {}, std::chrono::seconds(5)};
  const auto outcome = process::run(command);
  if (!outcome || !outcome->success() || !text::is_valid_utf8(outcome->out)) {
    return utc_day();
  }
  std::string key = text::trim(outcome->out);
  // Only the length is checked: whatever `date` prints as ten bytes is the day's key.
  return key.size() == day_key_length ? key : utc_day();
}

}  // namespace quarnel::quota
