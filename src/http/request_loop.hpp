#pragma once
// The queue behind run(): requests and posted tasks, taken one at a time on the loop thread, in
// the order they came. Thread-safe; the loop blocks while the queue is empty.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace quarnel::http::detail {

class RequestLoop {
 public:
  using Task = std::function<void()>;

  // Queues a task; dropped once the loop has stopped.
  void post(Task task);

  // Runs tasks until stop(), or until a task marked the loop's last reply and that reply has
  // been written.
  void run();

  void stop();
  // A handler gave its last reply: run() returns once it is written (last_reply_done).
  void last_reply_given();
  void last_reply_done();

  bool stopped() const;

 private:
  std::optional<Task> next();

  mutable std::mutex mutex_;
  std::condition_variable wakeup_;
  std::deque<Task> queue_;
  bool stopped_ = false;
  bool last_given_ = false;
  bool last_done_ = false;
};

}  // namespace quarnel::http::detail
