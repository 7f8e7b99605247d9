#pragma once
// The failure value of the whole program: an operation returns its result or one complete,
// human-readable error text. Exceptions never cross our own functions.
#include <expected>
#include <string>
#include <utility>

namespace quarnel {

template <class T>
using Expected = std::expected<T, std::string>;

// The outcome of an operation that has no value of its own.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace quarnel
