#include "mcp/tools.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>

#include "base/text.hpp"
#include "mcp/schemas.hpp"
#include "mouser/records.hpp"

namespace quarnel::mcp {
namespace {

constexpr std::int64_t max_search_limit = 50;
constexpr std::int64_t default_search_limit = 10;
constexpr std::size_t max_bom_lines = 500;
constexpr std::int64_t max_quantity = 1'000'000;
constexpr std::int64_t max_boards = 1'000'000;
// A value quoted in a message is cut to this many bytes, so a huge argument makes no huge text.
constexpr std::size_t max_shown_bytes = 60;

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

// ---- Reading arguments ------------------------------------------------------------------------

std::string shown(const Json& value) {
  std::string text = json::compact(value);
  if (text.size() > max_shown_bytes) {
    text = text::decode_utf8_lossy(std::string_view(text).substr(0, max_shown_bytes)) + "...";
  }
  return text;
}

std::string named(std::string_view name) {
  return "`" + std::string(name) + "`";
}

// Fails for a member not in `known`, naming it and the ones the tool takes.
Status only_known(const Json& arguments, std::string_view tool,
                  std::initializer_list<std::string_view> known, std::string_view prefix = {}) {
  for (const auto& member : arguments.items()) {
    const std::string& name = member.key();
    bool found = false;
    for (const auto candidate : known) {
      found = found || candidate == name;
    }
    if (!found) {
      std::string takes;
      for (const auto candidate : known) {
        takes += (takes.empty() ? "" : ", ") + std::string(candidate);
      }
      return fail("unknown argument " + named(std::string(prefix) + name) + ": " +
                  std::string(tool) + " takes " + (takes.empty() ? "no arguments" : takes));
    }
  }
  return {};
}

// A text member that must be there and hold more than white space.
Expected<std::string> required_text(const Json& object, std::string_view name,
                                    std::string_view shown_name) {
  const auto found = object.find(name);
  if (found == object.end()) {
    return fail(named(shown_name) + " is required");
  }
  if (!found->is_string()) {
    return fail(named(shown_name) + " must be a string, got " + shown(*found));
  }
  const auto& value = found->get_ref<const std::string&>();
  if (text::trim(value).empty()) {
    return fail(named(shown_name) + " must not be empty");
  }
  return value;
}

// A whole number from `low` to `high`; JSON Schema's integers include 5.0.
Expected<std::int64_t> whole_in(const Json& value, std::string_view shown_name, std::int64_t low,
                                std::int64_t high) {
  std::optional<std::int64_t> number;
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    number = n > static_cast<std::uint64_t>(high) ? high + 1 : static_cast<std::int64_t>(n);
  } else if (value.is_number_integer()) {
    number = value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    const double d = value.get<double>();
    if (std::isfinite(d) && std::floor(d) == d) {
      number = d > static_cast<double>(high)  ? high + 1
               : d < static_cast<double>(low) ? low - 1
                                              : static_cast<std::int64_t>(d);
    }
  }
  if (!number || *number < low || *number > high) {
    return fail(named(shown_name) + " must be a whole number from " + std::to_string(low) + " to " +
                std::to_string(high) + ", got " + shown(value));
  }
  return *number;
}

Expected<std::int64_t> optional_whole(const Json& object, std::string_view name,
                                      std::int64_t fallback, std::int64_t low, std::int64_t high) {
  const auto found = object.find(name);
  if (found == object.end()) {
    return fallback;
  }
  return whole_in(*found, name, low, high);
}

Expected<bool> optional_flag(const Json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end()) {
    return false;
  }
  if (!found->is_boolean()) {
    return fail(named(name) + " must be true or false, got " + shown(*found));
  }
  return found->get<bool>();
}

