#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "env_guard.hpp"
#include "quota/tracker.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"

namespace quarnel::quota {
namespace {

using namespace std::chrono_literals;

// A loopback port that completes the TCP handshake but never reads or answers.
class SilentPeer {
 public:
  SilentPeer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    EXPECT_EQ(::bind(fd_, generic, length), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    EXPECT_EQ(::getsockname(fd_, generic, &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~SilentPeer() { ::close(fd_); }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_;
  unsigned short port_ = 0;
};

std::optional<std::string> alert_text_of(const http::Request& request) {
  auto body = json::parse(request.body);
  if (!body || !body->is_object() || body->size() != 1 || !body->contains("text") ||
      !(*body)["text"].is_string()) {
    return std::nullopt;
  }
  return (*body)["text"].get<std::string>();
}

TEST(SendQuotaAlert, PostsTheTextAsAJsonObjectToTheWebhook) {
  testing::FakeServer webhook;
  const EnvGuard variable("ORBAL_ALERT_WEBHOOK", webhook.url() + "/hooks/alert?room=7");
  const std::string text = "\xE2\x9A\xA0\xEF\xB8\x8F *quoted \"text\"*\nsecond\tline";
  send_quota_alert(text);

  const auto requests = webhook.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/hooks/alert?room=7");
  ASSERT_NE(requests[0].header("Content-Type"), nullptr);
  EXPECT_EQ(*requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body,
            "{\"text\":\"\xE2\x9A\xA0\xEF\xB8\x8F *quoted \\\"text\\\"*\\nsecond\\tline\"}");
  EXPECT_EQ(alert_text_of(requests[0]), text);
}

TEST(SendQuotaAlert, SendsNothingWithoutAUsableWebhook) {
  testing::FakeServer webhook;
  const std::optional<std::string> values[] = {std::nullopt, "", webhook.url() + "/\xff\xfe"};
  for (const auto& value : values) {
    const EnvGuard variable("ORBAL_ALERT_WEBHOOK", value);
    send_quota_alert("text");
  }
  EXPECT_EQ(webhook.request_count(), 0u);
}

TEST(SendQuotaAlert, FailuresOfTheWebhookAreSwallowed) {
  testing::FakeServer failing([](const http::Request&) { return testing::json_reply(500, "{}"); });
  const std::string targets[] = {
      failing.url(),
      "http://127.0.0.1:" + std::to_string(testing::free_port()) + "/",  // refused
      "not a url at all",
      "ftp://127.0.0.1/",
  };
  for (const auto& target : targets) {
    const EnvGuard variable("ORBAL_ALERT_WEBHOOK", target);
    send_quota_alert("text");
  }
  EXPECT_EQ(failing.request_count(), 1u);
}

TEST(SendQuotaAlert, AWebhookThatNeverAnswersIsGivenUpAfterTheTimeLimit) {
  SilentPeer peer;
  const EnvGuard variable("ORBAL_ALERT_WEBHOOK", peer.url());
  const auto start = std::chrono::steady_clock::now();
  send_quota_alert("text");
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, 2500ms);
  EXPECT_LT(spent, 6s);
}

class ReportQuotaHitTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::string today_ = "2024-03-01";
  QuotaTracker tracker_{TrackerEnvironment{(dir_ / "quota.json").string(),
                                           [this] { return today_; }, [] { return 1709300000; }}};
  testing::FakeServer webhook_;
};

TEST_F(ReportQuotaHitTest, PostsTheDaysFiguresOnceADay) {
  const EnvGuard variable("ORBAL_ALERT_WEBHOOK", webhook_.url());
  tracker_.record_search(5);
  report_quota_hit(tracker_);
  report_quota_hit(tracker_);
  report_quota_hit(tracker_);
  ASSERT_EQ(webhook_.request_count(), 1u);
  EXPECT_EQ(alert_text_of(webhook_.requests()[0]),
            quota_alert_text({"2024-03-01", 2, 5, 1709300000, true}));
  EXPECT_EQ(tracker_.quota_snapshot().searches, 4u);

  today_ = "2024-03-02";
  report_quota_hit(tracker_);
  ASSERT_EQ(webhook_.request_count(), 2u);
  EXPECT_EQ(alert_text_of(webhook_.requests()[1]),
            quota_alert_text({"2024-03-02", 1, 0, 1709300000, true}));
}

TEST_F(ReportQuotaHitTest, AHitWithoutAWebhookStillTakesTheDaysDecision) {
  {
    const EnvGuard variable("ORBAL_ALERT_WEBHOOK", std::nullopt);
    report_quota_hit(tracker_);
  }
  EXPECT_TRUE(tracker_.quota_snapshot().alerted);
  const EnvGuard variable("ORBAL_ALERT_WEBHOOK", webhook_.url());
  report_quota_hit(tracker_);
  EXPECT_EQ(webhook_.request_count(), 0u);
}

TEST_F(ReportQuotaHitTest, TheTrackerStaysUsableWhileTheAlertIsPosted) {
  // The webhook reads the tracker from another thread before answering; were the tracker's
  // lock held across the post, that read would wait for the post's time limit.
  std::atomic<bool> read_during_post = false;
  webhook_.respond([&](const http::Request&) {
    auto snapshot = std::async(std::launch::async, [&] { return tracker_.quota_snapshot(); });
    read_during_post = snapshot.wait_for(1s) == std::future_status::ready && snapshot.get().alerted;
    return testing::json_reply(200, "{}");
  });
  const EnvGuard variable("ORBAL_ALERT_WEBHOOK", webhook_.url());
  report_quota_hit(tracker_);
  EXPECT_TRUE(read_during_post);
  EXPECT_EQ(webhook_.request_count(), 1u);
}

}  // namespace
}  // namespace quarnel::quota
