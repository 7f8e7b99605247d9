#pragma once
// When an answer was fetched: wall-clock time kept to the millisecond, written as ISO 8601 UTC.
#include <chrono>
#include <string>

namespace quarnel::store {

using FetchTime = std::chrono::sys_time<std::chrono::milliseconds>;

// The earliest and latest times a store row may carry, 1970 up to 2200: within what the system
// clock's nanoseconds can hold, so that the age of an answer can be taken without overflow.
inline constexpr FetchTime earliest_fetch_time{std::chrono::milliseconds(0)};
inline constexpr FetchTime latest_fetch_time{std::chrono::milliseconds(7'258'118'399'999)};

// "2026-12-16T18:28:34Z": whole seconds, the milliseconds dropped.
std::string iso8601_utc(std::chrono::system_clock::time_point time);

}  // namespace quarnel::store
