// The protocol layer on tables of messages: JSON-RPC framing and errors, initialize, tools/list,
// tools/call turned into actions, and answers turned into results.
#include "mcp/protocol.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mouser/records.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::mcp {
namespace {

// A session whose actions are recorded and answered with `answer`, at once or, when deferred,
// whenever the test says.
struct Harness {
  std::vector<Json> actions;
  std::vector<ActionDone> pending;
  Json answer = Json{{"components", Json::array()}, {"count", 0}, {"query", "x"}};
  bool deferred = false;
  std::vector<std::optional<Json>> replies;
  std::unique_ptr<Session> session =
      std::make_unique<Session>([this](Json action, ActionDone done) {
        actions.push_back(std::move(action));
        if (deferred) {
          pending.push_back(std::move(done));
        } else {
          done(answer);
        }
      });

  // The one reply to `message`; a test failure when there is not exactly one.
  std::optional<Json> send(std::string_view message) {
    const std::size_t before = replies.size();
    session->handle(message, [this](std::optional<Json> reply) { replies.push_back(reply); });
    EXPECT_EQ(replies.size(), before + 1) << message;
    return replies.size() > before ? replies.back() : std::nullopt;
  }

  Json call(const std::string& tool, const Json& arguments) {
    const Json message = {{"jsonrpc", "2.0"},
                          {"id", 9},
                          {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", arguments}}}};
    return send(json::compact(message)).value_or(Json());
  }
};

Json error_of(const Json& id, int code, const std::string& message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

std::string text_of(const Json& result) {
  return result["content"][0]["text"].get<std::string>();
}

TEST(McpProtocol, FramingAndErrorsOfJsonRpc) {
  struct Case {
    const char* name;
    std::string message;
    std::optional<Json> reply;  // nothing: no reply at all
  };
  const Json no_id = nullptr;
  const Case cases[] = {
      {"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
       Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", Json::object()}}},
      {"string id and empty params", R"({"jsonrpc":"2.0","id":"a-1","method":"ping","params":{}})",
       Json{{"jsonrpc", "2.0"}, {"id", "a-1"}, {"result", Json::object()}}},
      {"negative id", R"({"jsonrpc":"2.0","id":-3,"method":"ping"})",
       Json{{"jsonrpc", "2.0"}, {"id", -3}, {"result", Json::object()}}},
      {"initialized notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
       std::nullopt},
      {"cancelled notification",
       R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
       std::nullopt},
      {"a client's response", R"({"jsonrpc":"2.0","id":4,"result":{}})", std::nullopt},
      {"a client's error response", R"({"jsonrpc":"2.0","id":4,"error":{"code":1}})", std::nullopt},
      {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       error_of(no_id, invalid_request,
                "Invalid Request: batches are not part of this protocol revision; send one "
                "message at a time")},
      {"empty batch", "[]",
       error_of(no_id, invalid_request,
                "Invalid Request: batches are not part of this protocol revision; send one "
                "message at a time")},
      {"a string", R"("ping")",
       error_of(no_id, invalid_request, "Invalid Request: a message is a JSON object")},
      {"null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       error_of(no_id, invalid_request, "Invalid Request: id must be a string or an integer")},
      {"fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
       error_of(no_id, invalid_request, "Invalid Request: id must be a string or an integer")},
      {"object id", R"({"jsonrpc":"2.0","id":{},"method":"ping"})",
       error_of(no_id, invalid_request, "Invalid Request: id must be a string or an integer")},
      {"no jsonrpc", R"({"id":2,"method":"ping"})",
       error_of(2, invalid_request, "Invalid Request: jsonrpc must be \"2.0\"")},
      {"old jsonrpc", R"({"jsonrpc":"1.0","id":2,"method":"ping"})",
       error_of(2, invalid_request, "Invalid Request: jsonrpc must be \"2.0\"")},
      {"method not text", R"({"jsonrpc":"2.0","id":2,"method":7})",
       error_of(2, invalid_request, "Invalid Request: method must be a string")},
      {"no method", R"({"jsonrpc":"2.0","id":2})",
       error_of(2, invalid_request, "Invalid Request: method must be a string")},
      {"request without id", R"({"jsonrpc":"2.0","method":"tools/list"})",
       error_of(no_id, invalid_request,
                "Invalid Request: tools/list needs an id (only notifications go without one)")},
      {"params as array", R"({"jsonrpc":"2.0","id":3,"method":"ping","params":[1]})",
       error_of(3, invalid_params, "Invalid params: params must be an object")},
      {"unknown method", R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})",
       error_of(3, method_not_found, "Method not found: resources/list")},
      {"call without name", R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{}})",
       error_of(3, invalid_params, "Invalid params: tools/call needs the tool's name")},
      {"unknown tool",
       R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"buy_parts"}})",
       error_of(3, invalid_params,
                "Unknown tool: 'buy_parts'. Tools: search_parts, get_part, price_bom, "
                "service_health")},
      {"arguments not an object",
       R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_part","arguments":"x"}})",
       error_of(3, invalid_params, "Invalid params: arguments must be an object")},
  };
  for (const auto& c : cases) {
    Harness harness;
    EXPECT_EQ(harness.send(c.message), c.reply) << c.name;
    EXPECT_TRUE(harness.actions.empty()) << c.name;
  }
}

