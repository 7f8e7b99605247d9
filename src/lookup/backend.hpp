#pragma once
// Finding a backend and the two HTTP calls made to one.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace quarnel::http {
struct ClientRequest;
}  // namespace quarnel::http

namespace quarnel::lookup {

// "Authorization: Bearer TOKEN" when QUARNEL_TOKEN is set: every request to a backend carries
// it, so a backend closed with access tokens lets the caller in. Never sent to Mouser.
void add_access_token(http::ClientRequest& request);

inline constexpr std::string_view default_backend_url = "http://127.0.0.1:8775";

// `api` when given and not empty (no request made); else the local default backend when its
// /health answers below 400 within 2 s; else nothing, which means direct mode.
std::optional<std::string> resolve_backend(const std::optional<std::string>& api);

// The same rule with the probed default backend given, so that it can be pointed elsewhere.
std::optional<std::string> resolve_backend(const std::optional<std::string>& api,
                                           std::string_view default_url);

// POSTs the action body as compact JSON to the backend's root (30 s) and parses the reply,
// whatever its status.
Expected<Json> backend_post(std::string_view backend, const Json& body);

// The same POST with its own time limit, the reply body returned as text whatever its status.
Expected<std::string> backend_post_text(std::string_view backend, const Json& body,
                                        std::chrono::milliseconds timeout);

// GETs exactly `url` (10 s) and parses the reply, whatever its status.
Expected<Json> backend_get(std::string_view url);

}  // namespace quarnel::lookup
