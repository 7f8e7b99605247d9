#pragma once
// GET /health and the action "health": key, cache, quota and alert figures, the Mouser calls
// in flight, and on request a live Mouser query.
#include "base/json.hpp"
#include "http/server.hpp"
#include "service/state.hpp"

namespace quarnel::service {

enum class LiveTest { no, yes };

struct HealthReport {
  unsigned status = 200;  // 500 when the key is not configured
  Json body;
};

// The report without the live test; answered at once.
HealthReport health_report(ServiceState& state);

// The report with the live test when asked for and the key is configured (it goes through the
// pacing and the daily guard like every Mouser call), replied once it is known.
void health_reply(ServiceState& state, const std::string& client, LiveTest live,
                  const http::Respond& respond);

}  // namespace quarnel::service