TEST(McpProtocol, TextThatIsNoJsonValueIsAParseError) {
  const std::string cases[] = {"",
                               "{",
                               "not json",
                               R"({"jsonrpc":"2.0",})",
                               "\xff\xfe",
                               std::string(5000, '[') + std::string(5000, ']'),
                               R"({"a":"\ud800"})"};
  for (const auto& message : cases) {
    Harness harness;
    const auto reply = harness.send(message);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE((*reply)["id"].is_null());
    EXPECT_EQ((*reply)["error"]["code"], parse_error) << message.substr(0, 40);
    EXPECT_TRUE((*reply)["error"]["message"].get<std::string>().starts_with("Parse error: "));
  }
}

TEST(McpProtocol, InitializeAnswersTheClientsVersionWhenSupportedElseTheNewest) {
  struct Case {
    std::string params;
    std::string version;
  };
  const Case cases[] = {
      {R"({"protocolVersion":"2025-11-25"})", "2025-11-25"},
      {R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c"}})",
       "2025-06-18"},
      {R"({"protocolVersion":"2024-11-05"})", "2025-11-25"},
      {R"({"protocolVersion":"2026-07-28"})", "2025-11-25"},
      {R"({"protocolVersion":20251125})", "2025-11-25"},
      {"{}", "2025-11-25"},
  };
  for (const auto& c : cases) {
    Harness harness;
    const auto reply =
        harness.send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":)" + c.params + "}");
    ASSERT_TRUE(reply.has_value());
    const Json& result = (*reply)["result"];
    EXPECT_EQ(result["protocolVersion"], c.version) << c.params;
    EXPECT_EQ(result["capabilities"], (Json{{"tools", {{"listChanged", false}}}}));
    EXPECT_EQ(result["serverInfo"]["name"], "quarnel");
    EXPECT_EQ(result["serverInfo"]["version"], std::string(build::version));
    const auto instructions = result["instructions"].get<std::string>();
    for (const char* tool : {"search_parts", "get_part", "price_bom", "service_health"}) {
      EXPECT_NE(instructions.find(tool), std::string::npos) << tool;
    }
  }
}

TEST(McpProtocol, ToolsListShowsTheFourToolsReadOnlyWithBothSchemas) {
  Harness harness;
  const auto reply = harness.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  ASSERT_TRUE(reply.has_value());
  const Json& tools = (*reply)["result"]["tools"];
  ASSERT_EQ(tools.size(), 4U);
  const std::vector<std::pair<std::string, Json>> expected = {
      {"search_parts", Json::array({"keyword"})},
      {"get_part", Json::array({"part_number"})},
      {"price_bom", Json::array({"lines"})},
      {"service_health", nullptr},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& tool = tools[i];
    EXPECT_EQ(tool["name"], expected[i].first);
    EXPECT_FALSE(tool["title"].get<std::string>().empty());
    EXPECT_GT(tool["description"].get<std::string>().size(), 100U) << expected[i].first;
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
    EXPECT_EQ(tool["inputSchema"]["additionalProperties"], false);
    EXPECT_EQ(tool["inputSchema"].value("required", Json(nullptr)), expected[i].second);
    EXPECT_EQ(tool["outputSchema"]["type"], "object");
    EXPECT_EQ(tool["annotations"]["readOnlyHint"], true);
    EXPECT_EQ(tool["annotations"]["openWorldHint"], true);
  }
}

