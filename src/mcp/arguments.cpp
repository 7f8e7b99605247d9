#include "mcp/arguments.hpp"

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "base/text.hpp"

namespace quarnel::mcp {
namespace {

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
    return fail(named(shown_name) + " must be a string, got " + quoted(*found));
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
                std::to_string(high) + ", got " + quoted(value));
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
    return fail(named(name) + " must be true or false, got " + quoted(*found));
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
    return fail(named(at) + " must be an object with part_number and quantity, got " +
                quoted(line));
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
      return fail(named(at + ".references") + " must be a string, got " + quoted(*references));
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
                (lines->is_array() ? std::to_string(lines->size()) + " lines" : quoted(*lines)));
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

}  // namespace

std::string quoted(const Json& value) {
  std::string text = json::compact(value);
  if (text.size() > max_quoted_bytes) {
    text = text::decode_utf8_lossy(std::string_view(text).substr(0, max_quoted_bytes)) + "...";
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

}  // namespace quarnel::mcp
