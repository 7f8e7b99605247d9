#include "app/mod/console_buffer.hpp"

#include <utility>

namespace quarnel::app::mod {

ConsoleBuffer::ConsoleBuffer() {
  slots_.reserve(capacity);
}

void ConsoleBuffer::push(Json message) {
  if (slots_.size() < capacity) {
    slots_.push_back(std::move(message));
    return;
  }
  slots_[oldest_] = std::move(message);
  oldest_ = (oldest_ + 1) % capacity;
}

Json::array_t ConsoleBuffer::entries() const {
  Json::array_t ordered;
  ordered.reserve(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    ordered.push_back(slots_[(oldest_ + i) % slots_.size()]);
  }
  return ordered;
}

void ConsoleBuffer::clear() {
  slots_.clear();
  oldest_ = 0;
}

}  // namespace quarnel::app::mod
