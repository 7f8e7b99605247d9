#include "store/keys.hpp"

#include "base/text.hpp"

namespace quarnel::store {

std::string part_key(std::string_view part_number) {
  return "part:" + text::to_lower(text::trim(part_number));
}

}  // namespace quarnel::store
