// Pricing from part answers: order quantities with Min and Mult, the break chosen, the
// next-break advice, merged lines, stock, lifecycle, what leaves a line unpriced, and the
// totals per currency, all in exact amounts.
#include "bom/pricing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel::bom {
namespace {

struct PartSpec {
  std::string mouser_pn = "595-PART";
  std::vector<std::pair<std::uint64_t, std::string>> breaks = {{1, "$1.00"}};
  std::string currency = "USD";
  std::string min = "1";
  std::string mult = "1";
  std::string availability = "100000 In Stock";
  std::string lifecycle;
  std::string replacement;
};

mouser::PartOffer offer(const PartSpec& spec) {
  Json breaks = Json::array();
  for (const auto& [quantity, price] : spec.breaks) {
    breaks.push_back({{"Quantity", quantity}, {"Price", price}, {"Currency", spec.currency}});
  }
  return mouser::offer_of(Json{{"MouserPartNumber", spec.mouser_pn},
                               {"ManufacturerPartNumber", "MPN-" + spec.mouser_pn},
                               {"Manufacturer", "Maker"},
                               {"Description", "A part"},
                               {"Availability", spec.availability},
                               {"LeadTime", "8 Weeks"},
                               {"LifecycleStatus", spec.lifecycle},
                               {"Min", spec.min},
                               {"Mult", spec.mult},
                               {"SuggestedReplacement", spec.replacement},
                               {"PriceBreaks", breaks}});
}

BomRequest request(const Json& lines, std::uint64_t boards = 1) {
  auto read = read_bom_request(Json{{"boards", boards}, {"lines", lines}});
  EXPECT_TRUE(read) << read.error();
  return read.value_or(BomRequest{});
}

// One line of `quantity` of the part, priced for `boards`.
PricedLine price_one(const PartSpec& spec, std::uint64_t quantity, std::uint64_t boards = 1) {
  const auto bom = price_bom(
      request(Json::array({{{"line", 2}, {"part_number", spec.mouser_pn}, {"quantity", quantity}}}),
              boards),
      {{part_key(spec.mouser_pn), PartAnswer{offer(spec), {}}}}, 1);
  return bom.lines.at(0);
}

std::string text(const std::optional<Decimal>& amount) {
  return amount ? to_string(*amount) : "null";
}

TEST(Pricing, TheBreakIsTheLargestNotAboveTheOrder) {
  const PartSpec part{.breaks = {{1, "$0.91"}, {10, "$0.655"}, {100, "$0.448"}, {2500, "$0.302"}}};
  const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string, std::string>> cases = {
      {1, 1, "0.91", "0.91"},           {9, 1, "0.91", "8.19"},
      {10, 10, "0.655", "6.550"},       {99, 10, "0.655", "64.845"},
      {100, 100, "0.448", "44.800"},    {2499, 100, "0.448", "1119.552"},
      {2500, 2500, "0.302", "755.000"}, {10000, 2500, "0.302", "3020.000"},
  };
  for (const auto& [quantity, break_quantity, unit, extended] : cases) {
    const auto line = price_one(part, quantity);
    EXPECT_EQ(line.price_break_quantity, break_quantity) << quantity;
    EXPECT_EQ(text(line.unit_price), unit) << quantity;
    EXPECT_EQ(text(line.extended_price), extended) << quantity;
    EXPECT_EQ(line.currency, "USD");
    EXPECT_EQ(line.error, std::nullopt);
  }
}

TEST(Pricing, OrderIsRaisedToTheMinimumAndRoundedToTheMultiple) {
  struct Case {
    std::string min;
    std::string mult;
    std::uint64_t quantity;
    std::uint64_t boards;
    std::uint64_t order;
  };
  const std::vector<Case> cases = {
      {"1", "1", 3, 1, 3},   {"5000", "5000", 4, 1, 5000},
      {"10", "3", 1, 1, 12}, {"1", "4", 5, 1, 8},
      {"0", "0", 7, 1, 7},   {"100", "1", 3, 10, 100},
      {"1", "1", 3, 10, 30}, {"5000", "5000", 600, 10, 10000},
  };
  for (const auto& c : cases) {
    const PartSpec part{.min = c.min, .mult = c.mult};
    const auto line = price_one(part, c.quantity, c.boards);
    EXPECT_EQ(line.order_quantity, c.order) << c.min << "/" << c.mult << " " << c.quantity;
    EXPECT_EQ(line.quantity_per_board, c.quantity);
    EXPECT_EQ(text(line.extended_price), std::to_string(c.order) + ".00");
  }
}

TEST(Pricing, AnOrderBelowTheFirstBreakIsRaisedToIt) {
  const auto line = price_one(PartSpec{.breaks = {{10, "$1.00"}, {100, "$0.50"}}}, 3);
  EXPECT_EQ(line.order_quantity, 10U);
  EXPECT_EQ(text(line.extended_price), "10.00");
  EXPECT_EQ(line.warnings, std::vector<std::string>{"order raised to the first price break of 10"});
}

TEST(Pricing, TheNextBreakIsAdvisedWhenItCostsNoMore) {
  const PartSpec part{.breaks = {{1, "$1.00"}, {10, "$0.50"}, {100, "$0.45"}}};
  const auto cheaper = price_one(part, 6);  // 6.00 now, 5.00 for 10
  ASSERT_TRUE(cheaper.next_break);
  EXPECT_EQ(cheaper.next_break->quantity, 10U);
  EXPECT_EQ(to_string(cheaper.next_break->unit_price), "0.50");
  EXPECT_EQ(to_string(cheaper.next_break->extended_price), "5.00");
  const auto same = price_one(part, 5);  // 5.00 either way
  ASSERT_TRUE(same.next_break);
  EXPECT_EQ(to_string(same.next_break->extended_price), "5.00");
  EXPECT_FALSE(price_one(part, 4).next_break);    // 4.00 now, 5.00 for 10
  EXPECT_FALSE(price_one(part, 100).next_break);  // no break above
  // The multiple applies to the next break too: 8 for 8.00 now, 12 for 6.00.
  const auto rounded = price_one(PartSpec{.breaks = part.breaks, .mult = "4"}, 6);
  EXPECT_EQ(rounded.order_quantity, 8U);
  ASSERT_TRUE(rounded.next_break);
  EXPECT_EQ(rounded.next_break->quantity, 12U);
  EXPECT_EQ(to_string(rounded.next_break->extended_price), "6.00");
}

TEST(Pricing, NinetyNineIsToldOfTheHundredBreak) {
  const PartSpec part{.breaks = {{1, "$1.00"}, {10, "$0.50"}, {100, "$0.45"}}};
  const auto line = price_one(part, 99);
  EXPECT_EQ(text(line.extended_price), "49.50");
  ASSERT_TRUE(line.next_break);
  EXPECT_EQ(to_string(line.next_break->extended_price), "45.00");
}

TEST(Pricing, LinesOfOnePartAreOrderedTogetherAndReportedEach) {
  const PartSpec part{.mouser_pn = "LM358", .breaks = {{1, "$0.10"}, {10, "$0.05"}}, .min = "10"};
  const auto bom = price_bom(
      request(Json::array({{{"line", 3}, {"part_number", " lm358 "}, {"quantity", 2}},
                           {{"line", 5}, {"part_number", "X"}, {"quantity", 1}},
                           {{"line", 9}, {"part_number", "LM358"}, {"references", "U1"}}}),
              2),
      {{"lm358", PartAnswer{offer(part), {}}}, {"x", PartAnswer{offer(PartSpec{}), {}}}}, 1);
  const auto& first = bom.lines.at(0);
  const auto& second = bom.lines.at(2);
  // 2 x 2 + 1 x 2 = 6, raised to 10: the first line carries the 4 added.
  EXPECT_EQ(first.order_quantity, 8U);
  EXPECT_EQ(second.order_quantity, 2U);
  EXPECT_EQ(text(first.unit_price), "0.05");
  EXPECT_EQ(text(second.unit_price), "0.05");
  EXPECT_EQ(text(first.extended_price), "0.40");
  EXPECT_EQ(text(second.extended_price), "0.10");
  EXPECT_EQ(first.part_number, " lm358 ");
  EXPECT_EQ(first.warnings, std::vector<std::string>{"ordered together with line 9: 10 in all"});
  EXPECT_EQ(second.warnings, std::vector<std::string>{"ordered together with line 3: 10 in all"});
  ASSERT_EQ(bom.totals.size(), 1U);
  EXPECT_EQ(to_string(bom.totals[0].amount), "2.50");  // 0.40 + 0.10 + 2 x 1.00
  EXPECT_EQ(bom.totals[0].lines, 3U);
}

TEST(Pricing, StockAndLifecycleAreWarnings) {
  const auto short_line = price_one(PartSpec{.availability = "3 In Stock"}, 5);
  EXPECT_EQ(short_line.stock_ok, false);
  EXPECT_EQ(short_line.in_stock, 3U);
  EXPECT_EQ(short_line.warnings,
            std::vector<std::string>{"short by 2: 3 in stock, lead time 8 Weeks"});
  EXPECT_EQ(price_one(PartSpec{.availability = "5 In Stock"}, 5).stock_ok, true);

  const auto obsolete = price_one(PartSpec{.lifecycle = "Obsolete", .replacement = "595-NEW"}, 1);
  EXPECT_EQ(obsolete.warnings,
            std::vector<std::string>{"lifecycle: Obsolete; suggested replacement: 595-NEW"});
  EXPECT_EQ(obsolete.suggested_replacement, "595-NEW");
  EXPECT_EQ(obsolete.lifecycle, "Obsolete");
  const auto end_of_life = price_one(PartSpec{.lifecycle = "End of Life"}, 1);
  EXPECT_EQ(end_of_life.warnings, std::vector<std::string>{"lifecycle: End of Life"});
  EXPECT_EQ(end_of_life.suggested_replacement, std::nullopt);
  EXPECT_EQ(price_one(PartSpec{.lifecycle = "Not Recommended for New Designs"}, 1).warnings.size(),
            1U);
  const auto active = price_one(PartSpec{.lifecycle = "New Product", .replacement = "595-ALT"}, 1);
  EXPECT_TRUE(active.warnings.empty());
  EXPECT_EQ(active.suggested_replacement, "595-ALT");
}

TEST(Pricing, UnpricedLinesSayWhyAndSkippedLinesStaySilent) {
  const Json lines = Json::array({
      {{"line", 2}, {"part_number", "FOUND"}, {"quantity", 1}},
      {{"line", 3}, {"part_number", "MISSING"}, {"quantity", 1}},
      {{"line", 4}, {"part_number", "FAILED"}, {"quantity", 1}},
      {{"line", 5}, {"part_number", "NOBREAKS"}, {"quantity", 1}},
      {{"line", 6}, {"part_number", "BADPRICE"}, {"quantity", 1}},
      {{"line", 7}, {"part_number", "SKIPPED"}, {"quantity", 1}, {"dnp", true}},
      {{"line", 8},
       {"part_number", "BAD"},
       {"error", "quantity 'x' is not a positive whole number"}},
      {{"line", 9}, {"part_number", "UNASKED"}, {"quantity", 1}},
  });
  const PartAnswers answers = {
      {"found", {offer(PartSpec{.mouser_pn = "FOUND"}), {}}},
      {"missing", {}},
      {"failed", {{}, "Mouser transport error: Connection Failed"}},
      {"nobreaks", {offer(PartSpec{.mouser_pn = "NOBREAKS", .breaks = {}}), {}}},
      {"badprice", {offer(PartSpec{.mouser_pn = "BADPRICE", .breaks = {{1, "Call"}}}), {}}},
  };
  const auto bom = price_bom(request(lines), answers, 2);
  std::vector<std::optional<std::string>> errors;
  std::vector<LineState> states;
  for (const auto& line : bom.lines) {
    errors.push_back(line.error);
    states.push_back(state_of(line));
  }
  EXPECT_EQ(errors,
            (std::vector<std::optional<std::string>>{
                std::nullopt, "not found", "Mouser transport error: Connection Failed",
                "no price breaks", "unreadable price 'Call': it holds no amount", std::nullopt,
                "quantity 'x' is not a positive whole number", "no answer for this part number"}));
  using S = LineState;
  EXPECT_EQ(states, (std::vector<S>{S::priced, S::unpriced, S::unpriced, S::unpriced, S::unpriced,
                                    S::skipped, S::unpriced, S::unpriced}));
  // A part that has no price is still described.
  EXPECT_EQ(bom.lines[3].mouser_pn, "NOBREAKS");
  EXPECT_EQ(bom.lines[3].unit_price, std::nullopt);
  EXPECT_EQ(bom.lines[1].mouser_pn, std::nullopt);
  EXPECT_EQ(bom.lines[5].warnings, std::vector<std::string>{"skipped: marked do not populate"});
  EXPECT_EQ(bom.lines[5].order_quantity, std::nullopt);
  EXPECT_EQ(bom.lines_priced, 1U);
  EXPECT_EQ(bom.lines_unpriced, 6U);
  EXPECT_EQ(bom.lines_skipped, 1U);
  EXPECT_EQ(bom.mouser_calls, 2U);
}

TEST(Pricing, TotalsArePerCurrencyAndExact) {
  const Json lines = Json::array({
      {{"line", 2}, {"part_number", "A"}, {"quantity", 3}},
      {{"line", 3}, {"part_number", "B"}, {"quantity", 1}},
      {{"line", 4}, {"part_number", "C"}, {"quantity", 2}},
      {{"line", 5}, {"part_number", "D"}, {"quantity", 1}},
  });
  const PartAnswers answers = {
      {"a", {offer(PartSpec{.mouser_pn = "A", .breaks = {{1, "$0.10"}}}), {}}},
      {"b", {offer(PartSpec{.mouser_pn = "B", .breaks = {{1, "$0.2"}}}), {}}},
      {"c",
       {offer(PartSpec{.mouser_pn = "C", .breaks = {{1, "1.234,56 \u20ac"}}, .currency = "EUR"}),
        {}}},
      {"d",
       {offer(PartSpec{.mouser_pn = "D", .breaks = {{1, "\u00a532.8"}}, .currency = "JPY"}), {}}},
  };
  const auto bom = price_bom(request(lines), answers, 1);
  ASSERT_EQ(bom.totals.size(), 3U);
  EXPECT_EQ(bom.totals[0].currency, "EUR");
  EXPECT_EQ(to_string(bom.totals[0].amount), "2469.12");
  EXPECT_EQ(bom.totals[1].currency, "JPY");
  EXPECT_EQ(to_string(bom.totals[1].amount), "32.8");
  EXPECT_EQ(bom.totals[2].currency, "USD");
  EXPECT_EQ(to_string(bom.totals[2].amount), "0.50");  // 3 x 0.10 + 0.2, never 0.5000000001
  EXPECT_EQ(bom.totals[2].lines, 2U);
  EXPECT_EQ(bom.lines_priced, 4U);
}

TEST(Pricing, TheBreaksOfAPartAgreeOnTheirDecimalMark) {
  // "1,234" alone would be 1234 dollars; "$0,50" beside it shows "," is the mark.
  const auto line = price_one(PartSpec{.breaks = {{1, "$1,234"}, {10, "$0,50"}}}, 1);
  EXPECT_EQ(text(line.unit_price), "1.234");
}

TEST(Pricing, QuantitiesTooLargeToPriceAreLineErrors) {
  const auto line =
      price_one(PartSpec{.breaks = {{1, "$1000000000.00"}}}, 4294967295ULL, 4294967295ULL);
  EXPECT_EQ(state_of(line), LineState::unpriced);
  EXPECT_TRUE(line.error.has_value());
  EXPECT_EQ(line.unit_price, std::nullopt);
}

TEST(Lookups, DistinctNumbersInFirstOrderInBatchesOfTen) {
  Json lines = Json::array();
  for (int i = 0; i < 23; ++i) {
    lines.push_back({{"part_number", "P-" + std::to_string(i)}, {"quantity", 1}});
    lines.push_back({{"part_number", " p-" + std::to_string(i) + " "}, {"quantity", 1}});
  }
  lines.push_back({{"part_number", "DNP-1"}, {"quantity", 1}, {"dnp", true}});
  lines.push_back({{"part_number", "ERR-1"}, {"error", "bad"}});
  const auto lookups = lookups_of(request(lines));
  ASSERT_EQ(lookups.size(), 23U);
  EXPECT_EQ(lookups[0].key, "p-0");
  EXPECT_EQ(lookups[0].number, "P-0");
  EXPECT_EQ(lookups[22].number, "P-22");
  const auto batches = batches_of(lookups, 10);
  ASSERT_EQ(batches.size(), 3U);
  EXPECT_EQ(batches[0].size(), 10U);
  EXPECT_EQ(batches[1].size(), 10U);
  EXPECT_EQ(batches[2].size(), 3U);
  EXPECT_EQ(batches[2].back().number, "P-22");
  EXPECT_TRUE(batches_of({}, 10).empty());
}

}  // namespace
}  // namespace quarnel::bom
