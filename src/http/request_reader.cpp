#include "http/request_reader.hpp"

#include <boost/beast/http/error.hpp>
#include <utility>

#include "http/reply_writer.hpp"

namespace quarnel::http::detail {
namespace {

namespace bhttp = boost::beast::http;

constexpr std::uint32_t header_limit_bytes = 64 * 1024;

bool is_parse_error(const boost::system::error_code& ec) {
  static const auto& category = bhttp::make_error_code(bhttp::error::bad_target).category();
  return ec.category() == category && ec != bhttp::error::end_of_stream &&
         ec != bhttp::error::partial_message && ec != bhttp::error::need_more &&
         ec != bhttp::error::body_limit && ec != bhttp::error::header_limit &&
         ec != bhttp::error::buffer_overflow;
}

}  // namespace

void configure(RequestParser& parser, const ServerLimits& limits) {
  parser.body_limit(limits.max_body_bytes);
  parser.header_limit(header_limit_bytes);
}

std::optional<Reply> refusal(const boost::system::error_code& ec) {
  if (ec == bhttp::error::body_limit) {
    return json_error(413, "request body too large");
  }
  if (ec == bhttp::error::header_limit) {
    return json_error(431, "request header too large");
  }
  if (is_parse_error(ec)) {
    return json_error(400, "bad request");
  }
  return std::nullopt;
}

Request to_request(RequestMessage& message, std::string peer) {
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  for (const auto& field : message) {
    request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
  }
  request.body = std::move(message.body());
  request.peer = std::move(peer);
  return request;
}

}  // namespace quarnel::http::detail
