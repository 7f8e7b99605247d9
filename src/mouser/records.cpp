#include "mouser/records.hpp"

#include <array>
#include <limits>
#include <string_view>

namespace quarnel::mouser {
namespace {

// ---- Writing -------------------------------------------------------------------------------

Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

template <class Record>
Json list_to_json(const std::vector<Record>& records) {
  Json array = Json::array();
  for (const auto& record : records) {
    array.push_back(to_json(record));
  }
  return array;
}

// ---- Lenient numbers -----------------------------------------------------------------------

// Parses unsigned decimal text the way the service's peers write numbers: an optional leading
// "+", then ASCII digits only. Digits are checked before overflow, left to right, so
// "99999999999999999999x" reports the overflow.
Expected<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (text.empty()) {
    return fail("cannot parse integer from empty string");
  }
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) {
      return fail("invalid digit found in string");
    }
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return fail("invalid digit found in string");
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) {
      return fail("number too large to fit in target type");
    }
    value = value * 10 + digit;
  }
  return value;
}

std::string without_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != ',') {
      out += c;
    }
  }
  return out;
}

bool is_negative_integer(const Json& value) {
  return value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
}

// A non-negative integer, whether the value holds it as unsigned or as signed.
std::uint64_t non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>();
  }
  return static_cast<std::uint64_t>(value.get<std::int64_t>());
}

// ---- Reading -------------------------------------------------------------------------------

std::string type_error(std::string_view member, std::string_view expected, const Json& value) {
  return "invalid type for `" + std::string(member) + "`: expected " + std::string(expected) +
         ", got " + value.type_name();
}

Status require_object(const Json& value, std::string_view record) {
  if (!value.is_object()) {
    return fail("invalid type: expected " + std::string(record) + " object, got " +
                value.type_name());
  }
  return {};
}

// Fails with "missing field `{name}`" for the first required member, in declared order, that
// the object lacks. nlohmann objects are maps, so a member can never occur twice here.
template <std::size_t N>
Status require_members(const Json& object, const std::array<std::string_view, N>& names) {
  for (const auto name : names) {
    if (!object.contains(name)) {
      return fail("missing field `" + std::string(name) + "`");
    }
  }
  return {};
}

// Each reader below runs only when the member is present: missing members are reported after
// every present one has been read, as a streaming reader would meet them.
Status read_text(const Json& object, std::string_view name, std::string& out) {
  const auto found = object.find(name);
  if (found == object.end()) {
    return {};
  }
  if (!found->is_string()) {
    return fail(type_error(name, "text", *found));
  }
  out = found->get<std::string>();
  return {};
}

Status read_optional_text(const Json& object, std::string_view name,
                          std::optional<std::string>& out) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) {
    out.reset();
    return {};
  }
  if (!found->is_string()) {
    return fail(type_error(name, "text or null", *found));
  }
  out = found->get<std::string>();
  return {};
}

template <class Reader, class Number>
Status read_number(const Json& object, std::string_view name, Reader reader, Number& out) {
  const auto found = object.find(name);
  if (found == object.end()) {
    return {};
  }
  auto value = reader(*found);
  if (!value) {
    return fail(value.error());
  }
  out = *value;
  return {};
}

template <class Record, class Reader>
Status read_list(const Json& object, std::string_view name, Reader reader,
                 std::vector<Record>& out) {
  const auto found = object.find(name);
  if (found == object.end()) {
    return {};
  }
  if (!found->is_array()) {
    return fail(type_error(name, "array", *found));
  }
  out.clear();
  out.reserve(found->size());
  for (const auto& element : *found) {
    auto record = reader(element);
    if (!record) {
      return fail(record.error());  // the element's own text, unchanged
    }
    out.push_back(std::move(*record));
  }
  return {};
}

Status read_count(const Json& object, std::uint64_t& out) {
  const auto found = object.find("count");
  if (found == object.end()) {
    return {};
  }
  if (!found->is_number_integer() || is_negative_integer(*found)) {
    return fail(type_error("count", "a non-negative integer", *found));
  }
  out = non_negative_integer(*found);
  return {};
}

Status read_exact_match(const Json& object, std::optional<bool>& out) {
  const auto found = object.find("exact_match");
  if (found == object.end() || found->is_null()) {
    out.reset();
    return {};
  }
  if (!found->is_boolean()) {
    return fail(type_error("exact_match", "a boolean or null", *found));
  }
  out = found->get<bool>();
  return {};
}

// Runs every step in order and stops at the first failure.
template <class... Steps>
Status all_of(Steps&&... steps) {
  Status status;
  (void)((status = steps(), status.has_value()) && ...);
  return status;
}

}  // namespace

Json to_json(const PriceTier& tier) {
  return Json{{"qty", tier.qty}, {"price", tier.price}};
}

Json to_json(const Attribute& attribute) {
  return Json{{"name", attribute.name}, {"value", attribute.value}};
}

Json to_json(const Component& component) {
  Json object = Json::object();
  object["mouser_pn"] = component.mouser_pn;
  object["mpn"] = component.mpn;
  object["manufacturer"] = component.manufacturer;
  object["description"] = component.description;
  object["category"] = component.category;
  object["stock"] = component.stock;
  object["stock_text"] = component.stock_text;
  object["popularity"] = component.popularity;
  object["lead_time"] = component.lead_time;
  object["unit_price"] = optional_text(component.unit_price);
  object["price_tiers"] = list_to_json(component.price_tiers);
  object["min_order"] = component.min_order;
  object["mult"] = component.mult;
  object["rohs"] = component.rohs;
  object["lifecycle"] = component.lifecycle;
  object["datasheet_url"] = optional_text(component.datasheet_url);
  object["product_url"] = optional_text(component.product_url);
  object["image_url"] = optional_text(component.image_url);
  object["attributes"] = list_to_json(component.attributes);
  return object;
}

