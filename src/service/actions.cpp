#include "service/actions.hpp"

#include "base/text.hpp"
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

http::Reply handle_action(ServiceState& state, const std::string& body) {
  if (!text::is_valid_utf8(body)) {
    return error_response(400, "read body");
  }
  const auto request = json::parse(body);
  if (!request) {
    return error_response(400, "invalid JSON");
  }
  const std::string action = member_text(*request, "action");
  if (action == "search") {
    const auto in_stock =
        member_true(*request, "inStockOnly") ? mouser::InStockOnly::yes : mouser::InStockOnly::no;
    return operation_reply(search_operation(state, member_text(*request, "keyword"),
                                            action_limit(*request), in_stock));
  }
  if (action == "part") {
    return operation_reply(part_operation(state, member_text(*request, "partNumber")));
  }
  if (action == "health") {
    auto report = health_report(state, LiveTest::no);
    return cors_json_response(report.status, report.body);
  }
  return error_response(400, "unknown action: '" + action + "'. Try: search, part, health");
}

}  // namespace quarnel::service
