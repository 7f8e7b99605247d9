#pragma once
// What a Mouser key allows, as this program enforces it before Mouser has to: calls started a
// minute (MOUSER_RATE_PER_MINUTE, default 30) and calls a US Central day (MOUSER_DAILY_LIMIT,
// default 1000), a client's share of them in the service (QUARNEL_CLIENT_CALLS_PER_DAY, default
// 200), and the texts of the refusals.
#include <chrono>
#include <cstdint>
#include <string>

#include "base/expected.hpp"

namespace quarnel::upstream {

struct Limits {
  unsigned rate_per_minute = 30;
  std::uint64_t daily_limit = 1000;
  // Mouser calls a day one client of the service may cause (QUARNEL_CLIENT_CALLS_PER_DAY).
  std::uint64_t client_calls_per_day = 200;
  // How long a call beyond the rate may wait for its turn before it is refused.
  std::chrono::milliseconds longest_wait{10'000};
};

// The two variables, each a positive integer when set. The error text names the variable and
// its value; callers treat it as a usage error.
Expected<Limits> limits_from_environment();

// The same, with the defaults standing in for bad values (which the command line has refused
// before any handler runs).
Limits process_limits();

// "Mouser rate limit: 30 calls a minute; retry in N s" (N at least 1).
std::string rate_refusal(const Limits& limits, std::chrono::milliseconds retry_after);
// Whole seconds to tell a client in Retry-After: the wait rounded up, at least 1.
std::int64_t retry_after_seconds(std::chrono::milliseconds wait);

// "Mouser daily limit of 1000 calls reached; it resets at midnight US Central time"
std::string daily_limit_refusal(const Limits& limits);

// "daily share of 200 Mouser calls used by this client; it resets at midnight US Central time"
std::string client_share_refusal(const Limits& limits);

}  // namespace quarnel::upstream
