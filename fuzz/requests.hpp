#pragma once
// The request fuzzers' input: a flag byte, then requests written as text, separated by a line
// "===". A request is "METHOD TARGET" on its first line, "Name: value" lines, an empty line and
// the body. Seeds stay readable and every byte still reaches the handler.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "check.hpp"
#include "http/server.hpp"

namespace quarnel::fuzz {

inline constexpr std::size_t max_requests = 16;

inline std::string_view next_line(std::string_view& rest) {
  const auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  return line;
}

inline http::Request read_request(std::string_view text) {
  http::Request request;
  const std::string_view first = next_line(text);
  const auto space = first.find(' ');
  request.method = std::string(first.substr(0, space));
  request.target = space == std::string_view::npos ? "/" : std::string(first.substr(space + 1));
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    if (line.empty()) {
      request.body = std::string(text);
      break;
    }
    const auto colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    while (value.starts_with(' ')) {
      value.remove_prefix(1);
    }
    request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return request;
}

inline std::vector<http::Request> read_requests(std::string_view script) {
  static constexpr std::string_view separator = "\n===\n";
  std::vector<http::Request> requests;
  while (requests.size() < max_requests) {
    const auto end = script.find(separator);
    requests.push_back(read_request(script.substr(0, end)));
    if (end == std::string_view::npos) {
      break;
    }
    script.remove_prefix(end + separator.size());
  }
  return requests;
}

inline const std::string* reply_header(const http::Reply& reply, std::string_view name) {
  for (const auto& header : reply.headers) {
    if (header.name == name) {
      return &header.value;
    }
  }
  return nullptr;
}

inline bool is_json_reply(const http::Reply& reply) {
  const std::string* type = reply_header(reply, "Content-Type");
  return type != nullptr && *type == "application/json";
}

// How an error reply says why: {"error": text}, or a JSON-RPC error object.
enum class ErrorShape { text, json_rpc };

// The body parses, and writing the parsed value again gives the same bytes: members sorted at
// every level, compact, nothing after the value.
inline void check_json_body(const http::Reply& reply, ErrorShape shape = ErrorShape::text) {
  const auto parsed = json::parse(reply.body);
  check(parsed.has_value(), "a JSON reply parses");
  check(json::compact(*parsed) == reply.body, "a JSON reply is compact with sorted members");
  if (reply.status >= 400 && shape == ErrorShape::text) {
    check(parsed->is_object() && parsed->contains("error") && (*parsed)["error"].is_string(),
          "an error reply says why");
  }
  if (reply.status >= 400 && shape == ErrorShape::json_rpc) {
    check(parsed->is_object() && parsed->contains("error") && (*parsed)["error"].is_object() &&
              (*parsed)["error"]["message"].is_string() &&
              !(*parsed)["error"]["message"].get<std::string>().empty(),
          "an error reply says why");
  }
}

}  // namespace quarnel::fuzz
