#include "service/health.hpp"

#include "base/env.hpp"
#include "mouser/client.hpp"
#include "quarnel/build_config.hpp"
#include "quota/tracker.hpp"

namespace quarnel::service {
namespace {

void add_live_test(const ServiceState& state, Json& body) {
  const auto matches = mouser::test_query(state.api_key);
  if (matches) {
    body["api_reachable"] = true;
    body["test_results"] = *matches;
  } else {
    body["api_reachable"] = false;
    body["api_error"] = matches.error();
  }
}

}  // namespace

HealthReport health_report(ServiceState& state, LiveTest live) {
  Json body = Json::object();
  body["cache_size"] = state.cache.size();
  if (!state.key_configured()) {
    body["error"] = "MOUSER_API_KEY not set";
  }
  // Taken before the live test, which may itself record a quota hit.
  body["quota"] = quota::to_json(quota::process_tracker().quota_snapshot());
  // Read for every report: the webhook may be configured after start-up.
  body["orbal_alert_configured"] = env::non_empty("ORBAL_ALERT_WEBHOOK").has_value();
  body["ok"] = state.key_configured();
  body["version"] = std::string(build::version);
  body["cache_max"] = cache_capacity;
  body["cache_ttl_ms"] = cache_lifetime.count();
  if (state.key_configured() && live == LiveTest::yes) {
    add_live_test(state, body);
  }
  return HealthReport{state.key_configured() ? 200U : 500U, std::move(body)};
}

}  // namespace quarnel::service
