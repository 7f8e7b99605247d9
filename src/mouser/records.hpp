#pragma once
// The normalised result records and their JSON form. Written JSON lists members in ascending
// byte order (the JSON value's objects are sorted maps); readers never depend on order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace quarnel::mouser {

struct PriceTier {
  std::uint32_t qty = 0;
  std::string price;  // exactly as Mouser formats it, currency symbol included

  bool operator==(const PriceTier&) const = default;
};

struct Attribute {
  std::string name;
  std::string value;

  bool operator==(const Attribute&) const = default;
};

struct Component {
  std::string mouser_pn;
  std::string mpn;
  std::string manufacturer;
  std::string description;
  std::string category;
  std::uint64_t stock = 0;
  std::string stock_text;
  std::string popularity;
  std::string lead_time;
  std::optional<std::string> unit_price;
  std::vector<PriceTier> price_tiers;
  std::uint32_t min_order = 1;
  std::uint32_t mult = 1;
  std::string rohs;
  std::string lifecycle;
  std::optional<std::string> datasheet_url;
  std::optional<std::string> product_url;
  std::optional<std::string> image_url;
  std::vector<Attribute> attributes;

  bool operator==(const Component&) const = default;
};

struct SearchResult {
  std::vector<Component> components;
  std::uint64_t count = 0;
  std::string query;
  std::optional<bool> exact_match;

  bool operator==(const SearchResult&) const = default;
};

Json to_json(const PriceTier& tier);
Json to_json(const Attribute& attribute);
Json to_json(const Component& component);
Json to_json(const SearchResult& result);

Expected<PriceTier> read_price_tier(const Json& value);
Expected<Attribute> read_attribute(const Json& value);
Expected<Component> read_component(const Json& value);
Expected<SearchResult> read_search_result(const Json& value);

// The lenient number readers: JSON numbers or numeric text.
Expected<std::uint64_t> read_lenient_u64(const Json& value);
Expected<std::uint32_t> read_lenient_u32(const Json& value);

}  // namespace quarnel::mouser
