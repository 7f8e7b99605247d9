#include "service/part_cache.hpp"

#include <algorithm>
#include <utility>

namespace quarnel::service {

PartCache::PartCache(Clock clock) : clock_(std::move(clock)) {}

std::optional<CachedPart> PartCache::lookup(const std::string& key) {
  const std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) {
    return std::nullopt;
  }
  const auto now = clock_();
  const auto age = now > found->second.stored_at ? now - found->second.stored_at
                                                 : std::chrono::steady_clock::duration::zero();
  if (age >= part_cache_lifetime) {
    entries_.erase(found);
    return std::nullopt;
  }
  return found->second.part;
}

void PartCache::store(const std::string& key, CachedPart part) {
  const std::lock_guard lock(mutex_);
  if (!entries_.contains(key) && entries_.size() >= part_cache_capacity) {
    evict_oldest();
  }
  entries_.insert_or_assign(key, Entry{std::move(part), clock_()});
}

std::size_t PartCache::size() {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

void PartCache::evict_oldest() {
  const auto oldest = std::min_element(
      entries_.begin(), entries_.end(),
      [](const auto& a, const auto& b) { return a.second.stored_at < b.second.stored_at; });
  if (oldest != entries_.end()) {
    entries_.erase(oldest);
  }
}

}  // namespace quarnel::service