Expected<Json> search_action(const Json& arguments) {
  if (auto known = only_known(arguments, "search_parts", {"keyword", "limit", "in_stock_only"});
      !known) {
    return fail(known.error());
  }
  auto keyword = required_text(arguments, "keyword", "keyword");
  if (!keyword) {
    return fail(keyword.error());
  }
  auto limit = optional_whole(arguments, "limit", default_search_limit, 1, max_search_limit);
  if (!limit) {
    return fail(limit.error());
  }
  auto in_stock = optional_flag(arguments, "in_stock_only");
  if (!in_stock) {
    return fail(in_stock.error());
  }
  return Json{
      {"action", "search"}, {"keyword", *keyword}, {"limit", *limit}, {"inStockOnly", *in_stock}};
}

Expected<Json> part_action(const Json& arguments) {
  if (auto known = only_known(arguments, "get_part", {"part_number"}); !known) {
    return fail(known.error());
  }
  auto part_number = required_text(arguments, "part_number", "part_number");
  if (!part_number) {
    return fail(part_number.error());
  }
  return Json{{"action", "part"}, {"partNumber", *part_number}};
}

Expected<Json> bom_line(const Json& line, std::size_t index) {
  const std::string at = "lines[" + std::to_string(index) + "]";
  if (!line.is_object()) {
    return fail(named(at) + " must be an object with part_number and quantity, got " + shown(line));
  }
  if (auto known = only_known(line, "each line of price_bom",
                              {"part_number", "quantity", "references"}, at + ".");
      !known) {
    return fail(known.error());
  }
  auto part_number = required_text(line, "part_number", at + ".part_number");
  if (!part_number) {
    return fail(part_number.error());
  }
  const auto quantity_member = line.find("quantity");
  if (quantity_member == line.end()) {
    return fail(named(at + ".quantity") + " is required");
  }
  auto quantity = whole_in(*quantity_member, at + ".quantity", 1, max_quantity);
  if (!quantity) {
    return fail(quantity.error());
  }
  Json action_line = {{"part_number", *part_number}, {"quantity", *quantity}};
  if (const auto references = line.find("references"); references != line.end()) {
    if (!references->is_string()) {
      return fail(named(at + ".references") + " must be a string, got " + shown(*references));
    }
    action_line["references"] = *references;
  }
  return action_line;
}

Expected<Json> bom_action(const Json& arguments) {
  if (auto known = only_known(arguments, "price_bom", {"lines", "boards"}); !known) {
    return fail(known.error());
  }
  const auto lines = arguments.find("lines");
  if (lines == arguments.end()) {
    return fail(named("lines") + " is required");
  }
  if (!lines->is_array() || lines->empty() || lines->size() > max_bom_lines) {
    return fail(named("lines") + " must be an array of 1 to " + std::to_string(max_bom_lines) +
                " lines, got " +
                (lines->is_array() ? std::to_string(lines->size()) + " lines" : shown(*lines)));
  }
  auto boards = optional_whole(arguments, "boards", 1, 1, max_boards);
  if (!boards) {
    return fail(boards.error());
  }
  Json action_lines = Json::array();
  for (std::size_t i = 0; i < lines->size(); ++i) {
    auto line = bom_line((*lines)[i], i);
    if (!line) {
      return fail(line.error());
    }
    action_lines.push_back(std::move(*line));
  }
  return Json{{"action", "bom"}, {"boards", *boards}, {"lines", std::move(action_lines)}};
}

Expected<Json> health_action(const Json& arguments) {
  if (auto known = only_known(arguments, "service_health", {}); !known) {
    return fail(known.error());
  }
  return Json{{"action", "health"}};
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

Expected<Json> action_for(std::string_view tool, const Json& arguments) {
  const Json& given = arguments.is_object() ? arguments : Json::object();
  if (tool == "search_parts") {
    return search_action(given);
  }
  if (tool == "get_part") {
    return part_action(given);
  }
  if (tool == "price_bom") {
    return bom_action(given);
  }
  if (tool == "service_health") {
    return health_action(given);
  }
  return fail("unknown tool '" + std::string(tool) + "'");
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
                      shown(answer));
}

Json error_result(std::string_view text) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", std::string(text)}}})},
              {"isError", true}};
}

}  // namespace quarnel::mcp