// Every `required` member of every object schema is one of its `properties`.
void expect_required_declared(const Json& schema, const std::string& where) {
  if (!schema.is_object()) {
    return;
  }
  if (schema.contains("required")) {
    for (const auto& name : schema["required"]) {
      EXPECT_TRUE(schema["properties"].contains(name.get<std::string>())) << where << "." << name;
    }
  }
  if (schema.contains("properties")) {
    for (const auto& [name, member] : schema["properties"].items()) {
      expect_required_declared(member, where + "." + name);
    }
  }
  if (schema.contains("items")) {
    expect_required_declared(schema["items"], where + "[]");
  }
}

TEST(McpProtocol, EverySchemaDeclaresWhatItRequires) {
  Harness harness;
  const auto reply = harness.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  ASSERT_TRUE(reply.has_value());
  for (const auto& tool : (*reply)["result"]["tools"]) {
    const std::string name = tool["name"];
    expect_required_declared(tool["inputSchema"], name + " input");
    expect_required_declared(tool["outputSchema"], name + " output");
  }
}

TEST(McpProtocol, ToolCallsBecomeActions) {
  struct Case {
    std::string tool;
    Json arguments;
    Json action;
  };
  const Json bom_lines =
      Json::parse(R"([{"part_number":"595-TLV9062IDR","quantity":2,"references":"U1,U2"},)"
                  R"({"part_number":"CRCW06031K00FKEAC","quantity":10}])");
  const Case cases[] = {
      {"search_parts",
       {{"keyword", "LM358"}},
       {{"action", "search"}, {"keyword", "LM358"}, {"limit", 10}, {"inStockOnly", false}}},
      {"search_parts",
       {{"keyword", " LDO 3.3V "}, {"limit", 50}, {"in_stock_only", true}},
       {{"action", "search"}, {"keyword", " LDO 3.3V "}, {"limit", 50}, {"inStockOnly", true}}},
      {"search_parts",
       Json::parse(R"({"keyword":"x","limit":5.0})"),
       {{"action", "search"}, {"keyword", "x"}, {"limit", 5}, {"inStockOnly", false}}},
      {"get_part",
       {{"part_number", "595-TLV9062IDR"}},
       {{"action", "part"}, {"partNumber", "595-TLV9062IDR"}}},
      {"price_bom",
       {{"lines", bom_lines}, {"boards", 25}},
       {{"action", "bom"}, {"boards", 25}, {"lines", bom_lines}}},
      {"price_bom",
       {{"lines", bom_lines}},
       {{"action", "bom"}, {"boards", 1}, {"lines", bom_lines}}},
      {"service_health", Json::object(), {{"action", "health"}}},
      {"service_health", nullptr, {{"action", "health"}}},
  };
  for (const auto& c : cases) {
    Harness harness;
    harness.call(c.tool, c.arguments);
    ASSERT_EQ(harness.actions.size(), 1U) << c.tool << " " << c.arguments;
    EXPECT_EQ(harness.actions[0], c.action) << c.tool;
  }
}

