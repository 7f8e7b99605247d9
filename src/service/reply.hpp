#pragma once
// The one builder of every JSON reply of the service, with its CORS headers.
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "http/server.hpp"
#include "service/upstream_calls.hpp"

namespace quarnel::service {

// The value written compact (members sorted), with the four JSON reply headers.
http::Reply cors_json_response(unsigned status, const Json& value);

// The same reply around JSON text that is already compact, such as a cached answer.
http::Reply cors_json_text(unsigned status, std::string body);

// 200 with the answer of a search or part operation; 429 when the service refused the call for
// the pacing (with Retry-After) or the client's share; 400 with its error text otherwise.
http::Reply operation_reply(const CallOutcome& outcome);

// {"error": text}
http::Reply error_response(unsigned status, std::string_view text);

}  // namespace quarnel::service
