#include "bom/pricing.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "base/text.hpp"
#include "bom/price_text.hpp"

namespace quarnel::bom {
namespace {

constexpr std::string_view not_found = "not found";
constexpr std::string_view too_large = "the order quantity is too large to price";

struct Break {
  std::uint64_t quantity = 0;
  Money price;
  std::size_t position = 0;  // in Mouser's list: equal quantities keep its order
};

std::optional<std::uint64_t> checked_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) {
    return std::nullopt;
  }
  return product;
}

// `quantity` rounded up to a multiple of `mult` (at least 1).
std::optional<std::uint64_t> round_up(std::uint64_t quantity, std::uint64_t mult) {
  const std::uint64_t step = std::max<std::uint64_t>(mult, 1);
  const std::uint64_t over = quantity % step;
  if (over == 0) {
    return quantity;
  }
  std::uint64_t rounded = 0;
  if (__builtin_add_overflow(quantity, step - over, &rounded)) {
    return std::nullopt;
  }
  return rounded;
}

// The part's breaks read into amounts, by ascending quantity; breaks for 0 are no breaks.
Expected<std::vector<Break>> read_breaks(const mouser::PartOffer& offer) {
  std::vector<std::string> texts;
  for (const auto& each : offer.breaks) {
    texts.push_back(each.price);
  }
  const auto mark = decimal_mark_of(texts);
  std::vector<Break> breaks;
  for (const auto& each : offer.breaks) {
    if (each.quantity == 0) {
      continue;
    }
    auto price = parse_price(each.price, each.currency, mark);
    if (!price) {
      return fail(price.error());
    }
    breaks.push_back({each.quantity, std::move(*price), breaks.size()});
  }
  std::sort(breaks.begin(), breaks.end(), [](const Break& a, const Break& b) {
    return a.quantity != b.quantity ? a.quantity < b.quantity : a.position < b.position;
  });
  return breaks;
}

// The break with the largest quantity not above `quantity`; the breaks are not empty.
const Break& break_for(const std::vector<Break>& breaks, std::uint64_t quantity) {
  const Break* chosen = &breaks.front();
  for (const auto& each : breaks) {
    if (each.quantity <= quantity) {
      chosen = &each;
    }
  }
  return *chosen;
}

bool warns_of_lifecycle(const std::string& lifecycle) {
  const std::string value = text::to_lower(text::trim(lifecycle));
  return value == "obsolete" || value == "end of life" ||
         value == "not recommended for new designs" || value == "nrnd";
}

PricedLine line_of(const RequestLine& request) {
  PricedLine line;
  line.line = request.line;
  line.part_number = request.part_number;
  line.references = request.references;
  line.quantity_per_board = request.quantity_per_board;
  if (request.skipped) {
    line.warnings.emplace_back("skipped: marked do not populate");
  }
  line.error = request.error;
  return line;
}

void describe_part(PricedLine& line, const mouser::PartOffer& offer) {
  const auto& part = offer.component;
  line.mouser_pn = part.mouser_pn;
  line.mpn = part.mpn;
  line.manufacturer = part.manufacturer;
  line.description = part.description;
  line.in_stock = part.stock;
  line.lead_time = part.lead_time;
  line.lifecycle = part.lifecycle;
  if (!offer.suggested_replacement.empty()) {
    line.suggested_replacement = offer.suggested_replacement;
  }
  if (warns_of_lifecycle(part.lifecycle)) {
    std::string warning = "lifecycle: " + part.lifecycle;
    if (!offer.suggested_replacement.empty()) {
      warning += "; suggested replacement: " + offer.suggested_replacement;
    }
    line.warnings.push_back(std::move(warning));
  }
}

// One part's lines, priced together.
class PartPricing {
 public:
  PartPricing(std::vector<PricedLine*> lines, std::uint64_t boards)
      : lines_(std::move(lines)), boards_(boards) {}