TEST(McpProtocol, BadArgumentsAreFailedCallsNamingTheArgument) {
  struct Case {
    std::string tool;
    std::string arguments;
    std::string text;
  };
  const std::string long_text(200, 'x');
  const Case cases[] = {
      {"search_parts", "{}", "`keyword` is required"},
      {"search_parts", R"({"keyword":5})", "`keyword` must be a string, got 5"},
      {"search_parts", R"({"keyword":" \t"})", "`keyword` must not be empty"},
      {"search_parts", R"({"keyword":"x","limit":0})",
       "`limit` must be a whole number from 1 to 50, got 0"},
      {"search_parts", R"({"keyword":"x","limit":51})",
       "`limit` must be a whole number from 1 to 50, got 51"},
      {"search_parts", R"({"keyword":"x","limit":-1})",
       "`limit` must be a whole number from 1 to 50, got -1"},
      {"search_parts", R"({"keyword":"x","limit":2.5})",
       "`limit` must be a whole number from 1 to 50, got 2.5"},
      {"search_parts", R"({"keyword":"x","limit":1e300})",
       "`limit` must be a whole number from 1 to 50, got 1e+300"},
      {"search_parts", R"({"keyword":"x","limit":18446744073709551615})",
       "`limit` must be a whole number from 1 to 50, got 18446744073709551615"},
      {"search_parts", R"({"keyword":"x","limit":"10"})",
       "`limit` must be a whole number from 1 to 50, got \"10\""},
      {"search_parts", R"({"keyword":"x","limit":")" + long_text + "\"}",
       "`limit` must be a whole number from 1 to 50, got \"" + std::string(59, 'x') + "..."},
      {"search_parts", R"({"keyword":"x","in_stock_only":"yes"})",
       "`in_stock_only` must be true or false, got \"yes\""},
      {"search_parts", R"({"keyword":"x","inStockOnly":true})",
       "unknown argument `inStockOnly`: search_parts takes keyword, limit, in_stock_only"},
      {"get_part", R"({"partNumber":"x"})",
       "unknown argument `partNumber`: get_part takes part_number"},
      {"get_part", R"({"part_number":null})", "`part_number` must be a string, got null"},
      {"price_bom", "{}", "`lines` is required"},
      {"price_bom", R"({"lines":[]})", "`lines` must be an array of 1 to 500 lines, got 0 lines"},
      {"price_bom", R"({"lines":"R1"})", "`lines` must be an array of 1 to 500 lines, got \"R1\""},
      {"price_bom", R"({"lines":["595-TLV9062IDR"]})",
       "`lines[0]` must be an object with part_number and quantity, got \"595-TLV9062IDR\""},
      {"price_bom", R"({"lines":[{"quantity":1}]})", "`lines[0].part_number` is required"},
      {"price_bom", R"({"lines":[{"part_number":"A","quantity":1},{"part_number":"B"}]})",
       "`lines[1].quantity` is required"},
      {"price_bom", R"({"lines":[{"part_number":"A","quantity":0}]})",
       "`lines[0].quantity` must be a whole number from 1 to 1000000, got 0"},
      {"price_bom", R"({"lines":[{"part_number":"A","quantity":1,"references":["R1"]}]})",
       "`lines[0].references` must be a string, got [\"R1\"]"},
      {"price_bom", R"({"lines":[{"part_number":"A","qty":1}]})",
       "unknown argument `lines[0].qty`: each line of price_bom takes part_number, quantity, "
       "references"},
      {"price_bom", R"({"lines":[{"part_number":"A","quantity":1}],"boards":0})",
       "`boards` must be a whole number from 1 to 1000000, got 0"},
      {"service_health", R"({"live":true})",
       "unknown argument `live`: service_health takes no arguments"},
  };
  for (const auto& c : cases) {
    Harness harness;
    const Json reply = harness.call(c.tool, Json::parse(c.arguments));
    const Json expected = {
        {"content",
         {{{"type", "text"}, {"text", "Invalid arguments for " + c.tool + ": " + c.text}}}},
        {"isError", true}};
    EXPECT_EQ(reply["result"], expected) << c.tool << " " << c.arguments;
    EXPECT_TRUE(harness.actions.empty());
  }
}

TEST(McpProtocol, ALongBomOfFiveHundredLinesIsTakenAndOneMoreIsNot) {
  Json lines = Json::array();
  for (int i = 0; i < 500; ++i) {
    lines.push_back({{"part_number", "P" + std::to_string(i)}, {"quantity", 1}});
  }
  Harness harness;
  harness.answer = Json{{"lines", Json::array()}};
  EXPECT_FALSE(harness.call("price_bom", {{"lines", lines}})["result"].contains("isError"));
  lines.push_back({{"part_number", "P500"}, {"quantity", 1}});
  EXPECT_EQ(text_of(harness.call("price_bom", {{"lines", lines}})["result"]),
            "Invalid arguments for price_bom: `lines` must be an array of 1 to 500 lines, got 501 "
            "lines");
  EXPECT_EQ(harness.actions.size(), 1U);
}

