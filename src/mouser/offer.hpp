#pragma once
// What pricing needs of a Mouser part beyond the normalised Component: each price break with
// its exact price text and its `Currency`, and Mouser's `SuggestedReplacement`. The public
// Component record stays as it is.
#include <cstdint>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "mouser/records.hpp"

namespace quarnel::mouser {

struct OfferBreak {
  std::uint64_t quantity = 0;
  std::string price;     // exactly as Mouser wrote it
  std::string currency;  // the break's `Currency`, "" when absent

  bool operator==(const OfferBreak&) const = default;
};

struct PartOffer {
  Component component;
  std::vector<OfferBreak> breaks;     // in Mouser's order
  std::string suggested_replacement;  // "" when Mouser suggests none

  bool operator==(const PartOffer&) const = default;
};

// Never fails, like the normaliser: breaks without a whole quantity or a price text are left
// out, and absent members are empty.
PartOffer offer_of(const Json& part);

// The offer as a record of its own, for the answer store: {"breaks": [{"currency", "price",
// "quantity"}], "component": {...}, "suggested_replacement": text}. Reading it back checks every
// member as reading any record from outside does.
Json to_json(const PartOffer& offer);
Expected<PartOffer> read_offer(const Json& value);

}  // namespace quarnel::mouser
