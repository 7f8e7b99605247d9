#pragma once
// A Mouser call made in this process and waited for, as the one-shot commands make it: the
// daily guard, pacing shared with every other process on the same quota state (waiting up to
// ten seconds for a turn), the call itself, its recording and, on the day's first quota answer,
// the alert.
#include <cstdint>

#include "base/expected.hpp"
#include "quota/tracker.hpp"
#include "upstream/limits.hpp"

namespace quarnel::upstream {

// The daily guard, then a turn within the rate; the refusal's text otherwise.
Status wait_for_turn(quota::QuotaTracker& tracker, const Limits& limits);

// Records the call's outcome and sends the alert when it is due.
void after_call(quota::QuotaTracker& tracker, const Expected<std::uint64_t>& results);

// `call` returns Expected<T>; `count(T)` the number of results it returned.
template <class Call, class Count>
auto metered(quota::QuotaTracker& tracker, const Limits& limits, Call&& call, Count&& count)
    -> decltype(call()) {
  if (auto turn = wait_for_turn(tracker, limits); !turn) {
    return fail(turn.error());
  }
  auto outcome = call();
  after_call(tracker, outcome ? Expected<std::uint64_t>(count(*outcome))
                              : Expected<std::uint64_t>(fail(outcome.error())));
  return outcome;
}

}  // namespace quarnel::upstream