  void price(const mouser::PartOffer& offer) {
    for (PricedLine* line : lines_) {
      describe_part(*line, offer);
    }
    auto breaks = read_breaks(offer);
    if (!breaks) {
      return fail_all(breaks.error());
    }
    if (breaks->empty()) {
      return fail_all("no price breaks");
    }
    const auto& part = offer.component;
    const std::uint64_t mult = std::max<std::uint64_t>(part.mult, 1);
    auto order = order_quantity(std::max<std::uint64_t>(part.min_order, 1), mult, *breaks);
    if (!order) {
      return fail_all(std::string(too_large));
    }
    const Break& chosen = break_for(*breaks, *order);
    if (auto shared = share_out(chosen); !shared) {
      return fail_all(shared.error());
    }
    check_stock(part.stock, part.lead_time, *order);
    note_merge(*order);
    lines_.front()->next_break = next_break(*breaks, *order, chosen, part.min_order, mult);
  }

  // The part's description stays; nothing of a price does.
  void fail_all(const std::string& error) {
    for (PricedLine* line : lines_) {
      line->error = error;
      line->unit_price.reset();
      line->extended_price.reset();
      line->currency.reset();
      line->price_break_quantity.reset();
      line->next_break.reset();
    }
  }

 private:
  // The order for the part: every line's share, raised to the minimum, the multiple and the
  // first break. Nothing when it does not fit.
  std::optional<std::uint64_t> order_quantity(std::uint64_t min, std::uint64_t mult,
                                              const std::vector<Break>& breaks) {
    std::uint64_t sum = 0;
    for (PricedLine* line : lines_) {
      const auto share = checked_product(line->quantity_per_board.value_or(0), boards_);
      if (!share || __builtin_add_overflow(sum, *share, &sum)) {
        return std::nullopt;
      }
      line->order_quantity = *share;
    }
    auto order = round_up(std::max(sum, min), mult);
    if (order && *order < breaks.front().quantity) {
      order = round_up(breaks.front().quantity, mult);
      if (order) {
        lines_.front()->warnings.push_back("order raised to the first price break of " +
                                           std::to_string(breaks.front().quantity));
      }
    }
    if (order) {
      *lines_.front()->order_quantity += *order - sum;
    }
    return order;
  }

  Status share_out(const Break& chosen) {
    for (PricedLine* line : lines_) {
      auto extended = chosen.price.amount.times(*line->order_quantity);
      if (!extended) {
        return fail(extended.error());
      }
      line->unit_price = chosen.price.amount;
      line->extended_price = *extended;
      line->currency = chosen.price.currency;
      line->price_break_quantity = chosen.quantity;
    }
    return {};
  }

  void check_stock(std::uint64_t stock, const std::string& lead_time, std::uint64_t order) {
    for (PricedLine* line : lines_) {
      line->stock_ok = stock >= order;
      if (stock < order) {
        line->warnings.push_back("short by " + std::to_string(order - stock) + ": " +
                                 std::to_string(stock) + " in stock, lead time " +
                                 (lead_time.empty() ? "unknown" : lead_time));
      }
    }
  }

  void note_merge(std::uint64_t order) {
    if (lines_.size() < 2) {
      return;
    }
    for (PricedLine* line : lines_) {
      std::string others;
      for (const PricedLine* other : lines_) {
        if (other != line) {
          others += (others.empty() ? "" : ", ") +
                    (other->line ? std::to_string(*other->line) : std::string("?"));
        }
      }
      line->warnings.push_back("ordered together with line" +
                               std::string(lines_.size() > 2 ? "s " : " ") + others + ": " +
                               std::to_string(order) + " in all");
    }
  }

  // The next break up, when ordering up to it costs no more in all.
  static std::optional<NextBreak> next_break(const std::vector<Break>& breaks, std::uint64_t order,
                                             const Break& chosen, std::uint64_t min,
                                             std::uint64_t mult) {
    const auto next = std::find_if(breaks.begin(), breaks.end(),
                                   [&](const Break& b) { return b.quantity > order; });
    if (next == breaks.end()) {
      return std::nullopt;
    }
    const auto quantity = round_up(std::max(next->quantity, min), mult);
    if (!quantity) {
      return std::nullopt;
    }
    const Break& reached = break_for(breaks, *quantity);
    const auto now = chosen.price.amount.times(order);
    const auto then = reached.price.amount.times(*quantity);
    if (!now || !then || reached.price.currency != chosen.price.currency || *then > *now) {
      return std::nullopt;
    }
    return NextBreak{*quantity, reached.price.amount, *then};
  }

