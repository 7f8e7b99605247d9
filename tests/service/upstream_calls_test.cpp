// The service's Mouser calls on a loop the test drives, with a clock the test moves: coalescing,
// pacing with its ten-second wait, the daily guard, and the alert before the answer.
#include "service/upstream_calls.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "quota/env_guard.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"
#include "support/task_queue.hpp"

namespace quarnel::service {
namespace {

using namespace std::chrono_literals;

class UpstreamCallsTest : public ::testing::Test {
 protected:
  UpstreamCallsTest() { loop_.use_test_clock(); }

  UpstreamCalls& calls(upstream::Limits limits) {
    calls_ = std::make_unique<UpstreamCalls>(loop_, workers_, tracker_, limits,
                                             [this] { return loop_.now(); });
    return *calls_;
  }

  // A call whose work counts its runs and answers once `release` is set (at once if it is).
  UpstreamCalls::Work work(CallOutcome outcome = {std::string("{}"), 2}) {
    return [this, outcome] {
      ++runs_;
      release_.wait();
      return outcome;
    };
  }

  // A waiter that keeps what it got.
  UpstreamCalls::Done keep(std::vector<CallOutcome>& into) {
    return [&into](const CallOutcome& outcome) { into.push_back(outcome); };
  }

  testing::TempDir dir_;
  testing::TaskQueue loop_;
  Workers workers_{4};
  quota::QuotaTracker tracker_{quota::TrackerEnvironment{(dir_ / "quota.json").string(),
                                                         [] { return std::string("2024-03-01"); },
                                                         [] { return 1709300000; }}};
  std::promise<void> released_;
  std::shared_future<void> release_ = released_.get_future().share();
  std::atomic<int> runs_ = 0;
  std::unique_ptr<UpstreamCalls> calls_;
};

TEST_F(UpstreamCallsTest, IdenticalMissesInFlightShareOneCall) {
  auto& upstream = calls({});
  std::vector<CallOutcome> answers;
  int settled = 0;
  for (int i = 0; i < 20; ++i) {
    upstream.call(
        "s:x:10:false", work(), [&](const CallOutcome&) { ++settled; }, keep(answers));
  }
  upstream.call("s:y:10:false", work(), {}, keep(answers));
  EXPECT_EQ(upstream.figures()["in_flight"], 2);
  released_.set_value();
  ASSERT_TRUE(loop_.run_until([&] { return answers.size() == 21; }));
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(settled, 1);
  EXPECT_EQ(tracker_.quota_snapshot().searches, 2U);
  EXPECT_EQ(tracker_.quota_snapshot().results_returned, 4U);
  // Once answered, the same question makes a call of its own again.
  upstream.call("s:x:10:false", work(), {}, keep(answers));
  ASSERT_TRUE(loop_.run_until([&] { return answers.size() == 22; }));
  EXPECT_EQ(runs_, 3);
}

TEST_F(UpstreamCallsTest, ACallBeyondTheRateWaitsItsTurn) {
  auto& upstream = calls({.rate_per_minute = 3, .daily_limit = 1000, .longest_wait = 10s});
  released_.set_value();
  std::vector<CallOutcome> answers;
  for (const char* key : {"a", "b", "c", "d"}) {
    upstream.call(key, work(), {}, keep(answers));
  }
  ASSERT_TRUE(loop_.run_until([&] { return answers.size() == 3; }));
  EXPECT_EQ(runs_, 3);
  EXPECT_EQ(upstream.figures()["waiting"], 1);
  // 9 s of waiting: the turn comes at 60 s, so still nothing...
  loop_.advance(9s);
  loop_.run_ready();
  EXPECT_EQ(answers.size(), 3U);
  EXPECT_EQ(runs_, 3);
}

TEST_F(UpstreamCallsTest, AWaitPastTenSecondsIsRefusedWithWhenToRetry) {
  auto& upstream = calls({.rate_per_minute = 3, .daily_limit = 1000, .longest_wait = 10s});
  released_.set_value();
  std::vector<CallOutcome> answers;
  for (const char* key : {"a", "b", "c"}) {
    upstream.call(key, work(), {}, keep(answers));
  }
  ASSERT_TRUE(loop_.run_until([&] { return answers.size() == 3; }));
  std::vector<CallOutcome> late;
  upstream.call("d", work(), {}, keep(late));
  upstream.call("d", work(), {}, keep(late));  // joins the waiting call
  loop_.advance(10s);
  ASSERT_TRUE(loop_.run_until([&] { return late.size() == 2; }));
  for (const auto& outcome : late) {
    ASSERT_FALSE(outcome.answer.has_value());
    EXPECT_EQ(outcome.answer.error(), "Mouser rate limit: 3 calls a minute; retry in 50 s");
    EXPECT_EQ(outcome.retry_after, 50s);
  }
  EXPECT_EQ(runs_, 3);
  EXPECT_EQ(upstream.figures()["refused_today"], 1);
  EXPECT_EQ(upstream.figures()["waiting"], 0);
}

TEST_F(UpstreamCallsTest, AWaitingCallStartsWhenItsTurnComes) {
  auto& upstream = calls({.rate_per_minute = 1, .daily_limit = 1000, .longest_wait = 10s});
  released_.set_value();
  std::vector<CallOutcome> answers;
  upstream.call("a", work(), {}, keep(answers));
  ASSERT_TRUE(loop_.run_until([&] { return answers.size() == 1; }));
  loop_.advance(55s);
  upstream.call("b", work(), {}, keep(answers));
  loop_.advance(4s);
  loop_.run_ready();
  EXPECT_EQ(runs_, 1);
  loop_.advance(1s);  // 60 s after the first start
  ASSERT_TRUE(loop_.run_until([&] { return answers.size() == 2; }));
  EXPECT_TRUE(answers[1].answer.has_value());
  EXPECT_EQ(runs_, 2);
}

TEST_F(UpstreamCallsTest, TheDailyGuardRefusesWithoutACall) {
  auto& upstream = calls({.rate_per_minute = 30, .daily_limit = 2});
  std::vector<CallOutcome> answers;
  upstream.call("a", work(), {}, keep(answers));
  upstream.call("b", work(), {}, keep(answers));
  upstream.call("c", work(), {}, keep(answers));  // two are out already: the day is full
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(answers[0].answer.error(),
            "Mouser daily limit of 2 calls reached; it resets at midnight US Central time");
  EXPECT_FALSE(answers[0].retry_after.has_value());
  released_.set_value();
  ASSERT_TRUE(loop_.run_until([&] { return answers.size() == 3; }));
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(upstream.figures()["refused_today"], 1);
}

TEST_F(UpstreamCallsTest, TheDaysQuotaAnswerIsAlertedBeforeAnyoneIsAnsweredAndClosesTheDay) {
  testing::FakeServer webhook;
  const quota::EnvGuard variable("ORBAL_ALERT_WEBHOOK", webhook.url());
  auto& upstream = calls({});
  released_.set_value();
  std::vector<std::size_t> posts_seen;
  const auto note_posts = [&](const CallOutcome&) {
    posts_seen.push_back(webhook.request_count());
  };
  upstream.call("a", work(CallOutcome{fail("Mouser API: TooManyRequests")}), {}, note_posts);
  upstream.call("a", work(), {}, note_posts);
  ASSERT_TRUE(loop_.run_until([&] { return posts_seen.size() == 2; }));
  EXPECT_EQ(posts_seen, (std::vector<std::size_t>{1, 1}));

  std::vector<CallOutcome> later;
  upstream.call("b", work(), {}, keep(later));
  ASSERT_EQ(later.size(), 1U);
  EXPECT_EQ(later[0].answer.error(), "Mouser API: TooManyRequests");
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(webhook.request_count(), 1U);
}

}  // namespace
}  // namespace quarnel::service
