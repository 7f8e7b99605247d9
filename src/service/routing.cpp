#include "service/routing.hpp"

#include <string>

#include "base/text.hpp"
#include "service/actions.hpp"
#include "service/health.hpp"
#include "service/landing.hpp"
#include "service/mcp_route.hpp"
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

mouser::InStockOnly in_stock_query(const QueryMap& query) {
  return query_flag(query, "inStockOnly") ? mouser::InStockOnly::yes : mouser::InStockOnly::no;
}

http::Reply landing(const ServiceState& state, const http::Request& request) {
  const auto key = state.key_configured() ? KeyConfigured::yes : KeyConfigured::no;
  return landing_page(request.headers, key, state.port);
}

// The cache key the request's operation would use, for the routes that have one.
std::optional<std::string> cache_key_of(const http::Request& request, const std::string& path) {
  if (request.method == "GET" && path == "/search") {
    const auto query = parse_query(request.target);
    return search_key(query_text(query, "keyword"), query_limit(query), in_stock_query(query));
  }
  if (request.method == "GET" && path == "/part") {
    return lookup_key(query_text(parse_query(request.target), "partNumber"));
  }
  if (request.method == "POST" && path == "/") {
    return action_cache_key(request.body);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> caller_of(const ServiceState& state, const http::Request& request) {
  if (!state.tokens) {
    return "address " + request.peer;
  }
  if (auto name = state.tokens->name_of(request)) {
    return "token " + *name;
  }
  return std::nullopt;
}

void handle_request(ServiceState& state, const http::Request& request,
                    const http::Respond& respond) {
  const std::string& method = request.method;
  const std::string path = normalise_path(request.target);
  const auto client = caller_of(state, request);
  if (!client && !is_open_route(request, path)) {
    respond(token_refusal());
    return;
  }
  const std::string who = client.value_or("");
  if (path == "/mcp") {
    handle_mcp(state, who, request, respond);
    return;
  }
  if (method == "OPTIONS") {
    respond(cors_json_response(204, Json::object()));
    return;
  }
  if (method == "GET") {
    if (path == "/" && accepts_html(request)) {
      respond(landing(state, request));
      return;
    }
    if (path == "/health") {
      const auto live =
          query_flag(parse_query(request.target), "live") ? LiveTest::yes : LiveTest::no;
      health_reply(state, who, live, respond);
      return;
    }
    if (path == "/search") {
      const auto query = parse_query(request.target);
      search_operation(state, who, query_text(query, "keyword"), query_limit(query),
                       in_stock_query(query), respond);
      return;
    }
    if (path == "/part") {
      part_operation(state, who, query_text(parse_query(request.target), "partNumber"), respond);
      return;
    }
  }
  if (method == "POST" && path == "/") {
    handle_action(state, who, request.body, respond);
    return;
  }
  respond(error_response(404, "unknown endpoint: " + method + " " + path));
}

std::optional<http::Reply> quick_reply(ServiceState& state, const http::Request& request) {
  const std::string path = normalise_path(request.target);
  // Every /mcp request has its origin checked first, on the loop.
  if (path == "/mcp") {
    return std::nullopt;
  }
  if (request.method == "OPTIONS") {
    return cors_json_response(204, Json::object());
  }
  if (request.method == "GET" && path == "/" && accepts_html(request)) {
    return landing(state, request);
  }
  // A cached answer costs no call, but only a caller the service lets in may have it.
  if (const auto key = cache_key_of(request, path); key && caller_of(state, request)) {
    return cached_reply(state, *key);
  }
  return std::nullopt;
}

}  // namespace quarnel::service
