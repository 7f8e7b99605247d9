// The Mouser part normaliser on arbitrary JSON: it never fails, and every member of what it makes
// is related to the part that came in: texts and links taken as they are, the stock read from
// the front of the availability text, the price tiers and attributes an ordered selection of the
// part's rows that leaves out only the rows it must.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "check.hpp"
#include "mouser/normalise.hpp"

namespace {

using quarnel::Json;
using quarnel::fuzz::check;
namespace json = quarnel::json;
namespace mouser = quarnel::mouser;

// The member if it is a text, else nothing.
std::optional<std::string> text_of(const Json& part, const char* name) {
  if (!part.is_object()) {
    return std::nullopt;
  }
  const auto found = part.find(name);
  if (found == part.end() || !found->is_string()) {
    return std::nullopt;
  }
  return found->get<std::string>();
}

const Json* array_of(const Json& part, const char* name) {
  if (!part.is_object()) {
    return nullptr;
  }
  const auto found = part.find(name);
  return found != part.end() && found->is_array() ? &*found : nullptr;
}

// Text made of decimal digits only, read whole into 64 bits.
std::optional<std::uint64_t> digits_value(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

void check_texts(const Json& part, const mouser::Component& component) {
  const std::pair<const char*, const std::string*> texts[] = {
      {"MouserPartNumber", &component.mouser_pn},
      {"ManufacturerPartNumber", &component.mpn},
      {"Manufacturer", &component.manufacturer},
      {"Description", &component.description},
      {"Category", &component.category},
      {"LeadTime", &component.lead_time},
      {"ROHSStatus", &component.rohs},
      {"LifecycleStatus", &component.lifecycle},
  };
  for (const auto& [name, field] : texts) {
    check(*field == text_of(part, name).value_or(""), "a text member is taken as it is");
  }
  const std::pair<const char*, const std::optional<std::string>*> links[] = {
      {"DataSheetUrl", &component.datasheet_url},
      {"ProductDetailUrl", &component.product_url},
      {"ImagePath", &component.image_url},
  };
  for (const auto& [name, field] : links) {
    const auto given = text_of(part, name);
    check(*field == (given && !given->empty() ? given : std::nullopt),
          "a link is the member's text, absent when that is missing or empty");
  }
}

// The availability text starts with the stock ("3,402 In Stock"): its leading digits, commas
// between them left out, when they fit 64 bits; 0 otherwise.
void check_stock(const Json& part, const mouser::Component& component) {
  const std::string availability = text_of(part, "Availability").value_or("");
  check(component.stock_text == (availability.empty() ? "Unknown" : availability),
        "stock_text is the availability text, or Unknown without one");
  std::string digits;
  for (const char c : availability) {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c != ',') {
      break;
    }
  }
  check(component.stock == digits_value(digits).value_or(0),
        "stock is the number at the front of the availability text");
  const char* expected = component.stock < 1000    ? "low"
                         : component.stock < 10000 ? "medium"
                                                   : "high";
  check(component.popularity == expected, "popularity follows the stock");
}

// Min and Mult: a whole number or a text of digits, keeping its low 32 bits; 1 for anything else.
void check_count(const Json& part, const char* name, std::uint32_t count) {
  std::optional<std::uint64_t> given;
  if (part.is_object() && part.contains(name)) {
    const Json& value = part.at(name);
    given = value.is_string() ? digits_value(value.get<std::string>()) : json::whole_number(value);
  }
  check(count == (given ? static_cast<std::uint32_t>(*given) : 1U),
        "a count is the member's whole number, or 1");
}

// The tiers are the price breaks with a whole quantity and a text price, in the order given,
// none left out and none added.
void check_tiers(const Json& part, const mouser::Component& component) {
  std::size_t next = 0;
  if (const Json* breaks = array_of(part, "PriceBreaks")) {
    for (const Json& row : *breaks) {
      const auto quantity = row.is_object() && row.contains("Quantity")
                                ? json::whole_number(row.at("Quantity"))
                                : std::nullopt;
      const auto price = text_of(row, "Price");
      if (!quantity || !price) {
        continue;
      }
      check(next < component.price_tiers.size(), "every usable price break is a tier");
      check(component.price_tiers[next].qty == static_cast<std::uint32_t>(*quantity) &&
                component.price_tiers[next].price == *price,
            "the tiers follow the price breaks in their order");
      ++next;
    }
  }
  check(next == component.price_tiers.size(), "no tier comes from anywhere else");
  check(component.unit_price == (component.price_tiers.empty()
                                     ? std::nullopt
                                     : std::optional(component.price_tiers.front().price)),
        "unit_price is the first tier's price, absent without tiers");
}

// The attributes are the rows with a text name and a non-empty text value, in the order given,
// less the MouseReel rows (an ordering service, not a property of the part).
void check_attributes(const Json& part, const mouser::Component& component) {
  std::size_t next = 0;
  if (const Json* rows = array_of(part, "ProductAttributes")) {
    for (const Json& row : *rows) {
      const auto name = text_of(row, "AttributeName");
      const auto value = text_of(row, "AttributeValue");
      if (!name || !value || value->empty() || value->find("MouseReel") != std::string::npos) {
        continue;
      }
      check(next < component.attributes.size(), "every usable attribute row is kept");
      check(component.attributes[next].name == *name && component.attributes[next].value == *value,
            "the attributes follow the rows in their order");
      ++next;
    }
  }
  check(next == component.attributes.size(), "no attribute comes from anywhere else");
}

void check_part(const Json& part) {
  const mouser::Component component = mouser::normalise_part(part);
  check_texts(part, component);
  check_stock(part, component);
  check_count(part, "Min", component.min_order);
  check_count(part, "Mult", component.mult);
  check_tiers(part, component);
  check_attributes(part, component);
  const auto again = mouser::read_component(
      json::parse(json::compact(mouser::to_json(component))).value_or(Json()));
  check(again.has_value() && *again == component, "the component round-trips through JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = json::parse(quarnel::fuzz::as_text(data, size));
  if (!value) {
    return 0;
  }
  check_part(*value);
  // Mouser sends parts as the elements of an array.
  if (value->is_array()) {
    for (const auto& part : *value) {
      check_part(part);
    }
  }
  return 0;
}
