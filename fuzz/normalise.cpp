// The Mouser part normaliser on arbitrary JSON: it never fails, and what it makes keeps the
// record's rules whatever came in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "check.hpp"
#include "mouser/normalise.hpp"

namespace {

using quarnel::Json;
using quarnel::fuzz::check;
namespace json = quarnel::json;
namespace mouser = quarnel::mouser;

void check_link(const std::optional<std::string>& link) {
  check(!link || !link->empty(), "a link is absent rather than empty");
}

void check_part(const Json& part) {
  const mouser::Component component = mouser::normalise_part(part);
  check(component.popularity == "low" || component.popularity == "medium" ||
            component.popularity == "high",
        "popularity is low, medium or high");
  check(!component.stock_text.empty(), "stock_text is never empty");
  check(component.unit_price.has_value() == !component.price_tiers.empty(),
        "unit_price is present exactly when there are tiers");
  if (component.unit_price) {
    check(*component.unit_price == component.price_tiers.front().price,
          "unit_price is the first tier's price");
  }
  check_link(component.datasheet_url);
  check_link(component.product_url);
  check_link(component.image_url);
  for (const auto& attribute : component.attributes) {
    check(!attribute.value.empty(), "no attribute value is empty");
    check(attribute.value.find("MouseReel") == std::string::npos, "no MouseReel attribute");
  }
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
