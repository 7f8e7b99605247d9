#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "env_guard.hpp"
#include "quota/tracker.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"

namespace quarnel::quota {
namespace {

using namespace std::chrono_literals;

// A loopback port that completes the TCP handshake and answers only when the test says so. A
// connection waits in the backlog until the test takes it: to see whether the client has given
// up and closed it, or to answer it after a step of the test's own.
class SilentPeer {
 public:
  SilentPeer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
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

  // Takes the waiting connection and reads it to its end: true once the client closes it (what
  // it sent before is skipped), false when it never came or stays open for 10 s.
  bool client_closed() const {
    const int connection = take();
    std::array<char, 4096> buffer{};
    ssize_t got = -1;
    pollfd readable{connection, POLLIN, 0};
    while (connection >= 0 && ::poll(&readable, 1, 10'000) == 1) {
      got = ::recv(connection, buffer.data(), buffer.size(), 0);
      if (got <= 0) {
        break;
      }
    }
    ::close(connection);
    return got == 0;
  }

  // Takes the next connection, reads its request whole, runs `step`, then answers 200: true when
  // the client was still waiting for the answer after the step.
  bool answer_after(const std::function<void()>& step) const {
    const int connection = take();
    std::string request;
    std::array<char, 4096> buffer{};
    pollfd readable{connection, POLLIN, 0};
    while (connection >= 0 && !whole(request) && ::poll(&readable, 1, 10'000) == 1) {
      const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
      if (got <= 0) {
        break;
      }
      request.append(buffer.data(), static_cast<std::size_t>(got));
    }
    step();
    // The whole request is in, so anything readable now is the end of the stream.
    const bool waiting = whole(request) && ::poll(&readable, 1, 0) == 0;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
    static_cast<void>(::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL));
    ::close(connection);
    return waiting;
  }

 private:
  // The next connection within 10 s, or -1.
  int take() const {
    pollfd incoming{fd_, POLLIN, 0};
    if (::poll(&incoming, 1, 10'000) != 1) {
      return -1;
    }
    return ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  }

  // Whether the request's head and the body its Content-Length announces are in.
  static bool whole(const std::string& request) {
    const auto head_end = request.find("\r\n\r\n");
    if (head_end == std::string::npos) {
      return false;
    }
    const auto length = request.find("Content-Length: ");
    const std::size_t body =
        length < head_end ? std::stoul(request.substr(length + std::strlen("Content-Length: ")))
                          : 0;
    return request.size() >= head_end + 4 + body;
  }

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
  const testing::ClosedPort refusing;
  const std::string targets[] = {
      failing.url(),
      refusing.url() + "/",
      "not a url at all",
      "ftp://127.0.0.1/",
  };
  for (const auto& target : targets) {
    const EnvGuard variable("ORBAL_ALERT_WEBHOOK", target);
    send_quota_alert("text");
  }
  EXPECT_EQ(failing.request_count(), 1u);
}

// The post waits for the peer, and gives up by itself: once it returns, its connection is closed.
TEST(SendQuotaAlert, AWebhookThatNeverAnswersIsGivenUpAfterTheTimeLimit) {
  SilentPeer peer;
  const EnvGuard variable("ORBAL_ALERT_WEBHOOK", peer.url());
  const auto start = std::chrono::steady_clock::now();
  send_quota_alert("text");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_TRUE(peer.client_closed());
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
  // The webhook reads the tracker before it answers. Were the tracker's lock held across the
  // post, that read would wait until the post gave up and closed its connection.
  SilentPeer webhook;
  const EnvGuard variable("ORBAL_ALERT_WEBHOOK", webhook.url());
  std::optional<QuotaState> read_during_post;
  bool post_still_waiting = false;
  std::thread answering([&] {
    post_still_waiting =
        webhook.answer_after([&] { read_during_post = tracker_.quota_snapshot(); });
  });
  report_quota_hit(tracker_);
  answering.join();
  ASSERT_TRUE(read_during_post.has_value());
  EXPECT_TRUE(read_during_post->alerted) << "the day's decision is taken before the post";
  EXPECT_TRUE(post_still_waiting) << "the tracker could be read only once the post gave up";
}

}  // namespace
}  // namespace quarnel::quota
