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

Json to_json(const PartOffer& offer) {
  Json breaks = Json::array();
  for (const auto& entry : offer.breaks) {
    breaks.push_back(
        Json{{"currency", entry.currency}, {"price", entry.price}, {"quantity", entry.quantity}});
  }
  return Json{{"breaks", std::move(breaks)},
              {"component", to_json(offer.component)},
              {"suggested_replacement", offer.suggested_replacement}};
}

namespace {

Expected<OfferBreak> read_break(const Json& value) {
  if (!value.is_object()) {
    return fail("a price break is not an object");
  }
  const auto quantity = value.find("quantity");
  const auto price = value.find("price");
  const auto currency = value.find("currency");
  if (quantity == value.end() || !quantity->is_number_unsigned() || price == value.end() ||
      !price->is_string() || currency == value.end() || !currency->is_string()) {
    return fail("a price break lacks its quantity, price or currency");
  }
  return OfferBreak{quantity->get<std::uint64_t>(), price->get<std::string>(),
                    currency->get<std::string>()};
}

}  // namespace

Expected<PartOffer> read_offer(const Json& value) {
  if (!value.is_object()) {
    return fail("an offer is not an object");
  }
  const auto component = value.find("component");
  const auto breaks = value.find("breaks");
  const auto replacement = value.find("suggested_replacement");
  if (component == value.end() || breaks == value.end() || !breaks->is_array() ||
      replacement == value.end() || !replacement->is_string()) {
    return fail("an offer lacks its component, breaks or suggested replacement");
  }
  auto read = read_component(*component);
  if (!read) {
    return fail(read.error());
  }
  PartOffer offer{std::move(*read), {}, replacement->get<std::string>()};
  for (const auto& entry : *breaks) {
    auto price_break = read_break(entry);
    if (!price_break) {
      return fail(price_break.error());
    }
    offer.breaks.push_back(std::move(*price_break));
  }
  return offer;
}

}  // namespace quarnel::mouser
