#pragma once
// The page's console messages: a ring of at most 500 JSON values, the oldest dropped first.
#include <cstddef>
#include <vector>

#include "base/json.hpp"

namespace quarnel::app::mod {

class ConsoleBuffer {
 public:
  static constexpr std::size_t capacity = 500;

  ConsoleBuffer();

  void push(Json message);
  // Oldest first.
  Json::array_t entries() const;
  void clear();
  std::size_t size() const { return slots_.size(); }

 private:
  std::vector<Json> slots_;  // room for `capacity` reserved up front
  std::size_t oldest_ = 0;   // index of the oldest entry once the ring is full
};

}  // namespace quarnel::app::mod
