#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "base/expected.hpp"

namespace quarnel::service {

struct ServeArgs {
  std::uint16_t port = 8775;
  std::string bind = "0.0.0.0";
  std::optional<std::string> store;  // --store: a path, or `none`; else QUARNEL_STORE
};

// `quarnel serve`: the backend HTTP service. Returns only when it cannot start.
Status run_service(const ServeArgs& args);

}  // namespace quarnel::service
