// The HTTP front: raw bytes through the server's own request reading. The first byte picks the
// body limit and whether the header is padded past the header limit; the rest is the wire.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "http/parse.hpp"

namespace {

using quarnel::fuzz::check;
namespace http = quarnel::http;
using http::detail::ParseEnd;

constexpr std::size_t header_limit = 64 * 1024;
constexpr std::array<std::size_t, 8> body_limits = {0, 1, 7, 64, 1000, 4096, 65536, 1024 * 1024};

bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 32 && u < 127 &&
         std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool is_token(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (!is_token_char(c)) {
      return false;
    }
  }
  return true;
}

bool has_line_break_or_nul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A padding header line after the request line, long enough to pass the header limit.
std::string padded(std::string_view wire) {
  const auto line_end = wire.find('\n');
  if (line_end == std::string_view::npos) {
    return std::string(wire);
  }
  std::string out(wire.substr(0, line_end + 1));
  out += "X-Pad: " + std::string(header_limit, 'a') + "\r\n";
  out += wire.substr(line_end + 1);
  return out;
}

void check_request(const http::Request& request, std::size_t body_limit) {
  check(is_token(request.method), "the method is a token");
  check(!request.target.empty(), "the target is never empty");
  check(request.target.find_first_of(" \r\n") == std::string::npos,
        "the target holds no space or line break");
  check(request.body.size() <= body_limit, "a body is never over the limit");
  for (const auto& header : request.headers) {
    check(is_token(header.name), "header names are tokens");
    check(!has_line_break_or_nul(header.value), "header values hold no CR, LF or NUL");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  http::ServerLimits limits;
  limits.max_body_bytes = body_limits[data[0] % body_limits.size()];
  const bool pad = (data[0] & 0x08) != 0;
  const std::string_view raw = quarnel::fuzz::as_text(data + 1, size - 1);
  const std::string wire = pad ? padded(raw) : std::string(raw);

  const auto outcome = http::detail::parse_request_bytes(wire, limits);
  check(outcome.end != ParseEnd::dropped, "the server answers or waits; it never just drops");
  if (outcome.end == ParseEnd::refused) {
    check(outcome.status == 400 || outcome.status == 413 || outcome.status == 431,
          "a refusal is 400, 413 or 431");
  } else {
    check(outcome.status == 0, "only a refusal has a status");
  }
  if (outcome.status == 431) {
    check(wire.size() > header_limit, "431 needs a header over the limit");
  }
  if (outcome.end == ParseEnd::closes) {
    check(!outcome.requests.empty(), "closing follows a request");
  }
  if (wire.empty()) {
    check(outcome.end == ParseEnd::used_up && outcome.requests.empty(), "nothing reads nothing");
  }
  for (const auto& request : outcome.requests) {
    check_request(request, limits.max_body_bytes);
  }
  return 0;
}
