#pragma once
// The app's routing table: method and path (query cut off), compared exactly, in table order.
#include <functional>

#include "app/mod/state.hpp"
#include "http/server.hpp"

namespace quarnel::app::mod {

// What POST /shutdown does besides answering.
struct Shutdown {
  std::function<void()> remove_tab;  // empty when no tab was to be opened
  bool requested = false;            // set once the shutdown answer has been produced
};

// Answers one request. The shutdown answer is marked as the server's last reply.
http::Reply handle_request(const http::Request& request, AppState& state, Shutdown& shutdown);

}  // namespace quarnel::app::mod
