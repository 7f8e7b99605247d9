#include "service/actions.hpp"

#include "base/text.hpp"
#include "service/bom_operation.hpp"
#include "service/health.hpp"
#include "service/operations.hpp"
#include "service/query.hpp"
#include "service/reply.hpp"

namespace quarnel::service {
namespace {

std::string member_text(const Json& request, const char* name) {
  if (request.is_object()) {
    const auto found = request.find(name);
    if (found != request.end() && found->is_string()) {
      return found->get<std::string>();
    }
  }
  return {};
}

bool member_true(const Json& request, const char* name) {
  if (request.is_object()) {
    const auto found = request.find(name);
    if (found != request.end() && found->is_boolean()) {
      return found->get<bool>();
    }
  }
  return false;
}

mouser::InStockOnly in_stock_member(const Json& request) {
  return member_true(request, "inStockOnly") ? mouser::InStockOnly::yes : mouser::InStockOnly::no;
}

}  // namespace

std::uint32_t action_limit(const Json& request) {
  if (request.is_object()) {
    const auto found = request.find("limit");
    // The reader holds non-negative integers as unsigned; negatives, fractions and exponents
    // come out signed or floating.
    if (found != request.end() && found->is_number_unsigned()) {
      return static_cast<std::uint32_t>(found->get<std::uint64_t>());
    }
  }
  return default_limit;
}

void handle_action(ServiceState& state, const std::string& client, const std::string& body,
                   const http::Respond& respond) {
  if (!text::is_valid_utf8(body)) {
    respond(error_response(400, "read body"));
    return;
  }
  const auto request = json::parse(body);
  if (!request) {
    respond(error_response(400, "invalid JSON"));
    return;
  }
  const std::string action = member_text(*request, "action");
  if (action == "search") {
    search_operation(state, client, member_text(*request, "keyword"), action_limit(*request),
                     in_stock_member(*request), respond);
  } else if (action == "part") {
    part_operation(state, client, member_text(*request, "partNumber"), respond);
  } else if (action == "health") {
    health_reply(state, client, LiveTest::no, respond);
  } else if (action == "bom") {
    bom_operation(state, client, *request, respond);
  } else {
    respond(
        error_response(400, "unknown action: '" + action + "'. Try: search, part, health, bom"));
  }
}

std::optional<std::string> action_cache_key(const std::string& body) {
  if (!text::is_valid_utf8(body)) {
    return std::nullopt;
  }
  const auto request = json::parse(body);
  if (!request) {
    return std::nullopt;
  }
  const std::string action = member_text(*request, "action");
  if (action == "search") {
    return search_key(member_text(*request, "keyword"), action_limit(*request),
                      in_stock_member(*request));
  }
  if (action == "part") {
    return lookup_key(member_text(*request, "partNumber"));
  }
  return std::nullopt;
}

}  // namespace quarnel::service
