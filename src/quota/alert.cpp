#include <chrono>
#include <string>

#include "base/env.hpp"
#include "http/client.hpp"
#include "quota/tracker.hpp"

namespace quarnel::quota {

std::string quota_alert_text(const QuotaState& snapshot) {
  return "\u26A0\uFE0F *Mouser daily API quota exhausted.*\nKey used up for " + snapshot.date_ct +
         " \u2014 resets at midnight CT.\nUsage today: " + std::to_string(snapshot.searches) +
         " searches, " + std::to_string(snapshot.results_returned) +
         " results returned.\n(DigiKey + JLCPCB are unaffected.)";
}

void send_quota_alert(const std::string& text) {
  const auto webhook = env::non_empty("ORBAL_ALERT_WEBHOOK");
  if (!webhook) {
    return;
  }
  http::ClientRequest request;
  request.method = "POST";
  request.url = *webhook;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = json::compact(Json{{"text", text}});
  request.timeout = std::chrono::seconds(3);
  // The alert is best effort: whatever happens, the day's decision has already been taken.
  static_cast<void>(http::fetch(request));
}

std::string alert_text_now(QuotaTracker& tracker) {
  return quota_alert_text(tracker.quota_snapshot());
}

void report_quota_hit(QuotaTracker& tracker, std::string_view mouser_text) {
  if (tracker.record_quota_hit(mouser_text)) {
    send_quota_alert(alert_text_now(tracker));
  }
}

}  // namespace quarnel::quota
