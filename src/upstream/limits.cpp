#include "upstream/limits.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "base/env.hpp"

namespace quarnel::upstream {
namespace {

// A whole number from 1 to `max`, digits only.
Expected<std::uint64_t> positive_setting(const char* name, std::uint64_t max) {
  const auto value = env::text(name);
  const std::string shown = value.value_or("");
  const auto refuse = [&] {
    return fail(std::string(name) + " must be a positive integer, not '" + shown + "'");
  };
  if (!value || value->empty()) {
    return refuse();
  }
  std::uint64_t number = 0;
  for (const char c : *value) {
    if (c < '0' || c > '9') {
      return refuse();
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (max - digit) / 10) {
      return refuse();
    }
    number = number * 10 + digit;
  }
  if (number == 0) {
    return refuse();
  }
  return number;
}

bool is_set(const char* name) {
  return std::getenv(name) != nullptr;
}

}  // namespace

Expected<Limits> limits_from_environment() {
  Limits limits;
  if (is_set("MOUSER_RATE_PER_MINUTE")) {
    auto rate = positive_setting("MOUSER_RATE_PER_MINUTE", std::numeric_limits<unsigned>::max());
    if (!rate) {
      return fail(rate.error());
    }
    limits.rate_per_minute = static_cast<unsigned>(*rate);
  }
  if (is_set("MOUSER_DAILY_LIMIT")) {
    auto daily = positive_setting("MOUSER_DAILY_LIMIT", std::numeric_limits<std::uint64_t>::max());
    if (!daily) {
      return fail(daily.error());
    }
    limits.daily_limit = *daily;
  }
  if (is_set("QUARNEL_CLIENT_CALLS_PER_DAY")) {
    auto share =
        positive_setting("QUARNEL_CLIENT_CALLS_PER_DAY", std::numeric_limits<std::uint64_t>::max());
    if (!share) {
      return fail(share.error());
    }
    limits.client_calls_per_day = *share;
  }
  return limits;
}

Limits process_limits() {
  return limits_from_environment().value_or(Limits{});
}

std::int64_t retry_after_seconds(std::chrono::milliseconds wait) {
  return std::max<std::int64_t>(1, (wait.count() + 999) / 1000);
}

std::string rate_refusal(const Limits& limits, std::chrono::milliseconds retry_after) {
  return "Mouser rate limit: " + std::to_string(limits.rate_per_minute) +
         " calls a minute; retry in " + std::to_string(retry_after_seconds(retry_after)) + " s";
}

std::string daily_limit_refusal(const Limits& limits) {
  return "Mouser daily limit of " + std::to_string(limits.daily_limit) +
         " calls reached; it resets at midnight US Central time";
}

std::string client_share_refusal(const Limits& limits) {
  return "daily share of " + std::to_string(limits.client_calls_per_day) +
         " Mouser calls used by this client; it resets at midnight US Central time";
}

}  // namespace quarnel::upstream
