#pragma once
// The blocking HTTP client of the whole program, on libcurl. Every call builds a fresh easy
// handle with its own overall time limit; nothing is pooled. Redirects are followed (at most
// 5), proxy settings in the environment are ignored, HTTPS is verified against the system's
// root certificates, and only http and https are ever spoken.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::http {

// Why no response was obtained. The Mouser client shows only the class text, never the
// description, so that no URL (and no API key inside one) reaches a message.
enum class FailureClass {
  bad_url,
  unknown_scheme,
  dns_failed,
  insecure_request,
  connection_failed,
  too_many_redirects,
  bad_status,
  bad_header,
  network_error,
  malformed_proxy,
  proxy_connect,
  proxy_auth,
};

std::string_view failure_class_text(FailureClass kind);

struct TransportFailure {
  FailureClass kind;
  std::string description;  // curl's own words; may name the host and URL
};

struct ClientRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{10'000};
};

struct ClientResponse {
  long status = 0;
  std::string body;
};

std::expected<ClientResponse, TransportFailure> fetch(const ClientRequest& request);

// From any thread, once and for good: every request in progress ends within about a second as
// a network error, and every later one fails at once. For a process that is ending and must
// not wait for its peers' time limits.
void abandon_all_requests();

}  // namespace quarnel::http
