#pragma once
// The daily guard and the day's figures of every Mouser call, shared by the service and the
// direct-mode commands. Once the day's count of calls reaches the daily limit, or Mouser has
// answered with its quota error today, no further call is made until the US Central day
// changes.
#include <cstdint>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "quota/tracker.hpp"
#include "upstream/limits.hpp"

namespace quarnel::upstream {

// Why no call may be made today, or nothing. `in_flight` calls have started and are not yet
// counted; they count towards the limit.
std::optional<std::string> daily_refusal(quota::QuotaTracker& tracker, const Limits& limits,
                                         std::uint64_t in_flight = 0);

// How one finished call counts: an answer adds a search with the results it returned; a
// quota message is a quota hit (which counts as a search too), and when it is the day's quota
// answer the guard refuses further calls with its text;
// any other failure never reached Mouser's counting and is not recorded. True when the day's
// alert is to be sent now.
bool record_call(quota::QuotaTracker& tracker, const Expected<std::uint64_t>& results);

}  // namespace quarnel::upstream
