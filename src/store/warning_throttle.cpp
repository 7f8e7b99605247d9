#include "store/warning_throttle.hpp"

namespace quarnel::store {

bool WarningThrottle::allow(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  if (last_ && now - *last_ < interval_) {
    return false;
  }
  last_ = now;
  return true;
}

}  // namespace quarnel::store
