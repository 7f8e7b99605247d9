#pragma once
// Exact non-negative decimal amounts for money: an integer count of 10^-scale units, so 3 x 0.10
// is 0.30 and never 0.30000000000000004. Every operation that could overflow says so instead.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace quarnel::bom {

class Decimal {
 public:
  static constexpr unsigned max_scale = 18;

  Decimal() = default;
  // `units` of 10^-scale; scale at most max_scale.
  static Expected<Decimal> of(std::int64_t units, unsigned scale);

  std::int64_t units() const { return units_; }
  unsigned scale() const { return scale_; }

  // The amount multiplied by a count; keeps the scale (0.10 x 3 is 0.30).
  Expected<Decimal> times(std::uint64_t count) const;
  // The sum, at the larger of the two scales.
  Expected<Decimal> plus(const Decimal& other) const;

  // Equal amounts compare equal whatever their scales (0.3 == 0.30).
  std::strong_ordering operator<=>(const Decimal& other) const;
  bool operator==(const Decimal& other) const;

  // The same amount written at `scale` digits, when that loses nothing and fits.
  Expected<Decimal> at_scale(unsigned scale) const;

 private:
  Decimal(std::int64_t units, unsigned scale) : units_(units), scale_(scale) {}

  std::int64_t units_ = 0;
  unsigned scale_ = 0;
};

// Plain decimal text: digits, then "." and digits when the scale is not 0 ("0.30", "48").
std::string to_string(const Decimal& amount);

// The same plain form read back: digits with at most one "." between digits; nothing else.
Expected<Decimal> parse_decimal(std::string_view text);

// Same amount and same scale: what "prints back the same" means.
bool same_text(const Decimal& a, const Decimal& b);

}  // namespace quarnel::bom
