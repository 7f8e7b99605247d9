#pragma once
// The service's per-part cache: what a part-number lookup found for each number (or that no
// part has it), for ten minutes, keyed by bom::part_key. Pricing the same BOM again, or a
// `part` lookup of one of its parts, needs no Mouser call. Separate from the response cache,
// with its own capacity; read by the I/O threads too, so it has a lock of its own.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "mouser/offer.hpp"

namespace quarnel::service {

inline constexpr std::size_t part_cache_capacity = 2000;
inline constexpr std::chrono::milliseconds part_cache_lifetime{600'000};

struct CachedPart {
  std::optional<mouser::PartOffer> offer;  // nothing: no part has this number
};

class PartCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit PartCache(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // The entry while it is younger than the lifetime; an expired entry is removed here.
  std::optional<CachedPart> lookup(const std::string& key);

  // When full, the entry stored earliest goes first.
  void store(const std::string& key, CachedPart part);

  std::size_t size();

 private:
  struct Entry {
    CachedPart part;
    std::chrono::steady_clock::time_point stored_at;
  };

  void evict_oldest();

  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace quarnel::service
