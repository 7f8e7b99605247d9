#pragma once
// GET /health and the action "health": key, cache, quota and alert figures, and on request a
// live Mouser query.
#include "base/json.hpp"
#include "service/state.hpp"

namespace quarnel::service {

enum class LiveTest { no, yes };

struct HealthReport {
  unsigned status = 200;  // 500 when the key is not configured
  Json body;
};

HealthReport health_report(ServiceState& state, LiveTest live);

}  // namespace quarnel::service
