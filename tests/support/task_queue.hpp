#pragma once
// A request loop that its owner drives: tasks posted from any thread (workers, timers) run on
// the thread that calls run_until. For handlers tested, and fuzzed, without a server. Timers
// follow the real clock, or a clock the test moves with advance() once use_test_clock() was
// called, so that a minute's pacing takes no time at all.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "base/task_loop.hpp"
#include "http/server.hpp"

namespace quarnel::testing {

class TaskQueue final : public TaskLoop {
 public:
  using Clock = std::chrono::steady_clock;

  void post(Task task) override {
    {
      const std::lock_guard lock(mutex_);
      ready_.push_back(std::move(task));
    }
    wakeup_.notify_all();
  }

  void post_after(std::chrono::milliseconds delay, Task task) override {
    {
      const std::lock_guard lock(mutex_);
      timed_.emplace(timer_now() + delay, std::move(task));
    }
    wakeup_.notify_all();
  }

  // From now on timers fall due only as advance() moves the test's clock.
  void use_test_clock() {
    const std::lock_guard lock(mutex_);
    test_now_ = Clock::time_point{};
  }
  void advance(std::chrono::milliseconds by) {
    {
      const std::lock_guard lock(mutex_);
      *test_now_ += by;
    }
    wakeup_.notify_all();
  }
  // The clock timers follow, for the code under test to read too.
  Clock::time_point now() {
    const std::lock_guard lock(mutex_);
    return timer_now();
  }

  // Runs tasks as they come (and timers as they fall due) until `done()` holds; false when
  // `limit` passed first.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto give_up = Clock::now() + limit;
    while (!done()) {
      auto task = next(give_up);
      if (!task) {
        return false;
      }
      (*task)();
    }
    return true;
  }

  // Runs what is ready now, without waiting.
  void run_ready() {
    while (auto task = next(Clock::now())) {
      (*task)();
    }
  }

 private:
  std::optional<Task> next(Clock::time_point give_up) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!ready_.empty()) {
        Task task = std::move(ready_.front());
        ready_.pop_front();
        return task;
      }
      if (!timed_.empty() && timed_.begin()->first <= timer_now()) {
        Task task = std::move(timed_.begin()->second);
        timed_.erase(timed_.begin());
        return task;
      }
      if (Clock::now() >= give_up) {
        return std::nullopt;
      }
      auto until = give_up;
      if (!timed_.empty() && !test_now_) {
        until = std::min(until, timed_.begin()->first);
      }
      wakeup_.wait_until(lock, until);
    }
  }

  Clock::time_point timer_now() const { return test_now_ ? *test_now_ : Clock::now(); }

  std::mutex mutex_;
  std::optional<Clock::time_point> test_now_;
  std::condition_variable wakeup_;
  std::deque<Task> ready_;
  std::multimap<Clock::time_point, Task> timed_;
};

// Gives `handle` one request and runs the loop until it has answered.
template <class Handle>
http::Reply reply_of(TaskQueue& loop, Handle&& handle, const http::Request& request) {
  auto reply = std::make_shared<std::optional<http::Reply>>();
  handle(request, [reply](http::Reply answer) { *reply = std::move(answer); });
  loop.run_until([&] { return reply->has_value(); });
  return reply->value_or(http::Reply{599, {}, "no reply", false});
}

}  // namespace quarnel::testing
