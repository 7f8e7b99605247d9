#pragma once
// The service's in-memory answer cache: 200 entries for ten minutes each. An entry holds the
// reply bytes the first answer was written with, so a hit is a hash lookup and a copy.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mouser/answer_keys.hpp"

namespace quarnel::service {

inline constexpr std::size_t cache_capacity = 200;
inline constexpr std::chrono::milliseconds cache_lifetime{600'000};

using mouser::lookup_key;
using mouser::search_key;

class ResponseCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit ResponseCache(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // The stored bytes while the entry is younger than the lifetime; an expired entry is
  // removed here. A hit does not refresh the entry.
  std::optional<std::string> lookup(const std::string& key);

  // When full, the entry stored earliest goes first, whether it was used since or not. An
  // answer that is `age` old already (kept in the answer store) is served for the rest of the
  // lifetime only.
  void store(const std::string& key, std::string body,
             std::chrono::milliseconds age = std::chrono::milliseconds::zero());

  // Entries held, expired ones that nobody looked up yet included.
  std::size_t size();

 private:
  struct Entry {
    std::string body;
    std::chrono::steady_clock::time_point stored_at;
  };

  void evict_oldest();

  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace quarnel::service
