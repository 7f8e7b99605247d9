#include "mouser/answer_keys.hpp"

namespace quarnel::mouser {

std::string search_key(std::string_view keyword, std::uint32_t limit, InStockOnly in_stock) {
  std::string key = "s:";
  key.append(keyword);
  key += ':';
  key += std::to_string(limit);
  key += in_stock == InStockOnly::yes ? ":true" : ":false";
  return key;
}

std::string lookup_key(std::string_view part_number) {
  std::string key = "p:";
  key.append(part_number);
  return key;
}

}  // namespace quarnel::mouser