Json search_record(bool with_exact_match, bool found) {
  Json component = {{"attributes", Json::array()},
                    {"category", "Operational Amplifiers - Op Amps"},
                    {"datasheet_url", nullptr},
                    {"description", "Op Amps Dual 10MHz RRIO"},
                    {"image_url", nullptr},
                    {"lead_time", "42 Days"},
                    {"lifecycle", ""},
                    {"manufacturer", "Texas Instruments"},
                    {"min_order", 1},
                    {"mouser_pn", "595-TLV9062IDR"},
                    {"mpn", "TLV9062IDR"},
                    {"mult", 1},
                    {"popularity", "high"},
                    {"price_tiers", {{{"price", "$0.91"}, {"qty", 1}}}},
                    {"product_url", nullptr},
                    {"rohs", "RoHS Compliant"},
                    {"stock", 12840},
                    {"stock_text", "12840 In Stock"},
                    {"unit_price", "$0.91"}};
  Json record = {{"components", found ? Json::array({component}) : Json::array()},
                 {"count", found ? 187 : 0},
                 {"query", "TLV9062IDR"}};
  if (with_exact_match) {
    record["exact_match"] = found;
  }
  return record;
}

TEST(McpProtocol, AnswersBecomeResultsOrFailedCalls) {
  struct Case {
    const char* name;
    std::string tool;
    Json arguments;
    Json answer;
    std::optional<Json> record;  // nothing: a failed call with `text`
    std::string text;
  };
  const Json health = {{"ok", false},
                       {"error", "MOUSER_API_KEY not set"},
                       {"version", "0.1.8"},
                       {"quota", Json::object()}};
  const Json bom = {{"boards", 1}, {"lines", Json::array()}, {"totals", Json::array()}};
  const Json keyword = {{"keyword", "TLV9062IDR"}};
  const Json part = {{"part_number", "TLV9062IDR"}};
  Json record_with_lookup_member = search_record(false, true);
  record_with_lookup_member["exact_match"] = true;
  Json lookup_without_member = search_record(false, true);
  Json lookup_filled_in = search_record(true, true);
  lookup_filled_in["exact_match"] = false;
  const Case cases[] = {
      {"search", "search_parts", keyword, search_record(false, true), search_record(false, true),
       ""},
      {"search finding nothing", "search_parts", keyword, search_record(false, false),
       search_record(false, false), ""},
      {"search keeps no lookup member", "search_parts", keyword, record_with_lookup_member,
       search_record(false, true), ""},
      {"Mouser's error",
       "search_parts",
       keyword,
       {{"error", "Mouser API: Invalid unique id."}},
       std::nullopt,
       "Mouser API: Invalid unique id."},
      {"not a record",
       "search_parts",
       keyword,
       {{"components", 3}},
       std::nullopt,
       "the answer is not a search result: invalid type for `components`: expected array, "
       "got number"},
      {"part found", "get_part", part, search_record(true, true), search_record(true, true), ""},
      {"part without exact_match", "get_part", part, lookup_without_member, lookup_filled_in, ""},
      {"unknown part", "get_part", part, search_record(true, false), std::nullopt,
       "no Mouser part matches 'TLV9062IDR'"},
      {"health with a fault is a report", "service_health", Json::object(), health, health, ""},
      {"health unreachable",
       "service_health",
       Json::object(),
       {{"error", "backend POST failed: Connection refused"}},
       std::nullopt,
       "backend POST failed: Connection refused"},
      {"health not a report", "service_health", Json::object(), 42, std::nullopt,
       "the answer is not a health report: 42"},
      {"priced BOM",
       "price_bom",
       {{"lines", {{{"part_number", "A"}, {"quantity", 1}}}}},
       bom,
       bom,
       ""},
      {"backend without bom",
       "price_bom",
       {{"lines", {{{"part_number", "A"}, {"quantity", 1}}}}},
       {{"error", "unknown action: 'bom'. Try: search, part, health"}},
       std::nullopt,
       "unknown action: 'bom'. Try: search, part, health"},
      {"not a BOM",
       "price_bom",
       {{"lines", {{{"part_number", "A"}, {"quantity", 1}}}}},
       {{"totals", 1}},
       std::nullopt,
       "the answer is not a priced BOM: {\"totals\":1}"},
  };
  for (const auto& c : cases) {
    Harness harness;
    harness.answer = c.answer;
    const Json reply = harness.call(c.tool, c.arguments);
    const Json& result = reply["result"];
    if (c.record) {
      EXPECT_EQ(result["structuredContent"], *c.record) << c.name;
      EXPECT_EQ(text_of(result), json::compact(*c.record)) << c.name;
      EXPECT_EQ(result["content"].size(), 1U);
      EXPECT_FALSE(result.contains("isError")) << c.name;
    } else {
      EXPECT_EQ(result,
                (Json{{"content", {{{"type", "text"}, {"text", c.text}}}}, {"isError", true}}))
          << c.name;
    }
  }
}

