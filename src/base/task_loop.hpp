#pragma once
// Where work that finished elsewhere comes back to: the request loop that owns the program's
// state. Blocking work runs on worker threads; its outcome is posted back here, and only here
// does it touch the state.
#include <chrono>
#include <functional>
#include <utility>

#include "base/workers.hpp"

namespace quarnel {

class TaskLoop {
 public:
  using Task = std::function<void()>;

  virtual ~TaskLoop() = default;

  // From any thread: runs `task` on the loop, after what is already queued.
  virtual void post(Task task) = 0;
  // From any thread: posts `task` once `delay` has passed.
  virtual void post_after(std::chrono::milliseconds delay, Task task) = 0;
};

// Runs `work` on a worker thread and then `then(outcome)` on the loop.
template <class Work, class Then>
void run_then(Workers& workers, TaskLoop& loop, Work work, Then then) {
  workers.submit([&loop, work = std::move(work), then = std::move(then)]() mutable {
    auto outcome = work();
    loop.post([outcome = std::move(outcome), then = std::move(then)]() mutable {
      then(std::move(outcome));
    });
  });
}

}  // namespace quarnel
