#pragma once
// The body of the `bom` action read into lines to price, with the same rules for the service
// and for `quarnel bom` in direct mode. What is wrong with the body as a whole fails (a 400);
// what is wrong with one line is that line's error, and the others are priced.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace quarnel::bom {

inline constexpr std::size_t max_lines = 500;

struct RequestLine {
  std::optional<std::uint64_t> line;  // in the file, when the client said
  std::string part_number;            // as written
  std::string references;
  std::optional<std::uint64_t> quantity_per_board;
  bool skipped = false;              // do not populate
  std::optional<std::string> error;  // the line cannot be priced
};

struct BomRequest {
  std::uint64_t boards = 1;
  std::vector<RequestLine> lines;
};

// How many parts the references name: "R1, R2 R5" is 3, "R1-R4" (or "R1-4") is 4. Fails when
// the count passes 2^32 - 1.
Expected<std::uint64_t> count_references(std::string_view references);

// `boards` (absent: 1) must be a whole number from 1 to 2^32 - 1 and `lines` an array of 1 to
// 500 entries. Per entry: `dnp` true skips it; else its `error` stands; else it needs a part
// number without "|" and a `quantity` from 1 to 2^32 - 1, which without the member is the count
// of its references.
Expected<BomRequest> read_bom_request(const Json& body);

// A part number as lines are merged and answers cached: trimmed, in lower case.
std::string part_key(std::string_view part_number);

}  // namespace quarnel::bom
