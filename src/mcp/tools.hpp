#pragma once
// The four tools: what tools/list shows of them, and how an action's answer becomes the call's
// result (arguments.hpp turns a call's arguments into the action).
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

// The CallToolResult for the action's answer: the record as structuredContent and as compact
// JSON text, or {"isError": true} with the answer's error text.
Json tool_result(std::string_view tool, const Json& answer);

// A failed call: one text item and isError.
Json error_result(std::string_view text);

}  // namespace quarnel::mcp
