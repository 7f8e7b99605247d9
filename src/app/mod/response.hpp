#pragma once
// The JSON answer builder and request-body reader that every app route goes through.
#include "base/expected.hpp"
#include "base/json.hpp"
#include "http/server.hpp"

namespace quarnel::app::mod {

// Compact JSON with Content-Type application/json and Cache-Control no-cache; no CORS headers.
http::Reply json_response(unsigned status, const Json& value);

// {"error": text} with the given status.
http::Reply error_response(unsigned status, const std::string& text);

// The request body as one JSON value; an empty body is null.
Expected<Json> read_json_body(const http::Request& request);

}  // namespace quarnel::app::mod
