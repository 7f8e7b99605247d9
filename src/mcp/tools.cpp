#include "mcp/tools.hpp"

#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

#include "mcp/arguments.hpp"
#include "mcp/schemas.hpp"
#include "mouser/records.hpp"

namespace quarnel::mcp {
namespace {

constexpr std::array<std::string_view, 4> names = {"search_parts", "get_part", "price_bom",
                                                   "service_health"};

// ---- What tools/list shows --------------------------------------------------------------------

Json input_schema(Json properties, std::initializer_list<const char*> required) {
  Json schema = {
      {"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
  if (required.size() > 0) {
    schema["required"] = Json::array();
    for (const char* name : required) {
      schema["required"].push_back(name);
    }
  }
  return schema;
}

Json tool(const char* name, const char* title, const char* description, Json input, Json output) {
  return Json{{"name", name},
              {"title", title},
              {"description", description},
              {"inputSchema", std::move(input)},
              {"outputSchema", std::move(output)},
              {"annotations", {{"title", title}, {"readOnlyHint", true}, {"openWorldHint", true}}}};
}

Json search_parts_tool() {
  return tool(
      "search_parts", "Search Mouser parts",
      "Search the Mouser Electronics catalogue by description, manufacturer part number or Mouser "
      "part number. Returns up to `limit` parts in Mouser's relevance order, each with live stock, "
      "quantity price breaks, lead time, lifecycle, RoHS status, datasheet and product links and "
      "attributes; `count` is Mouser's total number of matches. Use it to find candidates; use "
      "get_part for the details of one known part number.",
      input_schema(
          {{"keyword",
            {{"type", "string"},
             {"minLength", 1},
             {"description",
              "What to search for: a description (\"LDO 3.3V 500mA SOT-23\"), a manufacturer part "
              "number (\"STM32F103RBT6\") or a Mouser part number (\"511-STM32F103RBT6\")."}}},
           {"limit",
            {{"type", "integer"},
             {"minimum", 1},
             {"maximum", max_search_limit},
             {"default", default_search_limit},
             {"description", "How many parts to return."}}},
           {"in_stock_only",
            {{"type", "boolean"},
             {"default", false},
             {"description", "Only parts in stock at Mouser now."}}}},
          {"keyword"}),
      search_result_schema());
}

Json get_part_tool() {
  return tool(
      "get_part", "Look up a Mouser part",
      "Look up one part by its Mouser part number (511-STM32F103RBT6) or manufacturer part number "
      "(STM32F103RBT6): the best match with its full price-break table, stock, lead time, "
      "lifecycle, RoHS status, links and attributes. `exact_match` says whether that part has "
      "exactly the number asked for; when false it is only the closest part Mouser found. A "
      "number that matches nothing at all is an error.",
      input_schema({{"part_number",
                     {{"type", "string"},
                      {"minLength", 1},
                      {"description", "Mouser or manufacturer part number."}}}},
                   {"part_number"}),
      part_result_schema());
}

Json bom_line_input() {
  return {{"type", "object"},
          {"properties",
           {{"part_number",
             {{"type", "string"},
              {"minLength", 1},
              {"description", "Mouser or manufacturer part number."}}},
            {"quantity",
             {{"type", "integer"},
              {"minimum", 1},
              {"maximum", max_quantity},
              {"description", "Quantity on one board."}}},
            {"references",
             {{"type", "string"}, {"description", "Reference designators, such as \"R1,R2\"."}}}}},
          {"required", {"part_number", "quantity"}},
          {"additionalProperties", false}};
}

Json price_bom_tool() {
  return tool(
      "price_bom", "Price a bill of materials",
      "Price a whole bill of materials for a number of boards in one call. Each line's part "
      "(Mouser or manufacturer part number) is looked up, ten to a Mouser call and cached; the "
      "order quantity is quantity per board times boards, merged across lines of the same part "
      "and raised to the part's minimum and multiple; the price break it reaches gives exact unit "
      "and extended prices, with advice when ordering up to the next break costs no more; stock "
      "is checked against it; obsolete and not-recommended parts are flagged with Mouser's "
      "suggested replacement. Returns every line, totals per currency and the Mouser calls spent. "
      "Prefer it to many get_part calls.",
      input_schema({{"lines",
                     {{"type", "array"},
                      {"minItems", 1},
                      {"maxItems", max_bom_lines},
                      {"items", bom_line_input()},
                      {"description", "The BOM's lines."}}},
                    {"boards",
                     {{"type", "integer"},
                      {"minimum", 1},
                      {"maximum", max_boards},
                      {"default", 1},
                      {"description", "Number of boards to build."}}}},
                   {"lines"}),
      priced_bom_schema());
}

Json service_health_tool() {
  return tool(
      "service_health", "quarnel service health",
      "Report whether quarnel can reach Mouser: whether the API key is configured, today's "
      "Mouser calls against the daily quota, the pacing of calls and the answer cache. Use it "
      "when other tools fail, to tell a missing key or a spent quota from a bad query. Makes no "
      "Mouser call.",
      input_schema(Json::object(), {}), health_report_schema());
}

// ---- Answers ----------------------------------------------------------------------------------

std::optional<std::string> error_text(const Json& answer) {
  if (answer.is_object()) {
    const auto found = answer.find("error");
    if (found != answer.end() && found->is_string()) {
      return found->get<std::string>();
    }
  }
  return std::nullopt;
}

Json success(Json record) {
  Json content = Json::array({Json{{"type", "text"}, {"text", json::compact(record)}}});
  return Json{{"content", std::move(content)}, {"structuredContent", std::move(record)}};
}

// Read back through the record type, so that what goes out has exactly the schema's shape.
Json search_result(const Json& answer, bool lookup) {
  auto result = mouser::read_search_result(answer);
  if (!result) {
    return error_result("the answer is not a search result: " + result.error());
  }
  if (!lookup) {
    result->exact_match.reset();
    return success(mouser::to_json(*result));
  }
  if (result->components.empty()) {
    return error_result("no Mouser part matches '" + result->query + "'");
  }
  result->exact_match = result->exact_match.value_or(false);
  return success(mouser::to_json(*result));
}

bool member_is(const Json& answer, const char* name, Json::value_t type) {
  if (!answer.is_object()) {
    return false;
  }
  const auto found = answer.find(name);
  return found != answer.end() && found->type() == type;
}

}  // namespace

const Json& tool_list() {
  static const Json list = Json{{"tools", Json::array({search_parts_tool(), get_part_tool(),
                                                       price_bom_tool(), service_health_tool()})}};
  return list;
}

bool is_tool(std::string_view name) {
  for (const auto candidate : names) {
    if (candidate == name) {
      return true;
    }
  }
  return false;
}

std::string tool_names() {
  std::string text;
  for (const auto name : names) {
    text += (text.empty() ? "" : ", ") + std::string(name);
  }
  return text;
}

Json tool_result(std::string_view tool, const Json& answer) {
  // A health report stays a report when it tells of a fault (no key, say): that is its answer.
  if (tool == "service_health" && member_is(answer, "ok", Json::value_t::boolean)) {
    return success(answer);
  }
  if (auto error = error_text(answer)) {
    return error_result(*error);
  }
  if (tool == "search_parts" || tool == "get_part") {
    return search_result(answer, tool == "get_part");
  }
  if (tool == "price_bom" && member_is(answer, "lines", Json::value_t::array)) {
    return success(answer);
  }
  return error_result("the answer is not a " +
                      std::string(tool == "price_bom" ? "priced BOM" : "health report") + ": " +
                      quoted(answer));
}

Json error_result(std::string_view text) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", std::string(text)}}})},
              {"isError", true}};
}

}  // namespace quarnel::mcp