Json to_json(const SearchResult& result) {
  Json object = Json::object();
  object["components"] = list_to_json(result.components);
  object["count"] = result.count;
  object["query"] = result.query;
  if (result.exact_match) {
    object["exact_match"] = *result.exact_match;
  }
  return object;
}

Expected<std::uint64_t> read_lenient_u64(const Json& value) {
  if (value.is_null()) {
    return 0;
  }
  if (value.is_number_float() || is_negative_integer(value)) {
    return fail("not u64");
  }
  if (value.is_number_integer()) {
    return non_negative_integer(value);
  }
  if (value.is_string()) {
    return parse_unsigned(without_commas(value.get_ref<const std::string&>()),
                          std::numeric_limits<std::uint64_t>::max());
  }
  return fail("expected u64 or numeric string, got " + json::describe(value));
}

Expected<std::uint32_t> read_lenient_u32(const Json& value) {
  if (value.is_null()) {
    return 1;
  }
  if (value.is_number_float() || is_negative_integer(value)) {
    return fail("not u32");
  }
  if (value.is_number_integer()) {
    // Wider integers keep their low 32 bits, as a narrowing cast does.
    return static_cast<std::uint32_t>(non_negative_integer(value));
  }
  if (value.is_string()) {
    auto parsed = parse_unsigned(value.get_ref<const std::string&>(),
                                 std::numeric_limits<std::uint32_t>::max());
    if (!parsed) {
      return fail(parsed.error());
    }
    return static_cast<std::uint32_t>(*parsed);
  }
  return fail("expected u32 or numeric string, got " + json::describe(value));
}

Expected<PriceTier> read_price_tier(const Json& value) {
  PriceTier tier;
  auto status =
      all_of([&] { return require_object(value, "a PriceTier"); },
             [&] { return read_number(value, "qty", read_lenient_u32, tier.qty); },
             [&] { return read_text(value, "price", tier.price); },
             [&] {
               return require_members(value, std::array<std::string_view, 2>{"qty", "price"});
             });
  if (!status) {
    return fail(status.error());
  }
  return tier;
}

Expected<Attribute> read_attribute(const Json& value) {
  Attribute attribute;
  auto status =
      all_of([&] { return require_object(value, "an Attribute"); },
             [&] { return read_text(value, "name", attribute.name); },
             [&] { return read_text(value, "value", attribute.value); },
             [&] {
               return require_members(value, std::array<std::string_view, 2>{"name", "value"});
             });
  if (!status) {
    return fail(status.error());
  }
  return attribute;
}

Expected<Component> read_component(const Json& value) {
  static constexpr std::array<std::string_view, 15> required{
      "mouser_pn", "mpn",        "manufacturer", "description", "category",
      "stock",     "stock_text", "popularity",   "lead_time",   "price_tiers",
      "min_order", "mult",       "rohs",         "lifecycle",   "attributes"};
  Component c;
  auto status =
      all_of([&] { return require_object(value, "a Component"); },
             [&] { return read_text(value, "mouser_pn", c.mouser_pn); },
             [&] { return read_text(value, "mpn", c.mpn); },
             [&] { return read_text(value, "manufacturer", c.manufacturer); },
             [&] { return read_text(value, "description", c.description); },
             [&] { return read_text(value, "category", c.category); },
             [&] { return read_number(value, "stock", read_lenient_u64, c.stock); },
             [&] { return read_text(value, "stock_text", c.stock_text); },
             [&] { return read_text(value, "popularity", c.popularity); },
             [&] { return read_text(value, "lead_time", c.lead_time); },
             [&] { return read_optional_text(value, "unit_price", c.unit_price); },
             [&] { return read_list(value, "price_tiers", read_price_tier, c.price_tiers); },
             [&] { return read_number(value, "min_order", read_lenient_u32, c.min_order); },
             [&] { return read_number(value, "mult", read_lenient_u32, c.mult); },
             [&] { return read_text(value, "rohs", c.rohs); },
             [&] { return read_text(value, "lifecycle", c.lifecycle); },
             [&] { return read_optional_text(value, "datasheet_url", c.datasheet_url); },
             [&] { return read_optional_text(value, "product_url", c.product_url); },
             [&] { return read_optional_text(value, "image_url", c.image_url); },
             [&] { return read_list(value, "attributes", read_attribute, c.attributes); },
             [&] { return require_members(value, required); });
  if (!status) {
    return fail(status.error());
  }
  return c;
}

Expected<SearchResult> read_search_result(const Json& value) {
  SearchResult result;
  auto status =
      all_of([&] { return require_object(value, "a SearchResult"); },
             [&] { return read_list(value, "components", read_component, result.components); },
             [&] { return read_count(value, result.count); },
             [&] { return read_text(value, "query", result.query); },
             [&] { return read_exact_match(value, result.exact_match); },
             [&] {
               return require_members(
                   value, std::array<std::string_view, 3>{"components", "count", "query"});
             });
  if (!status) {
    return fail(status.error());
  }
  return result;
}

}  // namespace quarnel::mouser
