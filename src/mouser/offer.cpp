#include "mouser/offer.hpp"

#include "mouser/normalise.hpp"

namespace quarnel::mouser {
namespace {

std::string text_member(const Json& value, const char* name) {
  if (!value.is_object()) {
    return {};
  }
  const auto found = value.find(name);
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::vector<OfferBreak> breaks_of(const Json& part) {
  std::vector<OfferBreak> breaks;
  if (!part.is_object()) {
    return breaks;
  }
  const auto list = part.find("PriceBreaks");
  if (list == part.end() || !list->is_array()) {
    return breaks;
  }
  for (const auto& element : *list) {
    if (!element.is_object()) {
      continue;
    }
    const auto quantity = element.find("Quantity");
    const auto price = element.find("Price");
    if (quantity == element.end() || price == element.end() || !price->is_string()) {
      continue;
    }
    const auto count = json::whole_number(*quantity);
    if (!count) {
      continue;
    }
    breaks.push_back({*count, price->get<std::string>(), text_member(element, "Currency")});
  }
  return breaks;
}

}  // namespace

PartOffer offer_of(const Json& part) {
  return PartOffer{normalise_part(part), breaks_of(part),
                   text_member(part, "SuggestedReplacement")};
}

}  // namespace quarnel::mouser
