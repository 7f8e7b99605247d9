#pragma once
// Pricing a read BOM request from the answers of its part lookups. Pure: the lookups are made
// by the caller (the service through its Mouser calls and cache, `quarnel bom` directly).
//
// Lines of the same part (same part_key) are merged for ordering: the order is the sum of
// their quantities for the boards, raised to the part's minimum, rounded up to its multiple
// and, should it still be below the first price break, raised to that break. The unit price is
// the break with the largest quantity not above the order. Each line reports its own share
// (quantity per board x boards; the first line of the part also carries what the rounding
// added), so the shares add up to the order and the extended prices to the part's cost.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bom/record.hpp"
#include "bom/request.hpp"
#include "mouser/offer.hpp"

namespace quarnel::bom {

// What a part's lookup gave: the part, a failure, or neither (no part has that number).
struct PartAnswer {
  std::optional<mouser::PartOffer> offer;
  std::optional<std::string> failure;
  // A warning for every line of the part, as when the offer is an old one standing in for an
  // answer Mouser could not give.
  std::optional<std::string> note = std::nullopt;
};

using PartAnswers = std::unordered_map<std::string, PartAnswer>;  // by part_key

struct Lookup {
  std::string key;     // part_key of the number
  std::string number;  // trimmed, as first written in the BOM
};

// The distinct part numbers to look up, in the order they first appear; lines that are skipped
// or have an error need none.
std::vector<Lookup> lookups_of(const BomRequest& request);

// The lookups in groups of at most `size`, in order.
std::vector<std::vector<Lookup>> batches_of(const std::vector<Lookup>& lookups, std::size_t size);

// A part without an answer in `answers` is unpriced like a failed lookup.
PricedBom price_bom(const BomRequest& request, const PartAnswers& answers,
                    std::uint64_t mouser_calls);

}  // namespace quarnel::bom
