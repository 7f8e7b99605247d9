#include "service/reply.hpp"

#include <utility>

namespace quarnel::service {

http::Reply cors_json_text(unsigned status, std::string body) {
  http::Reply reply;
  reply.status = status;
  reply.headers = {
      {"Content-Type", "application/json"},
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Allow-Methods", "GET,POST,OPTIONS"},
      {"Access-Control-Allow-Headers", "Content-Type"},
  };
  reply.body = std::move(body);
  return reply;
}

http::Reply cors_json_response(unsigned status, const Json& value) {
  return cors_json_text(status, json::compact(value));
}

http::Reply error_response(unsigned status, std::string_view text) {
  return cors_json_response(status, Json{{"error", std::string(text)}});
}

http::Reply operation_reply(const CallOutcome& outcome) {
  if (outcome.answer) {
    return cors_json_text(200, *outcome.answer);
  }
  auto reply = error_response(outcome.too_many ? 429 : 400, outcome.answer.error());
  if (outcome.retry_after) {
    reply.headers.push_back({"Retry-After", std::to_string(outcome.retry_after->count())});
  }
  return reply;
}

}  // namespace quarnel::service