TEST(McpProtocol, CallsUnderWayKeepTheirIdsAndOtherMessagesAreAnsweredMeanwhile) {
  Harness harness;
  harness.deferred = true;
  const auto call = [](const std::string& id) {
    return R"({"jsonrpc":"2.0","id":)" + id +
           R"(,"method":"tools/call","params":{"name":"service_health"}})";
  };
  harness.session->handle(call("1"), [&](std::optional<Json> r) { harness.replies.push_back(r); });
  harness.session->handle(call("\"1\""),
                          [&](std::optional<Json> r) { harness.replies.push_back(r); });
  EXPECT_EQ(harness.session->in_progress(), 2U);
  EXPECT_TRUE(harness.replies.empty());

  EXPECT_EQ(harness.send(call("1")),
            error_of(1, invalid_request,
                     "Invalid Request: id 1 is already in use by a request in progress"));
  EXPECT_EQ(harness.send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"),
            error_of(1, invalid_request,
                     "Invalid Request: id 1 is already in use by a request in progress"));
  EXPECT_EQ((*harness.send(R"({"jsonrpc":"2.0","id":7,"method":"ping"})"))["result"],
            Json::object());

  // Answered in the order the actions finish, each under its own id.
  harness.pending[1](Json{{"ok", true}, {"version", "v"}, {"quota", Json::object()}});
  EXPECT_EQ((*harness.replies.back())["id"], "1");
  EXPECT_EQ(harness.session->in_progress(), 1U);
  harness.pending[0](Json{{"error", "backend POST failed"}});
  EXPECT_EQ((*harness.replies.back())["id"], 1);
  EXPECT_EQ(harness.session->in_progress(), 0U);

  // A finished call's id may be used again.
  harness.deferred = false;
  harness.answer = Json{{"ok", true}, {"version", "v"}, {"quota", Json::object()}};
  EXPECT_EQ((*harness.send(call("1")))["result"]["structuredContent"]["ok"], true);
}

TEST(McpProtocol, ACallMayFinishAfterItsSessionHasGone) {
  Harness harness;
  harness.deferred = true;
  std::optional<Json> reply;
  harness.session->handle(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":)"
                          R"({"name":"get_part","arguments":{"part_number":"X"}}})",
                          [&](std::optional<Json> r) { reply = std::move(r); });
  harness.session.reset();
  harness.pending[0](Json{{"error", "late"}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["result"]["isError"], true);
}

// The schemas name exactly the members the records are written with, no more and no fewer.
std::set<std::string> names_of(const Json& object) {
  std::set<std::string> names;
  for (const auto& [name, value] : object.items()) {
    names.insert(name);
  }
  return names;
}

TEST(McpProtocol, SearchSchemasNameEveryMemberOfTheRecords) {
  Harness harness;
  const Json tools =
      (*harness.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"))["result"]["tools"];
  mouser::SearchResult result;
  result.components.emplace_back();
  result.components[0].price_tiers.push_back({1, "$1.00"});
  result.components[0].attributes.push_back({"Package", "SOT-23"});
  const Json written = mouser::to_json(result);
  // An answer served from the store after Mouser failed carries `stale` besides the record.
  const auto with_stale = [](std::set<std::string> names) {
    names.insert("stale");
    return names;
  };
  const Json& search = tools[0]["outputSchema"];
  EXPECT_EQ(names_of(search["properties"]), with_stale(names_of(written)));
  EXPECT_FALSE(search["required"].get<std::set<std::string>>().contains("stale"));
  const Json& component = search["properties"]["components"]["items"];
  EXPECT_EQ(names_of(component["properties"]), names_of(written["components"][0]));
  EXPECT_EQ(component["required"].get<std::set<std::string>>(), names_of(written["components"][0]));
  EXPECT_EQ(names_of(component["properties"]["price_tiers"]["items"]["properties"]),
            names_of(written["components"][0]["price_tiers"][0]));
  EXPECT_EQ(names_of(component["properties"]["attributes"]["items"]["properties"]),
            names_of(written["components"][0]["attributes"][0]));
  result.exact_match = true;
  EXPECT_EQ(names_of(tools[1]["outputSchema"]["properties"]),
            with_stale(names_of(mouser::to_json(result))));
}

}  // namespace
}  // namespace quarnel::mcp
