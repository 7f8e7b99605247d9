// An alert webhook that is silent, resets every connection or fails: the quota-exhausted search
// still answers with its own text, the day's alert decision is taken anyway, and no second post
// goes out that day, from the service or from a direct-mode run that reads the same quota file.
#include <memory>

#include "faults_fixture.hpp"
#include "raw_peer.hpp"

namespace quarnel::testing {
namespace {

enum class Webhook { silent, refusing, failing };

class WebhookFaultTest : public FaultTest, public ::testing::WithParamInterface<Webhook> {
 protected:
  WebhookFaultTest() {
    mouser.respond([answer = mouser_fixture("mouser-quota-exhausted.json")](const http::Request&) {
      return json_reply(200, answer);
    });
  }

  // The webhook URL for this case; every post reaches it, so each can be counted.
  std::string webhook_url() {
    switch (GetParam()) {
      case Webhook::silent:
        return silent->url() + "/hook";
      case Webhook::refusing:
        refusing->reset_connections();
        return refusing->url() + "/hook";
      case Webhook::failing:
        webhook.respond([](const http::Request&) {
          http::Reply reply;
          reply.status = 500;
          reply.headers.push_back({"Content-Type", "text/html"});
          reply.body = "<html><body>Internal Server Error</body></html>";
          return reply;
        });
        return webhook.url() + "/hook";
    }
    return {};
  }

  std::size_t posts() const {
    switch (GetParam()) {
      case Webhook::silent:
        return silent->connection_count();
      case Webhook::refusing:
        return refusing->connection_count();
      case Webhook::failing:
        return webhook.request_count();
    }
    return 0;
  }

  std::unique_ptr<RawPeer> silent = std::make_unique<RawPeer>();
  std::unique_ptr<RawPeer> refusing = std::make_unique<RawPeer>();
};

TEST_P(WebhookFaultTest, SearchKeepsItsTextAndTheDayIsAlertedOnce) {
  QUARNEL_NEEDS_OWN_NETWORK();
  const EnvList with_webhook{{"ORBAL_ALERT_WEBHOOK", webhook_url()}};
  serve(with_webhook);
  const std::string quota_error = error_body("Mouser API: TooManyRequests");

  const auto start = std::chrono::steady_clock::now();
  const auto first = get("/search?keyword=resistor");
  const double waited = seconds_since(start);
  EXPECT_EQ(first.status, 400);
  EXPECT_EQ(first.body, quota_error);
  if (GetParam() == Webhook::silent) {
    EXPECT_GE(waited, 2.5) << "the search waits for the alert post";
    EXPECT_TRUE(silent->wait_closed_by_clients(1)) << "the alert post gives up by itself";
  }
  EXPECT_EQ(posts(), 1U);
  EXPECT_EQ(quota()["alerted"], true);
  EXPECT_TRUE(quota()["first_quota_hit_ts"].is_number_integer()) << quota();
  EXPECT_EQ(quota()["searches"], 1);

  // The day is closed to Mouser calls: the same text, no call, no count, no second post.
  const auto second = get("/search?keyword=resistor");
  EXPECT_EQ(second.status, 400);
  EXPECT_EQ(second.body, quota_error);
  EXPECT_EQ(quota()["searches"], 1);
  EXPECT_EQ(posts(), 1U) << "no second post the same day";

  // Another process reads the day's state from the files and neither calls nor posts.
  const auto run = direct({"search", "resistor"}, with_webhook);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, direct_search_warning + "ERROR: Mouser API: TooManyRequests\n");
  EXPECT_EQ(quota()["searches"], 1);
  EXPECT_EQ(mouser.request_count(), 1U);
  EXPECT_EQ(posts(), 1U);
  EXPECT_EQ(get("/health").status, 200);
  EXPECT_EQ(service->err(), "");
}

const char* webhook_name(Webhook webhook) {
  switch (webhook) {
    case Webhook::silent:
      return "Silent";
    case Webhook::refusing:
      return "Refusing";
    case Webhook::failing:
      return "Answering500";
  }
  return "";
}

// Names the case in test listings instead of its bytes.
void PrintTo(Webhook webhook, std::ostream* out) {
  *out << webhook_name(webhook);
}

INSTANTIATE_TEST_SUITE_P(Webhooks, WebhookFaultTest,
                         ::testing::Values(Webhook::silent, Webhook::refusing, Webhook::failing),
                         [](const auto& param_info) { return webhook_name(param_info.param); });

}  // namespace
}  // namespace quarnel::testing
