#pragma once
// Writing a reply onto the wire: the status line, the handler's headers (those that could
// break the framing dropped), Date, Server, Connection and Content-Length.
#include <string>
#include <string_view>

#include "http/server.hpp"

namespace quarnel::http::detail {

// What the connection knows about the request a reply answers.
struct Exchange {
  bool head = false;
  bool keep_alive = false;
  bool http10 = false;
};

struct Serialized {
  std::string bytes;
  bool keep_alive = false;  // whether the connection stays open after this reply
};

// A status outside 200..999 becomes 500; a header whose name is no token or whose value holds
// CR, LF or NUL is dropped, as are Content-Length and Transfer-Encoding; a handler's
// "Connection: close" is honoured.
Serialized serialize(const Reply& reply, const Exchange& exchange);

// {"error": text} with a JSON content type: the replies the server gives by itself.
Reply json_error(unsigned status, std::string_view text);

// ASCII case-insensitive comparison, as header names compare.
bool iequals(std::string_view a, std::string_view b);

// True when a comma-separated header value holds this token (Connection: keep-alive, close).
bool has_token(std::string_view value, std::string_view token);

}  // namespace quarnel::http::detail