  std::vector<PricedLine*> lines_;
  std::uint64_t boards_;
};

void price_part(std::vector<PricedLine*> lines, const PartAnswer* answer, std::uint64_t boards) {
  if (answer != nullptr && answer->note) {
    for (PricedLine* line : lines) {
      line->warnings.push_back(*answer->note);
    }
  }
  PartPricing pricing(std::move(lines), boards);
  if (answer == nullptr) {
    pricing.fail_all("no answer for this part number");
  } else if (answer->failure) {
    pricing.fail_all(*answer->failure);
  } else if (!answer->offer) {
    pricing.fail_all(std::string(not_found));
  } else {
    pricing.price(*answer->offer);
  }
}

// Counts and totals; a line whose amount would overflow its total is unpriced instead.
void sum_up(PricedBom& bom) {
  std::map<std::string, Total> totals;
  for (auto& line : bom.lines) {
    if (state_of(line) == LineState::priced) {
      Total& total = totals[*line.currency];
      total.currency = *line.currency;
      auto sum = total.amount.plus(*line.extended_price);
      if (sum) {
        total.amount = *sum;
        ++total.lines;
      } else {
        line.unit_price.reset();
        line.extended_price.reset();
        line.error = "the total is too large to compute exactly";
      }
    }
    switch (state_of(line)) {
      case LineState::priced:
        ++bom.lines_priced;
        break;
      case LineState::unpriced:
        ++bom.lines_unpriced;
        break;
      case LineState::skipped:
        ++bom.lines_skipped;
        break;
    }
  }
  for (auto& [currency, total] : totals) {
    bom.totals.push_back(std::move(total));
  }
}

bool needs_lookup(const RequestLine& line) {
  return !line.skipped && !line.error;
}

}  // namespace

std::vector<Lookup> lookups_of(const BomRequest& request) {
  std::vector<Lookup> lookups;
  std::unordered_set<std::string> seen;
  for (const auto& line : request.lines) {
    if (!needs_lookup(line)) {
      continue;
    }
    std::string key = part_key(line.part_number);
    if (seen.insert(key).second) {
      lookups.push_back({std::move(key), text::trim(line.part_number)});
    }
  }
  return lookups;
}

std::vector<std::vector<Lookup>> batches_of(const std::vector<Lookup>& lookups, std::size_t size) {
  std::vector<std::vector<Lookup>> batches;
  for (std::size_t at = 0; at < lookups.size(); at += size) {
    const auto end = std::min(lookups.size(), at + size);
    batches.emplace_back(lookups.begin() + static_cast<std::ptrdiff_t>(at),
                         lookups.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return batches;
}

PricedBom price_bom(const BomRequest& request, const PartAnswers& answers,
                    std::uint64_t mouser_calls) {
  PricedBom bom;
  bom.boards = request.boards;
  bom.mouser_calls = mouser_calls;
  for (const auto& line : request.lines) {
    bom.lines.push_back(line_of(line));
  }
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<PricedLine*>> parts;
  for (std::size_t i = 0; i < request.lines.size(); ++i) {
    if (needs_lookup(request.lines[i])) {
      const std::string key = part_key(request.lines[i].part_number);
      auto& lines = parts[key];
      if (lines.empty()) {
        order.push_back(key);
      }
      lines.push_back(&bom.lines[i]);
    }
  }
  for (const auto& key : order) {
    const auto found = answers.find(key);
    price_part(parts[key], found == answers.end() ? nullptr : &found->second, request.boards);
  }
  sum_up(bom);
  return bom;
}

}  // namespace quarnel::bom
