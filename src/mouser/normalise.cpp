#include "mouser/normalise.hpp"

#include <limits>
#include <optional>
#include <string_view>

namespace quarnel::mouser {
namespace {

// The member's value, or nothing when the part is no object or lacks the member.
const Json* member(const Json& part, std::string_view name) {
  if (!part.is_object()) {
    return nullptr;
  }
  const auto found = part.find(name);
  return found == part.end() ? nullptr : &*found;
}

std::string text_member(const Json& part, std::string_view name) {
  const Json* value = member(part, name);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::string> link_member(const Json& part, std::string_view name) {
  std::string link = text_member(part, name);
  if (link.empty()) {
    return std::nullopt;
  }
  return link;
}

std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>();
  }
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// ASCII digits only, at least one, fitting 64 bits.
std::optional<std::uint64_t> decimal_digits(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

// Mouser sends `Min` and `Mult` as text ("2500"), so plain digit text counts like a number.
// Anything else (signs, separators, spaces, fractions, negatives) falls back to 1. Wider
// values keep their low 32 bits.
std::uint32_t count_member(const Json& part, std::string_view name) {
  const Json* value = member(part, name);
  if (value == nullptr) {
    return 1;
  }
  std::optional<std::uint64_t> count = value->is_string()
                                           ? decimal_digits(value->get_ref<const std::string&>())
                                           : non_negative_integer(*value);
  return count ? static_cast<std::uint32_t>(*count) : 1U;
}

// The number at the front of the availability text ("3,402 In Stock"); 0 when there is none
// or it does not fit 64 bits.
std::uint64_t leading_stock(std::string_view availability) {
  std::string digits;
  for (const char c : availability) {
    if (c == ',') {
      continue;
    }
    if (c < '0' || c > '9') {
      break;
    }
    digits += c;
  }
  return decimal_digits(digits).value_or(0);
}

std::string popularity(std::uint64_t stock) {
  if (stock < 1000) {
    return "low";
  }
  if (stock < 10000) {
    return "medium";
  }
  return "high";
}

std::vector<PriceTier> price_tiers(const Json& part) {
  std::vector<PriceTier> tiers;
  const Json* breaks = member(part, "PriceBreaks");
  if (breaks == nullptr || !breaks->is_array()) {
    return tiers;
  }
  for (const auto& element : *breaks) {
    const Json* quantity = member(element, "Quantity");
    const Json* price = member(element, "Price");
    if (quantity == nullptr || price == nullptr || !price->is_string()) {
      continue;
    }
    const auto qty = non_negative_integer(*quantity);
    if (!qty) {
      continue;
    }
    tiers.push_back({static_cast<std::uint32_t>(*qty), price->get<std::string>()});
  }
  return tiers;
}

std::vector<Attribute> attributes(const Json& part) {
  std::vector<Attribute> kept;
  const Json* rows = member(part, "ProductAttributes");
  if (rows == nullptr || !rows->is_array()) {
    return kept;
  }
  for (const auto& element : *rows) {
    const Json* name = member(element, "AttributeName");
    const Json* value = member(element, "AttributeValue");
    if (name == nullptr || value == nullptr || !name->is_string() || !value->is_string()) {
      continue;
    }
    const auto& text = value->get_ref<const std::string&>();
    // The MouseReel row is an ordering service with a fee, not a property of the part.
    if (text.empty() || text.find("MouseReel") != std::string::npos) {
      continue;
    }
    kept.push_back({name->get<std::string>(), text});
  }
  return kept;
}

}  // namespace

Component normalise_part(const Json& part) {
  Component component;
  component.mouser_pn = text_member(part, "MouserPartNumber");
  component.mpn = text_member(part, "ManufacturerPartNumber");
  component.manufacturer = text_member(part, "Manufacturer");
  component.description = text_member(part, "Description");
  component.category = text_member(part, "Category");

  const std::string availability = text_member(part, "Availability");
  component.stock = leading_stock(availability);
  component.stock_text = availability.empty() ? "Unknown" : availability;
  component.popularity = popularity(component.stock);

  component.lead_time = text_member(part, "LeadTime");
  component.price_tiers = price_tiers(part);
  if (!component.price_tiers.empty()) {
    component.unit_price = component.price_tiers.front().price;
  }
  component.min_order = count_member(part, "Min");
  component.mult = count_member(part, "Mult");
  component.rohs = text_member(part, "ROHSStatus");
  component.lifecycle = text_member(part, "LifecycleStatus");
  component.datasheet_url = link_member(part, "DataSheetUrl");
  component.product_url = link_member(part, "ProductDetailUrl");
  component.image_url = link_member(part, "ImagePath");
  component.attributes = attributes(part);
  return component;
}

}  // namespace quarnel::mouser
