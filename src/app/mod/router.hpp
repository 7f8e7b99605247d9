#pragma once
// The app's routing table: method and path (query cut off), compared exactly, in table order.
#include "app/mod/routes.hpp"
#include "http/server.hpp"

namespace quarnel::app::mod {

// Answers one request, at once or once its backend call is back. The shutdown answer is marked
// as the server's last reply.
void handle_request(const http::Request& request, AppContext& app, const http::Respond& respond);

}  // namespace quarnel::app::mod
