#include "http/client.hpp"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace quarnel::http {
namespace {

// A response body larger than this is refused as a network error: no answer we read is
// anywhere near it, and it keeps a misbehaving peer from filling memory.
constexpr size_t max_body_bytes = 64UL * 1024 * 1024;
constexpr long max_redirects = 5;

struct EasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct HeaderListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The one place where curl's result codes become our failure classes.
FailureClass classify(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return FailureClass::bad_url;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return FailureClass::unknown_scheme;
    case CURLE_COULDNT_RESOLVE_HOST:
      return FailureClass::dns_failed;
    case CURLE_USE_SSL_FAILED:
      return FailureClass::insecure_request;
    case CURLE_COULDNT_CONNECT:
      return FailureClass::connection_failed;
    case CURLE_TOO_MANY_REDIRECTS:
      return FailureClass::too_many_redirects;
    case CURLE_WEIRD_SERVER_REPLY:
      return FailureClass::bad_status;
    case CURLE_BAD_CONTENT_ENCODING:
      return FailureClass::bad_header;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return FailureClass::proxy_connect;
    case CURLE_LOGIN_DENIED:
      return FailureClass::proxy_auth;
    default:
      return FailureClass::network_error;
  }
}

// curl takes a reply without an HTTP status line for HTTP/0.9 and fails it as an unsupported
// protocol; for us that is a malformed status line, not a scheme we do not speak.
FailureClass classify(CURLcode code, const char* error_buffer) {
  if (code == CURLE_UNSUPPORTED_PROTOCOL &&
      std::string_view(error_buffer).find("HTTP/0.9") != std::string_view::npos) {
    return FailureClass::bad_status;
  }
  return classify(code);
}

std::atomic<bool> abandoned{false};

// curl calls this at least once a second during a transfer; non-zero aborts it.
int check_abandoned(void* /*user*/, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return abandoned.load(std::memory_order_relaxed) ? 1 : 0;
}

size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t bytes = size * count;
  if (body->size() + bytes > max_body_bytes) {
    return 0;  // makes curl fail the transfer with CURLE_WRITE_ERROR
  }
  body->append(data, bytes);
  return bytes;
}

std::string describe(CURLcode code, const char* error_buffer) {
  std::string text = curl_easy_strerror(code);
  if (error_buffer[0] != '\0') {
    text.append(": ").append(error_buffer);
  }
  return text;
}

}  // namespace

std::string_view failure_class_text(FailureClass kind) {
  switch (kind) {
    case FailureClass::bad_url:
      return "Bad URL";
    case FailureClass::unknown_scheme:
      return "Unknown Scheme";
    case FailureClass::dns_failed:
      return "Dns Failed";
    case FailureClass::insecure_request:
      return "Insecure request attempted with https_only set";
    case FailureClass::connection_failed:
      return "Connection Failed";
    case FailureClass::too_many_redirects:
      return "Too Many Redirects";
    case FailureClass::bad_status:
      return "Bad Status";
    case FailureClass::bad_header:
      return "Bad Header";
    case FailureClass::network_error:
      return "Network Error";
    case FailureClass::malformed_proxy:
      return "Malformed proxy";
    case FailureClass::proxy_connect:
      return "Proxy failed to connect";
    case FailureClass::proxy_auth:
      return "Provided proxy credentials are incorrect";
  }
  return "Network Error";
}

void abandon_all_requests() {
  abandoned = true;
}

std::expected<ClientResponse, TransportFailure> fetch(const ClientRequest& request) {
  global_init_once();
  if (abandoned) {
    return std::unexpected(
        TransportFailure{FailureClass::network_error, "the process is shutting down"});
  }
  EasyHandle easy(curl_easy_init());
  if (!easy) {
    return std::unexpected(TransportFailure{FailureClass::network_error, "curl_easy_init failed"});
  }
  CURL* h = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  ClientResponse response;

  HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  // curl would otherwise announce larger bodies with "Expect: 100-continue" and wait for it.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, max_redirects);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &check_abandoned);
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
  }
  if (request.method != "GET" && request.method != "POST") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET" && request.body) {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
  }

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    return std::unexpected(
        TransportFailure{classify(code, error_buffer), describe(code, error_buffer)});
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace quarnel::http
