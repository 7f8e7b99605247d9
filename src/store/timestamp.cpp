#include "store/timestamp.hpp"

#include <array>
#include <ctime>

namespace quarnel::store {

std::string iso8601_utc(std::chrono::system_clock::time_point time) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const std::time_t since_epoch = static_cast<std::time_t>(seconds.time_since_epoch().count());
  std::tm parts{};
  std::array<char, 64> text{};
  if (::gmtime_r(&since_epoch, &parts) == nullptr ||
      std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
    return "1970-01-01T00:00:00Z";
  }
  return text.data();
}

}  // namespace quarnel::store
