#pragma once
// A value with a mutex of its own. Handlers hold the lock only while they copy in or out,
// and never hold two at once.
#include <mutex>
#include <utility>

namespace quarnel::app::mod {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T copy() const {
    const std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) {
    const std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  // Runs `change` on the value with the lock held and returns what it returns.
  template <class Change>
  auto with(Change&& change) {
    const std::lock_guard lock(mutex_);
    return std::forward<Change>(change)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace quarnel::app::mod
