#include "service/routing.hpp"

#include <string>

#include "base/text.hpp"
#include "service/actions.hpp"
#include "service/health.hpp"
#include "service/landing.hpp"
#include "service/operations.hpp"
#include "service/query.hpp"
#include "service/reply.hpp"

namespace quarnel::service {
namespace {

bool accepts_html(const http::Request& request) {
  for (const auto& header : request.headers) {
    if (text::iequals_ascii(header.name, "Accept") && text::contains(header.value, "text/html")) {
      return true;
    }
  }
  return false;
}

http::Reply get_search(ServiceState& state, const QueryMap& query) {
  const auto in_stock =
      query_flag(query, "inStockOnly") ? mouser::InStockOnly::yes : mouser::InStockOnly::no;
  return operation_reply(
      search_operation(state, query_text(query, "keyword"), query_limit(query), in_stock));
}

http::Reply get_health(ServiceState& state, const QueryMap& query) {
  const auto live = query_flag(query, "live") ? LiveTest::yes : LiveTest::no;
  auto report = health_report(state, live);
  return cors_json_response(report.status, report.body);
}

}  // namespace

http::Reply handle_request(ServiceState& state, const http::Request& request) {
  const std::string& method = request.method;
  const std::string path = normalise_path(request.target);
  if (method == "OPTIONS") {
    return cors_json_response(204, Json::object());
  }
  if (method == "GET") {
    if (path == "/" && accepts_html(request)) {
      const auto key = state.key_configured() ? KeyConfigured::yes : KeyConfigured::no;
      return landing_page(request.headers, key, state.port);
    }
    if (path == "/health") {
      return get_health(state, parse_query(request.target));
    }
    if (path == "/search") {
      return get_search(state, parse_query(request.target));
    }
    if (path == "/part") {
      return operation_reply(
          part_operation(state, query_text(parse_query(request.target), "partNumber")));
    }
  }
  if (method == "POST" && path == "/") {
    return handle_action(state, request.body);
  }
  return error_response(404, "unknown endpoint: " + method + " " + path);
}

}  // namespace quarnel::service
