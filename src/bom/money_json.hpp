#pragma once
// JSON text with exact decimal numbers. The JSON value holds numbers as binary floating point,
// which would print 0.1 x 3 as 0.30000000000000004; here a decimal travels in the value as a
// binary leaf of its own subtype (JSON text never produces binary values, so nothing read from
// outside is mistaken for one), and the writers print it as the number text it holds.
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "bom/decimal.hpp"

namespace quarnel::bom {

// A JSON number with exactly this text.
Json decimal_json(const Decimal& amount);

// The amount of a decimal leaf or of a JSON integer; nothing for any other value.
std::optional<Decimal> decimal_of(const Json& value);

// Like json::compact and json::pretty, with decimal leaves printed as their numbers.
std::string compact_text(const Json& value);
std::string pretty_text(const Json& value);

// Parses JSON text keeping every number with a fraction or an exponent as the text it was
// written with, read as a decimal leaf when it is a plain decimal and as a floating-point
// number otherwise. Nested at most json::max_depth levels.
Expected<Json> parse_keeping_decimals(std::string_view text);

}  // namespace quarnel::bom
