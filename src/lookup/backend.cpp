#include "lookup/backend.hpp"

#include <chrono>
#include <utility>

#include "base/env.hpp"
#include "http/client.hpp"

namespace quarnel::lookup {
namespace {

constexpr std::chrono::milliseconds probe_timeout{2'000};
constexpr std::chrono::milliseconds get_timeout{10'000};
constexpr std::chrono::milliseconds post_timeout{30'000};

// Every reply body is read as JSON whatever its status: backends report failures as
// {"error": ...} objects with 4xx and 5xx statuses.
Expected<Json> parse_reply(const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed) {
    return fail("backend JSON parse failed: Failed to read JSON: " + parsed.error());
  }
  return std::move(*parsed);
}

}  // namespace

void add_access_token(http::ClientRequest& request) {
  if (const auto token = env::non_empty("QUARNEL_TOKEN")) {
    request.headers.emplace_back("Authorization", "Bearer " + *token);
  }
}

std::optional<std::string> resolve_backend(const std::optional<std::string>& api) {
  return resolve_backend(api, default_backend_url);
}

std::optional<std::string> resolve_backend(const std::optional<std::string>& api,
                                           std::string_view default_url) {
  if (api && !api->empty()) {
    return *api;
  }
  http::ClientRequest probe;
  probe.url = std::string(default_url) + "/health";
  probe.timeout = probe_timeout;
  add_access_token(probe);
  const auto reply = http::fetch(probe);
  if (reply && reply->status < 400) {
    return std::string(default_url);
  }
  return std::nullopt;
}

Expected<std::string> backend_post_text(std::string_view backend, const Json& body,
                                        std::chrono::milliseconds timeout) {
  http::ClientRequest request;
  request.method = "POST";
  request.url = std::string(backend);
  if (!backend.ends_with('/')) {
    request.url += '/';
  }
  request.headers.emplace_back("Content-Type", "application/json");
  add_access_token(request);
  request.body = json::compact(body);
  request.timeout = timeout;
  auto reply = http::fetch(request);
  if (!reply) {
    return fail("backend POST failed: " + reply.error().description);
  }
  return std::move(reply->body);
}

Expected<Json> backend_post(std::string_view backend, const Json& body) {
  auto reply = backend_post_text(backend, body, post_timeout);
  if (!reply) {
    return fail(reply.error());
  }
  return parse_reply(*reply);
}

Expected<Json> backend_get(std::string_view url) {
  http::ClientRequest request;
  request.url = std::string(url);
  request.timeout = get_timeout;
  add_access_token(request);
  const auto reply = http::fetch(request);
  if (!reply) {
    return fail("backend GET failed: " + reply.error().description);
  }
  return parse_reply(reply->body);
}

}  // namespace quarnel::lookup
