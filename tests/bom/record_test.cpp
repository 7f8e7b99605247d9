// The priced BOM record as JSON text: money printed exactly, members sorted, and the text read
// back into the same record; the decimal-keeping reader and writers.
#include "bom/record.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bom/money_json.hpp"

namespace quarnel::bom {
namespace {

Decimal amount(const std::string& text) {
  return parse_decimal(text).value();
}

PricedBom sample() {
  PricedLine priced;
  priced.line = 2;
  priced.part_number = "595-TLV9062IDR";
  priced.references = "U1,U2";
  priced.quantity_per_board = 2;
  priced.order_quantity = 20;
  priced.mouser_pn = "595-TLV9062IDR";
  priced.mpn = "TLV9062IDR";
  priced.manufacturer = "Texas Instruments";
  priced.description = "Op Amps \u00b11.6mV \"dual\"";
  priced.in_stock = 12840;
  priced.lead_time = "42 Days";
  priced.lifecycle = "";
  priced.unit_price = amount("0.10");
  priced.extended_price = amount("2.00");
  priced.currency = "USD";
  priced.price_break_quantity = 10;
  priced.next_break = NextBreak{100, amount("0.0200"), amount("2.0000")};
  priced.stock_ok = true;
  priced.warnings = {"ordered together with line 9: 20 in all"};
  PricedLine skipped;
  skipped.line = 3;
  skipped.part_number = "R3";
  skipped.warnings = {"skipped: marked do not populate"};
  PricedLine failed;
  failed.part_number = "X";
  failed.quantity_per_board = 1;
  failed.error = "not found";
  PricedBom bom;
  bom.boards = 10;
  bom.lines = {priced, skipped, failed};
  bom.totals = {Total{"USD", amount("1234567890123.456789"), 1}};
  bom.lines_priced = 1;
  bom.lines_unpriced = 1;
  bom.lines_skipped = 1;
  bom.mouser_calls = 3;
  return bom;
}

TEST(PricedBomRecord, MoneyIsWrittenExactlyWithSortedMembers) {
  const std::string text = compact_text(to_json(sample()));
  EXPECT_TRUE(text.starts_with(
      R"({"boards":10,"lines":[{"currency":"USD","description":"Op Amps ±1.6mV \"dual\"",)"
      R"("error":null,"extended_price":2.00,"in_stock":12840,"lead_time":"42 Days","lifecycle":"",)"
      R"("line":2,"manufacturer":"Texas Instruments","mouser_pn":"595-TLV9062IDR",)"
      R"("mpn":"TLV9062IDR","next_break":{"extended_price":2.0000,"quantity":100,)"
      R"("unit_price":0.0200},"order_quantity":20,"part_number":"595-TLV9062IDR",)"
      R"("price_break_quantity":10,"quantity_per_board":2,"references":"U1,U2","stock_ok":true,)"
      R"("suggested_replacement":null,"unit_price":0.10,"warnings":["ordered together with line 9: 20 in all"]},)"))
      << text;
  EXPECT_TRUE(
      text.ends_with(R"("lines_priced":1,"lines_skipped":1,"lines_unpriced":1,"mouser_calls":3,)"
                     R"("totals":[{"amount":1234567890123.456789,"currency":"USD","lines":1}]})"))
      << text;
}

TEST(PricedBomRecord, TextReadsBackIntoTheSameRecord) {
  for (const auto& write : {compact_text, pretty_text}) {
    const auto value = parse_keeping_decimals(write(to_json(sample())));
    ASSERT_TRUE(value) << value.error();
    const auto again = read_priced_bom(*value);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, sample());
    EXPECT_TRUE(same_text(again->totals[0].amount, sample().totals[0].amount));
    EXPECT_TRUE(same_text(*again->lines[0].unit_price, amount("0.10")));
    EXPECT_EQ(state_of(again->lines[1]), LineState::skipped);
    EXPECT_EQ(state_of(again->lines[2]), LineState::unpriced);
  }
}

TEST(PricedBomRecord, AReplyThatIsNotTheRecordNamesWhatIsWrong) {
  const auto broken = [](const std::string& path, const Json& replacement) {
    Json value = to_json(sample());
    value[Json::json_pointer(path)] = replacement;
    const auto read = read_priced_bom(value);
    return read ? std::string("read") : read.error();
  };
  EXPECT_EQ(broken("/boards", "10"), "the record member 'boards' is not a whole number");
  EXPECT_EQ(broken("/lines", Json::object()), "the record's member 'lines' is not an array");
  EXPECT_EQ(broken("/lines/0/unit_price", "0.10"),
            "line entry 1 member 'unit_price' is not an exact amount");
  EXPECT_EQ(broken("/lines/0/unit_price", 0.5),
            "line entry 1 member 'unit_price' is not an exact amount");
  EXPECT_EQ(broken("/lines/1/warnings", Json::array({1})),
            "line entry 2 member 'warnings' is not an array of texts");
  EXPECT_EQ(broken("/lines/0/next_break/quantity", -1),
            "line entry 1 next_break member 'quantity' is not a whole number");
  EXPECT_EQ(broken("/totals/0/currency", nullptr), "total 1 member 'currency' is not text");
  Json missing = to_json(sample());
  missing["lines"][0].erase("stock_ok");
  EXPECT_EQ(read_priced_bom(missing).error(), "line entry 1 has no member 'stock_ok'");
  EXPECT_EQ(read_priced_bom(Json::array()).error(), "the record is not an object");
}

TEST(DecimalJson, WritersMatchTheJsonWritersWhereThereIsNoDecimal) {
  const auto value = json::parse(
      R"({"b":[1,-2,3.5e10,true,null,{}],"a":"\u00e9\"\\\n\u0001","c":{"z":[],"y":[[{"x":1}]]}})");
  ASSERT_TRUE(value);
  EXPECT_EQ(compact_text(*value), json::compact(*value));
  EXPECT_EQ(pretty_text(*value), json::pretty(*value));
  EXPECT_EQ(compact_text(Json("\xff")), json::compact(Json("\xff")));
}

TEST(DecimalJson, TheReaderKeepsNumberTexts) {
  const auto value = parse_keeping_decimals(R"({"a":0.30,"b":7,"c":1e-3,"d":-0.5,"e":[2.50]})");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(compact_text(*value), R"({"a":0.30,"b":7,"c":0.001,"d":-0.5,"e":[2.50]})");
  EXPECT_EQ(to_string(decimal_of(value->at("a")).value()), "0.30");
  EXPECT_EQ(to_string(decimal_of(value->at("b")).value()), "7");
  EXPECT_FALSE(decimal_of(value->at("c")));  // an exponent is no plain decimal
  EXPECT_FALSE(decimal_of(value->at("d")));  // nor a negative
  EXPECT_FALSE(decimal_of(Json("0.30")));
  EXPECT_FALSE(parse_keeping_decimals("{\"a\":"));
  EXPECT_FALSE(parse_keeping_decimals("[1] 2"));
  EXPECT_EQ(parse_keeping_decimals(std::string(1001, '[') + std::string(1001, ']')).error(),
            "JSON nested deeper than 1000 levels");
  EXPECT_TRUE(parse_keeping_decimals(std::string(1000, '[') + std::string(1000, ']')));
}

}  // namespace
}  // namespace quarnel::bom
