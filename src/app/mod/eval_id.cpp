#include "app/mod/eval_id.hpp"

#include <array>
#include <charconv>
#include <cstdint>

namespace quarnel::app::mod {

std::string eval_id(std::chrono::system_clock::time_point now) {
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const auto number = nanoseconds < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(nanoseconds);
  std::array<char, 16> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number, 16);
  return "ev" + std::string(digits.data(), written.ptr);
}

std::string new_eval_id() {
  return eval_id(std::chrono::system_clock::now());
}

}  // namespace quarnel::app::mod
