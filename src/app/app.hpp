#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "base/expected.hpp"

namespace quarnel::app {

struct AppArgs {
  std::uint16_t port = 8789;
  std::string bind = "127.0.0.1";
  std::optional<std::string> api;
  std::string tab_name = "Mouser Search";
  bool no_tab = false;
  bool dev = false;
};

// `quarnel app`: the local web app server. Ends the process on POST /shutdown.
Status run_app(const AppArgs& args);

}  // namespace quarnel::app
