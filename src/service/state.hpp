#pragma once
// What the service holds for its whole life.
#include <cstdint>
#include <string>

#include "service/cache.hpp"

namespace quarnel::service {

struct ServiceState {
  std::string api_key;  // empty: the key is not configured
  std::uint16_t port = 8775;
  ResponseCache cache;

  bool key_configured() const { return !api_key.empty(); }
};

}  // namespace quarnel::service
