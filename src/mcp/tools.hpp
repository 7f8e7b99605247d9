#pragma once
// The four tools: what tools/list shows of them, how a call's arguments become an action of the
// service's protocol, and how the action's answer becomes the call's result.
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace quarnel::mcp {

// {"tools": [...]}: name, title, description, inputSchema, outputSchema and annotations of each.
const Json& tool_list();

// Whether a tool of this name exists.
bool is_tool(std::string_view name);

// "search_parts, get_part, price_bom, service_health"
std::string tool_names();

// The action body for a call of a known tool, or the error text naming the argument at fault
// ("`limit` must be a whole number from 1 to 50, got 0").
Expected<Json> action_for(std::string_view tool, const Json& arguments);

// The CallToolResult for the action's answer: the record as structuredContent and as compact
// JSON text, or {"isError": true} with the answer's error text.
Json tool_result(std::string_view tool, const Json& answer);

// A failed call: one text item and isError.
Json error_result(std::string_view text);

}  // namespace quarnel::mcp
