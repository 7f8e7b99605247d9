#include "mouser/normalise.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace quarnel::mouser {
namespace {

Json keyword_answer() {
  const std::string text =
      testing::read_file(std::string(QUARNEL_FIXTURES_DIR) + "/mouser/mouser-keyword-answer.json");
  return json::parse(text).value();
}

Json part_with(const char* member, const Json& value) {
  Json part = Json::object();
  part[member] = value;
  return part;
}

TEST(Normalise, InStockPartFromARealAnswer) {
  const Component c = normalise_part(keyword_answer()["SearchResults"]["Parts"][0]);
  Component expected;
  expected.mouser_pn = "595-TLV9062IDR";
  expected.mpn = "TLV9062IDR";
  expected.manufacturer = "Texas Instruments";
  expected.description = "Operational Amplifiers - Op Amps Dual 10MHz RRIO 1.8V to 5.5V ±1.6mV";
  expected.category = "Operational Amplifiers - Op Amps";
  expected.stock = 12840;
  expected.stock_text = "12840 In Stock";
  expected.popularity = "high";
  expected.lead_time = "42 Days";
  expected.unit_price = "$0.91";
  expected.price_tiers = {{1, "$0.91"}, {10, "$0.655"}, {100, "$0.448"}, {2500, "$0.302"}};
  expected.min_order = 1;
  expected.mult = 1;
  expected.rohs = "RoHS Compliant";
  expected.lifecycle = "";  // Mouser sent null
  expected.datasheet_url = "https://www.mouser.com/datasheet/2/405/tlv9062-fixture-0001.pdf";
  expected.product_url =
      "https://www.mouser.com/ProductDetail/Texas-Instruments/"
      "TLV9062IDR?qs=FiXtUrE0001aBcDeFgHiJg%3D%3D";
  expected.image_url = "https://www.mouser.com/images/texasinstruments/images/SOIC_8_t.jpg";
  // The MouseReel row goes; repeated names stay.
  expected.attributes = {
      {"Packaging", "Reel"}, {"Packaging", "Cut Tape"}, {"Standard Pack Qty", "2500"}};
  EXPECT_EQ(c, expected);
}

TEST(Normalise, ReelOnlyAndObsoletePartsFromARealAnswer) {
  const Json parts = keyword_answer()["SearchResults"]["Parts"];

  const Component reel = normalise_part(parts[1]);
  EXPECT_EQ(reel.stock, 0U);
  EXPECT_EQ(reel.stock_text, "None");
  EXPECT_EQ(reel.popularity, "low");
  EXPECT_EQ(reel.min_order, 5000U);  // "Min": "5000"
  EXPECT_EQ(reel.mult, 5000U);
  EXPECT_EQ(reel.unit_price, "$0.006");
  EXPECT_EQ(reel.lifecycle, "New Product");
  EXPECT_EQ(reel.manufacturer, "Vishay / Dale");

  const Component obsolete = normalise_part(parts[2]);
  EXPECT_EQ(obsolete.stock, 0U);
  EXPECT_EQ(obsolete.stock_text, "Unknown");  // no Availability member
  EXPECT_EQ(obsolete.min_order, 0U);          // "Min": "0" counts like the number 0
  EXPECT_EQ(obsolete.mult, 0U);
  EXPECT_TRUE(obsolete.price_tiers.empty());
  EXPECT_EQ(obsolete.unit_price, std::nullopt);
  EXPECT_EQ(obsolete.datasheet_url, std::nullopt);  // empty text
  EXPECT_EQ(obsolete.image_url, std::nullopt);
  EXPECT_TRUE(obsolete.product_url.has_value());
  EXPECT_EQ(obsolete.rohs, "");
  EXPECT_EQ(obsolete.lifecycle, "Obsolete");
  EXPECT_EQ(obsolete.description, "ADC 16-bit 2-channel sigma-delta SPI <b>obsolete</b>");
}

TEST(Normalise, AnythingButAnObjectGivesTheFallbacks) {
  Component fallback;
  fallback.stock_text = "Unknown";
  fallback.popularity = "low";
  for (const Json& value :
       {Json(nullptr), Json(42), Json("595-X"), Json::array({Json::object()}), Json::object()}) {
    SCOPED_TRACE(json::compact(value));
    EXPECT_EQ(normalise_part(value), fallback);
  }
}

TEST(Normalise, StockTextAndPopularity) {
  struct Case {
    Json availability;
    std::uint64_t stock;
    std::string stock_text;
    std::string popularity;
  };
  const std::vector<Case> cases = {
      {Json("In Stock"), 0, "In Stock", "low"},
      {Json("3,402 In Stock"), 3402, "3,402 In Stock", "medium"},
      {Json("385316 Auf Lager"), 385316, "385316 Auf Lager", "high"},
      {Json(nullptr), 0, "Unknown", "low"},
      {Json(""), 0, "Unknown", "low"},
      {Json(12840), 0, "Unknown", "low"},
      {Json("999"), 999, "999", "low"},
      {Json("1000"), 1000, "1000", "medium"},
      {Json("9999"), 9999, "9999", "medium"},
      {Json("10000"), 10000, "10000", "high"},
      {Json(" 500 In Stock"), 0, " 500 In Stock", "low"},
      {Json("-5"), 0, "-5", "low"},
      {Json("123456789012345678901 In Stock"), 0, "123456789012345678901 In Stock", "low"},
      {Json("18446744073709551615"), 18446744073709551615ULL, "18446744073709551615", "high"},
      {Json(",,"), 0, ",,", "low"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(json::compact(test.availability));
    const Component c = normalise_part(part_with("Availability", test.availability));
    EXPECT_EQ(c.stock, test.stock);
    EXPECT_EQ(c.stock_text, test.stock_text);
    EXPECT_EQ(c.popularity, test.popularity);
  }
  EXPECT_EQ(normalise_part(Json::object()).stock_text, "Unknown");
}

TEST(Normalise, MinAndMultCounts) {
  struct Case {
    Json value;
    std::uint32_t count;
  };
  const std::vector<Case> cases = {
      {Json(10), 10},
      {Json(0), 0},
      {Json(std::uint64_t{4294967297}), 1},  // low 32 bits
      {Json("10"), 10},
      {Json("2500"), 2500},
      {Json("4294967298"), 2},  // digit text counts like the number
      {Json("0010"), 10},
      {Json(""), 1},
      {Json("+10"), 1},
      {Json("-10"), 1},
      {Json(" 10"), 1},
      {Json("1,000"), 1},
      {Json("10.5"), 1},
      {Json("18446744073709551616"), 1},  // beyond 64 bits
      {Json(nullptr), 1},
      {Json(-10), 1},
      {Json(10.0), 1},
      {Json(true), 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(json::compact(test.value));
    EXPECT_EQ(normalise_part(part_with("Min", test.value)).min_order, test.count);
    EXPECT_EQ(normalise_part(part_with("Mult", test.value)).mult, test.count);
  }
  EXPECT_EQ(normalise_part(Json::object()).mult, 1U);
}

TEST(Normalise, PriceBreaksKeepOrderAndDropBadEntries) {
  const Json breaks = Json::parse(R"([
    {"Quantity": 10, "Price": "$0.50", "Currency": "USD"},
    {"Quantity": "1", "Price": "$0.90"},
    {"Quantity": 1, "Price": 0.9},
    {"Quantity": -1, "Price": "$1"},
    {"Quantity": 2.5, "Price": "$1"},
    {"Price": "$1"},
    "1: $0.90",
    {"Quantity": 1, "Price": "1.456,34 €"},
    {"Quantity": 100, "Price": "$0.30"}
  ])");
  const Component c = normalise_part(part_with("PriceBreaks", breaks));
  EXPECT_EQ(c.price_tiers,
            (std::vector<PriceTier>{{10, "$0.50"}, {1, "1.456,34 €"}, {100, "$0.30"}}));
  EXPECT_EQ(c.unit_price, "$0.50");

  const Component none = normalise_part(part_with(
      "PriceBreaks", Json::parse(R"([{"Quantity":"1","Price":"$1"},{"Quantity":1,"Price":1}])")));
  EXPECT_TRUE(none.price_tiers.empty());
  EXPECT_EQ(none.unit_price, std::nullopt);
  EXPECT_TRUE(normalise_part(part_with("PriceBreaks", Json("$1"))).price_tiers.empty());
}

TEST(Normalise, AttributesDropMouseReelAndEmptyValues) {
  const Json rows = Json::parse(R"json([
    {"AttributeName": "Packaging", "AttributeValue": "MouseReel"},
    {"AttributeName": "Packaging", "AttributeValue": "Reel (MouseReel)"},
    {"AttributeName": "Packaging", "AttributeValue": "mousereel"},
    {"AttributeName": "Tolerance", "AttributeValue": ""},
    {"AttributeName": "Tolerance", "AttributeValue": null},
    {"AttributeName": null, "AttributeValue": "1%"},
    {"AttributeValue": "1%"},
    {"AttributeName": "Resistance", "AttributeValue": "1 kOhms"},
    {"AttributeName": "Resistance", "AttributeValue": " 1kΩ "}
  ])json");
  const Component c = normalise_part(part_with("ProductAttributes", rows));
  EXPECT_EQ(c.attributes,
            (std::vector<Attribute>{
                {"Packaging", "mousereel"}, {"Resistance", "1 kOhms"}, {"Resistance", " 1kΩ "}}));
  EXPECT_TRUE(normalise_part(part_with("ProductAttributes", Json::object())).attributes.empty());
}

TEST(Normalise, TextsAndLinksAreCopiedUnchanged) {
  Json part = Json::object();
  part["MouserPartNumber"] = " 595-x ";
  part["ManufacturerPartNumber"] = 1234;
  part["LeadTime"] = nullptr;
  part["DataSheetUrl"] = "";
  part["ProductDetailUrl"] = "/ProductDetail/x";
  part["ImagePath"] = 7;
  const Component c = normalise_part(part);
  EXPECT_EQ(c.mouser_pn, " 595-x ");
  EXPECT_EQ(c.mpn, "");
  EXPECT_EQ(c.lead_time, "");
  EXPECT_EQ(c.datasheet_url, std::nullopt);
  EXPECT_EQ(c.product_url, "/ProductDetail/x");
  EXPECT_EQ(c.image_url, std::nullopt);
}

}  // namespace
}  // namespace quarnel::mouser
