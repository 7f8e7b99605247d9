#include "service/health.hpp"

#include <utility>

#include "base/env.hpp"
#include "mouser/client.hpp"
#include "quarnel/build_config.hpp"
#include "service/kept_answers.hpp"
#include "service/reply.hpp"

namespace quarnel::service {
namespace {

// The live test's count travels as its decimal text.
CallOutcome test_outcome(const std::string& api_key) {
  auto matches = mouser::test_query(api_key);
  if (!matches) {
    return CallOutcome{fail(std::move(matches.error()))};
  }
  return CallOutcome{std::to_string(*matches)};
}

void add_live_test(Json& body, const CallOutcome& outcome) {
  if (outcome.answer) {
    body["api_reachable"] = true;
    body["test_results"] = std::stoull(*outcome.answer);
  } else {
    body["api_reachable"] = false;
    body["api_error"] = outcome.answer.error();
  }
}

}  // namespace

HealthReport health_report(ServiceState& state) {
  Json body = Json::object();
  body["cache_size"] = state.cache.size();
  if (!state.key_configured()) {
    body["error"] = "MOUSER_API_KEY not set";
  }
  // Taken before the live test, which itself counts as a call.
  body["quota"] = quota::to_json(state.tracker.quota_snapshot());
  // Read for every report: the webhook may be configured after start-up.
  body["orbal_alert_configured"] = env::non_empty("ORBAL_ALERT_WEBHOOK").has_value();
  body["ok"] = state.key_configured();
  body["version"] = std::string(build::version);
  body["cache_max"] = cache_capacity;
  body["cache_ttl_ms"] = cache_lifetime.count();
  body["upstream"] = state.upstream.figures();
  body["access"] = state.tokens ? "tokens" : "open";
  body["store"] = store_figures(state);
  return HealthReport{state.key_configured() ? 200U : 500U, std::move(body)};
}

void health_reply(ServiceState& state, const std::string& client, LiveTest live,
                  const http::Respond& respond) {
  auto report = health_report(state);
  if (!state.key_configured() || live == LiveTest::no) {
    respond(cors_json_response(report.status, report.body));
    return;
  }
  state.upstream.call(
      "live", [api_key = state.api_key] { return test_outcome(api_key); }, {},
      [report = std::move(report), respond](const CallOutcome& outcome) mutable {
        add_live_test(report.body, outcome);
        respond(cors_json_response(report.status, report.body));
      },
      client);
}

}  // namespace quarnel::service
