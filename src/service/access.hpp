#pragma once
// Who may use the service. Open by default; with QUARNEL_ACCESS_TOKENS naming a file of
// "name:token" lines, every route but the plain health report, CORS pre-flights and the landing
// page needs "Authorization: Bearer TOKEN". Either way every client has a name for its daily
// share of Mouser calls: its token's name, or its address when the service is open.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "http/server.hpp"

namespace quarnel::service {

class AccessTokens {
 public:
  // Reads the file: it must not be readable by others, hold at least one token, and every
  // token must be at least 24 characters. Error texts name the line, never a token.
  static Expected<AccessTokens> load(const std::string& path);

  // The name of the token the request carries, when it is one of these. Every token is
  // compared in time that does not depend on where a wrong one differs.
  std::optional<std::string> name_of(const http::Request& request) const;

 private:
  struct Entry {
    std::string name;
    std::array<unsigned char, 32> digest;  // SHA-256 of the token
  };
  std::vector<Entry> entries_;
};

// QUARNEL_ACCESS_TOKENS when it is set and not empty; nothing means the service is open.
Expected<std::optional<AccessTokens>> tokens_from_environment();

// The routes anyone may use: GET /health without the live test, OPTIONS, the landing page.
bool is_open_route(const http::Request& request, std::string_view path);

// 401 {"error":"missing or unknown access token"} with WWW-Authenticate: Bearer.
http::Reply token_refusal();

}  // namespace quarnel::service
