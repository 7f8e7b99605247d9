#pragma once
// A fixed set of worker threads for blocking work (HTTP calls, child processes, disk) that the
// request loop must not wait for. Jobs run in the order they were submitted; a job reports its
// outcome by posting a task back to the loop itself.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quarnel {

class Workers {
 public:
  using Job = std::function<void()>;

  explicit Workers(unsigned threads);
  // Runs the jobs already submitted to their end, then joins the threads.
  ~Workers();

  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void submit(Job job);

  // Jobs submitted and not yet finished.
  std::size_t busy() const;

 private:
  void work();

  mutable std::mutex mutex_;
  std::condition_variable wakeup_;
  std::deque<Job> queue_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quarnel
