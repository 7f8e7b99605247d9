#include "app/mod/response.hpp"

#include "base/text.hpp"

namespace quarnel::app::mod {

http::Reply json_response(unsigned status, const Json& value) {
  http::Reply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-cache"}};
  reply.body = json::compact(value);
  return reply;
}

http::Reply error_response(unsigned status, const std::string& text) {
  return json_response(status, Json{{"error", text}});
}

Expected<Json> read_json_body(const http::Request& request) {
  if (!text::is_valid_utf8(request.body)) {
    return fail("read body: stream did not contain valid UTF-8");
  }
  if (request.body.empty()) {
    return Json(nullptr);
  }
  auto parsed = json::parse(request.body);
  if (!parsed) {
    return fail("parse JSON: " + parsed.error());
  }
  return parsed;
}

}  // namespace quarnel::app::mod
