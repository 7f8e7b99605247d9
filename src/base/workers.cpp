#include "base/workers.hpp"

#include <algorithm>
#include <utility>

namespace quarnel {

Workers::Workers(unsigned threads) {
  threads = std::max(threads, 1U);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { work(); });
  }
}

Workers::~Workers() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeup_.notify_all();
  for (auto& thread : threads_) {
    thread.join();
  }
}

void Workers::submit(Job job) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wakeup_.notify_one();
}

std::size_t Workers::busy() const {
  const std::lock_guard lock(mutex_);
  return queue_.size() + running_;
}

void Workers::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wakeup_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) {
        return;  // stopping, and nothing left to do
      }
      job = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    try {
      job();
    } catch (...) {
      // A job's failure is its own; the worker goes on with the next one.
    }
    const std::lock_guard lock(mutex_);
    --running_;
  }
}

}  // namespace quarnel
