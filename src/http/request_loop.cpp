#include "http/request_loop.hpp"

#include <exception>
#include <utility>

namespace quarnel::http::detail {

void RequestLoop::post(Task task) {
  {
    const std::lock_guard lock(mutex_);
    if (stopped_) {
      return;
    }
    queue_.push_back(std::move(task));
  }
  wakeup_.notify_all();
}

void RequestLoop::run() {
  while (auto task = next()) {
    (*task)();
    std::unique_lock lock(mutex_);
    if (last_given_) {
      wakeup_.wait(lock, [this] { return stopped_ || last_done_; });
      stopped_ = true;
      return;
    }
  }
}

void RequestLoop::stop() {
  std::deque<Task> dropped;
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(queue_);
  }
  wakeup_.notify_all();
}

void RequestLoop::last_reply_given() {
  const std::lock_guard lock(mutex_);
  last_given_ = true;
}

void RequestLoop::last_reply_done() {
  {
    const std::lock_guard lock(mutex_);
    last_done_ = true;
  }
  wakeup_.notify_all();
}

bool RequestLoop::stopped() const {
  const std::lock_guard lock(mutex_);
  return stopped_;
}

std::optional<RequestLoop::Task> RequestLoop::next() {
  std::unique_lock lock(mutex_);
  wakeup_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
  if (stopped_) {
    return std::nullopt;
  }
  Task task = std::move(queue_.front());
  queue_.pop_front();
  return task;
}

}  // namespace quarnel::http::detail
