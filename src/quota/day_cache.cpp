#include "quota/day_cache.hpp"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "quota/tracker.hpp"

namespace quarnel::quota {
namespace {

using Clock = std::chrono::system_clock;

constexpr std::chrono::minutes longest_reuse{10};
constexpr std::chrono::minutes reuse_without_zone_data{1};

// The next midnight in Chicago after `now`, when ICU has the zone's rules.
std::optional<Clock::time_point> next_central_midnight(Clock::time_point now) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone("America/Chicago"));
  if (!zone || *zone == icu::TimeZone::getUnknown()) {
    return std::nullopt;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(zone.release(), status);
  const auto now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  calendar.setTime(static_cast<UDate>(now_ms), status);
  calendar.set(UCAL_HOUR_OF_DAY, 0);
  calendar.set(UCAL_MINUTE, 0);
  calendar.set(UCAL_SECOND, 0);
  calendar.set(UCAL_MILLISECOND, 0);
  calendar.add(UCAL_DATE, 1, status);
  const UDate midnight = calendar.getTime(status);
  if (U_FAILURE(status)) {
    return std::nullopt;
  }
  return Clock::time_point(std::chrono::milliseconds(static_cast<std::int64_t>(midnight)));
}

struct CachedDay {
  std::string key;
  Clock::time_point asked_at;
  Clock::time_point valid_until;
};

}  // namespace

std::string cached_today_ct() {
  static std::mutex mutex;
  static std::optional<CachedDay> cached;
  const std::lock_guard lock(mutex);
  const auto now = Clock::now();
  // A clock set back past the moment of asking invalidates the answer too.
  if (cached && now >= cached->asked_at && now < cached->valid_until) {
    return cached->key;
  }
  const auto midnight = next_central_midnight(now);
  const auto valid_until =
      midnight ? std::min(*midnight, now + longest_reuse) : now + reuse_without_zone_data;
  cached = CachedDay{today_ct(), now, valid_until};
  return cached->key;
}

}  // namespace quarnel::quota
