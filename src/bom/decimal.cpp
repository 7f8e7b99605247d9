#include "bom/decimal.hpp"

#include <limits>

namespace quarnel::bom {
namespace {

constexpr std::int64_t max_units = std::numeric_limits<std::int64_t>::max();

// 10^power, for power up to max_scale.
std::int64_t power_of_ten(unsigned power) {
  std::int64_t value = 1;
  for (unsigned i = 0; i < power; ++i) {
    value *= 10;
  }
  return value;
}

std::string too_large() {
  return "the amount is too large to compute exactly";
}

}  // namespace

Expected<Decimal> Decimal::of(std::int64_t units, unsigned scale) {
  if (units < 0 || scale > max_scale) {
    return fail("an amount is a non-negative number with at most 18 decimals");
  }
  return Decimal(units, scale);
}

Expected<Decimal> Decimal::times(std::uint64_t count) const {
  if (count > static_cast<std::uint64_t>(max_units)) {
    return fail(too_large());
  }
  std::int64_t product = 0;
  if (__builtin_mul_overflow(units_, static_cast<std::int64_t>(count), &product)) {
    return fail(too_large());
  }
  return Decimal(product, scale_);
}

Expected<Decimal> Decimal::at_scale(unsigned scale) const {
  if (scale > max_scale) {
    return fail(too_large());
  }
  if (scale >= scale_) {
    std::int64_t units = 0;
    if (__builtin_mul_overflow(units_, power_of_ten(scale - scale_), &units)) {
      return fail(too_large());
    }
    return Decimal(units, scale);
  }
  const std::int64_t divisor = power_of_ten(scale_ - scale);
  if (units_ % divisor != 0) {
    return fail("the amount has more decimals than " + std::to_string(scale));
  }
  return Decimal(units_ / divisor, scale);
}

Expected<Decimal> Decimal::plus(const Decimal& other) const {
  const unsigned scale = scale_ > other.scale_ ? scale_ : other.scale_;
  auto a = at_scale(scale);
  auto b = other.at_scale(scale);
  if (!a || !b) {
    return fail(too_large());
  }
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a->units_, b->units_, &sum)) {
    return fail(too_large());
  }
  return Decimal(sum, scale);
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
  if (scale_ == other.scale_) {
    return units_ <=> other.units_;
  }
  // Both are non-negative: when the one with fewer decimals cannot be widened, it is larger.
  if (scale_ < other.scale_) {
    const auto wide = at_scale(other.scale_);
    return wide ? wide->units_ <=> other.units_ : std::strong_ordering::greater;
  }
  const auto wide = other.at_scale(scale_);
  return wide ? units_ <=> wide->units_ : std::strong_ordering::less;
}

bool Decimal::operator==(const Decimal& other) const {
  return (*this <=> other) == std::strong_ordering::equal;
}

std::string to_string(const Decimal& amount) {
  std::string digits = std::to_string(amount.units());
  if (amount.scale() == 0) {
    return digits;
  }
  if (digits.size() <= amount.scale()) {
    digits.insert(0, amount.scale() + 1 - digits.size(), '0');
  }
  digits.insert(digits.size() - amount.scale(), 1, '.');
  return digits;
}

Expected<Decimal> parse_decimal(std::string_view text) {
  const auto refuse = [&] { return fail("'" + std::string(text) + "' is not a plain decimal"); };
  std::int64_t units = 0;
  unsigned scale = 0;
  bool point = false;
  bool digit_before = false;
  bool digit_after = false;
  for (const char c : text) {
    if (c == '.' && !point && digit_before) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') {
      return refuse();
    }
    if (__builtin_mul_overflow(units, std::int64_t{10}, &units) ||
        __builtin_add_overflow(units, std::int64_t{c - '0'}, &units)) {
      return fail(too_large());
    }
    (point ? digit_after : digit_before) = true;
    scale += point ? 1U : 0U;
  }
  if (!digit_before || (point && !digit_after)) {
    return refuse();
  }
  return Decimal::of(units, scale);
}

bool same_text(const Decimal& a, const Decimal& b) {
  return a.units() == b.units() && a.scale() == b.scale();
}

}  // namespace quarnel::bom
