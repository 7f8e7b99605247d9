#include "mcp/protocol.hpp"

#include <utility>

#include "base/text.hpp"
#include "mcp/arguments.hpp"
#include "mcp/tools.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::mcp {
namespace {

constexpr std::string_view instructions =
    "quarnel answers with live data from Mouser Electronics: stock, quantity price breaks, lead "
    "times, lifecycle and RoHS status, datasheet and product links. Use search_parts to find "
    "candidates from a description or a partial part number; get_part for the full record of one "
    "known Mouser or manufacturer part number (exact_match says whether it was found exactly); "
    "price_bom to price a whole bill of materials for a number of boards in one call (it batches "
    "the lookups, so prefer it to many get_part calls); service_health when calls fail, to see "
    "whether the key is set and how much of the day's quota is left. Answers are cached for ten "
    "minutes and the key allows about 1,000 Mouser calls a day, so avoid needless repeats.";

Json result_response(const Json& id, Json result) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// MCP ids are strings or integers, never null.
bool valid_id(const Json& id) {
  return id.is_string() || id.is_number_integer();
}

Json initialize_result(const Json& params) {
  std::string version(newest_version);
  if (params.is_object()) {
    const auto asked = params.find("protocolVersion");
    if (asked != params.end() && asked->is_string() &&
        supports_version(asked->get<std::string>())) {
      version = asked->get<std::string>();
    }
  }
  return Json{{"protocolVersion", version},
              {"capabilities", {{"tools", {{"listChanged", false}}}}},
              {"serverInfo",
               {{"name", "quarnel"},
                {"title", "quarnel: Mouser Electronics search"},
                {"version", std::string(build::version)}}},
              {"instructions", instructions}};
}

const Json* member(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

bool supports_version(std::string_view version) {
  return version == newest_version || version == older_version;
}

Json error_response(const Json& id, int code, std::string_view message) {
  return Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"error", {{"code", code}, {"message", std::string(message)}}}};
}

Session::Session(RunAction run_action)
    : run_action_(std::move(run_action)), in_progress_(std::make_shared<std::set<std::string>>()) {}

void Session::handle(std::string_view message, const Reply& reply) {
  if (!text::is_valid_utf8(message)) {
    reply(error_response(nullptr, parse_error, "Parse error: the message is not valid UTF-8"));
    return;
  }
  const auto parsed = json::parse(message);
  if (!parsed) {
    reply(error_response(nullptr, parse_error, "Parse error: " + parsed.error()));
    return;
  }
  if (parsed->is_array()) {
    reply(error_response(nullptr, invalid_request,
                         "Invalid Request: batches are not part of this protocol revision; send "
                         "one message at a time"));
    return;
  }
  if (!parsed->is_object()) {
    reply(error_response(nullptr, invalid_request, "Invalid Request: a message is a JSON object"));
    return;
  }
  const Json* id = member(*parsed, "id");
  if (id != nullptr && !valid_id(*id)) {
    reply(error_response(nullptr, invalid_request,
                         "Invalid Request: id must be a string or an integer"));
    return;
  }
  const Json reply_id = id != nullptr ? *id : Json(nullptr);
  const Json* method = member(*parsed, "method");
  if (method == nullptr && (parsed->contains("result") || parsed->contains("error"))) {
    reply(std::nullopt);  // a client's response; this server asks nothing of the client
    return;
  }
  const Json* version = member(*parsed, "jsonrpc");
  if (version == nullptr || *version != "2.0") {
    reply(error_response(reply_id, invalid_request, "Invalid Request: jsonrpc must be \"2.0\""));
    return;
  }
  if (method == nullptr || !method->is_string()) {
    reply(error_response(reply_id, invalid_request, "Invalid Request: method must be a string"));
    return;
  }
  if (id == nullptr) {
    const std::string& name = method->get_ref<const std::string&>();
    if (name.starts_with("notifications/")) {
      reply(std::nullopt);  // initialized, cancelled, ...: nothing to do or say
      return;
    }
    // Only notifications go without an id; a request that lost its id would wait for ever.
    reply(error_response(nullptr, invalid_request,
                         "Invalid Request: " + name +
                             " needs an id (only notifications go "
                             "without one)"));
    return;
  }
  const Json* params = member(*parsed, "params");
  if (params != nullptr && !params->is_object()) {
    reply(error_response(*id, invalid_params, "Invalid params: params must be an object"));
    return;
  }
  handle_request(*id, method->get<std::string>(), params != nullptr ? *params : Json::object(),
                 reply);
}

void Session::handle_request(const Json& id, const std::string& method, const Json& params,
                             const Reply& reply) {
  if (in_progress_->contains(json::compact(id))) {
    reply(error_response(id, invalid_request,
                         "Invalid Request: id " + json::compact(id) +
                             " is already in use by a request in progress"));
    return;
  }
  if (method == "initialize") {
    reply(result_response(id, initialize_result(params)));
  } else if (method == "ping") {
    reply(result_response(id, Json::object()));
  } else if (method == "tools/list") {
    reply(result_response(id, tool_list()));
  } else if (method == "tools/call") {
    call_tool(id, params, reply);
  } else {
    reply(error_response(id, method_not_found, "Method not found: " + method));
  }
}

void Session::call_tool(const Json& id, const Json& params, const Reply& reply) {
  const Json* name = member(params, "name");
  if (name == nullptr || !name->is_string()) {
    reply(error_response(id, invalid_params, "Invalid params: tools/call needs the tool's name"));
    return;
  }
  const std::string tool = name->get<std::string>();
  if (!is_tool(tool)) {
    reply(
        error_response(id, invalid_params, "Unknown tool: '" + tool + "'. Tools: " + tool_names()));
    return;
  }
  const Json* arguments = member(params, "arguments");
  if (arguments != nullptr && !arguments->is_object() && !arguments->is_null()) {
    reply(error_response(id, invalid_params, "Invalid params: arguments must be an object"));
    return;
  }
  // Bad arguments are the call's own failure, which the model sees and can correct.
  auto action = action_for(tool, arguments != nullptr ? *arguments : Json::object());
  if (!action) {
    reply(
        result_response(id, error_result("Invalid arguments for " + tool + ": " + action.error())));
    return;
  }
  const std::string key = json::compact(id);
  in_progress_->insert(key);
  run_action_(std::move(*action), [in_progress = in_progress_, key, id, tool, reply](Json answer) {
    in_progress->erase(key);
    reply(result_response(id, tool_result(tool, answer)));
  });
}

}  // namespace quarnel::mcp
