#include "service/cache.hpp"

#include <utility>

namespace quarnel::service {

ResponseCache::ResponseCache(Clock clock) : clock_(std::move(clock)) {}

std::optional<std::string> ResponseCache::lookup(const std::string& key) {
  const std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) {
    return std::nullopt;
  }
  const auto now = clock_();
  // The monotonic clock never goes back, but an injected one might: a negative age is 0.
  const auto age = now > found->second.stored_at ? now - found->second.stored_at
                                                 : std::chrono::steady_clock::duration::zero();
  if (age >= cache_lifetime) {
    entries_.erase(found);
    return std::nullopt;
  }
  return found->second.body;
}

void ResponseCache::store(const std::string& key, std::string body, std::chrono::milliseconds age) {
  const std::lock_guard lock(mutex_);
  if (entries_.size() >= cache_capacity) {
    evict_oldest();
  }
  entries_.insert_or_assign(key, Entry{std::move(body), clock_() - age});
}

std::size_t ResponseCache::size() {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

void ResponseCache::evict_oldest() {
  auto oldest = entries_.begin();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second.stored_at < oldest->second.stored_at) {
      oldest = it;
    }
  }
  if (oldest != entries_.end()) {
    entries_.erase(oldest);
  }
}

}  // namespace quarnel::service
