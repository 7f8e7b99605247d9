// Reading the bom action's body as the service and direct mode both do: references counted
// into quantities, what fails the whole body, and what marks one line only.
#include "bom/request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel::bom {
namespace {

TEST(References, CountCommasSpacesAndRanges) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"", 0},     {"R1", 1},      {"R1,R2", 2},      {"R1 R2, R3", 3},   {"R1-R4", 4},
      {"R1-4", 4}, {"R4-R1", 4},   {"C1-C3, C7", 4},  {"U1-A", 1},        {"R1-C4", 1},
      {"1-4", 1},  {", ,", 0},     {"R7-R7", 1},      {"LED1-LED10", 10}, {"R1-R", 1},
      {"-R1", 1},  {"R1,\nR2", 2}, {"SW1-SW2;D5", 3}, {"R01-R10", 10},    {"R1--R4", 1},
  };
  for (const auto& [text, count] : cases) {
    const auto counted = count_references(text);
    ASSERT_TRUE(counted) << text;
    EXPECT_EQ(*counted, count) << text;
  }
  const std::string huge = "R1-R999999999 R1-R999999999 R1-R999999999 R1-R999999999 R1-R999999999";
  EXPECT_EQ(count_references(huge).error(), "the references name more than 4294967295 parts");
}

TEST(BomRequest, WholeBodyProblemsFail) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::array(), "lines must be an array of BOM lines"},
      {Json{{"action", "bom"}}, "lines must be an array of BOM lines"},
      {Json{{"lines", "A,1"}}, "lines must be an array of BOM lines"},
      {Json{{"lines", Json::array()}}, "the BOM has no lines"},
      {Json{{"lines", Json::array({Json::object()})}, {"boards", 0}},
       "boards must be a whole number from 1 to 4294967295"},
      {Json{{"lines", Json::array({Json::object()})}, {"boards", -2}},
       "boards must be a whole number from 1 to 4294967295"},
      {Json{{"lines", Json::array({Json::object()})}, {"boards", 1.5}},
       "boards must be a whole number from 1 to 4294967295"},
      {Json{{"lines", Json::array({Json::object()})}, {"boards", "2"}},
       "boards must be a whole number from 1 to 4294967295"},
      {Json{{"lines", Json::array({Json::object()})}, {"boards", 4294967296ULL}},
       "boards must be a whole number from 1 to 4294967295"},
      {Json{{"lines", Json(std::vector<Json>(501, Json{{"part_number", "A"}, {"quantity", 1}}))}},
       "a BOM may have at most 500 lines; this one has 501"},
  };
  for (const auto& [body, error] : cases) {
    const auto request = read_bom_request(body);
    ASSERT_FALSE(request) << body.dump();
    EXPECT_EQ(request.error(), error);
  }
  const auto largest = read_bom_request(
      Json{{"boards", 4294967295ULL},
           {"lines", Json(std::vector<Json>(500, Json{{"part_number", "A"}, {"quantity", 1}}))}});
  ASSERT_TRUE(largest) << largest.error();
  EXPECT_EQ(largest->boards, 4294967295ULL);
  EXPECT_EQ(read_bom_request(Json{{"lines", Json::array({Json::object()})}})->boards, 1U);
}

TEST(BomRequest, EachLineIsReadOrMarkedOnItsOwn) {
  struct Case {
    Json entry;
    std::optional<std::uint64_t> quantity;
    bool skipped;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {{{"part_number", "A"}, {"quantity", 2}}, 2, false, {}},
      {{{"part_number", "A"}, {"references", "R1-R3, R7"}}, 4, false, {}},
      {{{"part_number", "A"}, {"quantity", 3}, {"references", "R1"}}, 3, false, {}},
      {{{"part_number", "A"},
        {"dnp", true},
        {"error", "quantity 'x' is not a positive whole number"}},
       {},
       true,
       {}},
      {{{"part_number", ""}, {"dnp", true}, {"references", "R1-R2"}}, 2, true, {}},
      {{{"part_number", "A"}, {"dnp", false}, {"quantity", 1}}, 1, false, {}},
      {{{"part_number", "A"}, {"error", "quantity 'x' is not a positive whole number"}},
       {},
       false,
       "quantity 'x' is not a positive whole number"},
      {{{"part_number", " "}, {"quantity", 1}},
       {},
       false,
       "no part number: the line needs a Mouser part number or an MPN"},
      {{{"quantity", 1}},
       {},
       false,
       "no part number: the line needs a Mouser part number or an MPN"},
      {{{"part_number", "A|B"}, {"quantity", 1}},
       {},
       false,
       "part number 'A|B' holds '|', which Mouser reads as a separator"},
      {{{"part_number", "A"}, {"quantity", 0}},
       {},
       false,
       "quantity must be a whole number from 1 to 4294967295"},
      {{{"part_number", "A"}, {"quantity", "2"}},
       {},
       false,
       "quantity must be a whole number from 1 to 4294967295"},
      {{{"part_number", "A"}, {"quantity", 2.5}},
       {},
       false,
       "quantity must be a whole number from 1 to 4294967295"},
      {{{"part_number", "A"}, {"quantity", 4294967296ULL}},
       {},
       false,
       "quantity must be a whole number from 1 to 4294967295"},
      {{{"part_number", "A"}}, {}, false, "no quantity and no references to count"},
      {{{"part_number", "A"}, {"references", ", "}},
       {},
       false,
       "no quantity and no references to count"},
      {Json("A,1"), {}, false, "a BOM line must be a JSON object"},
  };
  for (const auto& c : cases) {
    const auto request = read_bom_request(Json{{"lines", Json::array({c.entry})}});
    ASSERT_TRUE(request) << c.entry.dump();
    const RequestLine& line = request->lines.front();
    EXPECT_EQ(line.quantity_per_board, c.quantity) << c.entry.dump();
    EXPECT_EQ(line.skipped, c.skipped) << c.entry.dump();
    EXPECT_EQ(line.error, c.error) << c.entry.dump();
  }
}

TEST(BomRequest, LineNumbersAndTextsAreKeptAsSent) {
  const auto request = read_bom_request(Json{
      {"lines",
       Json::array(
           {Json{{"line", 7}, {"part_number", " lm358 "}, {"quantity", 1}, {"references", "U3"}},
            Json{{"line", "7"}, {"part_number", "B"}, {"quantity", 1}}})}});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->lines[0].line, 7U);
  EXPECT_EQ(request->lines[0].part_number, " lm358 ");
  EXPECT_EQ(request->lines[0].references, "U3");
  EXPECT_EQ(request->lines[1].line, std::nullopt);
  EXPECT_EQ(part_key(" LM358\t"), "lm358");
  EXPECT_EQ(part_key("STRASSE-\u00c4"), "strasse-\u00e4");
}

}  // namespace
}  // namespace quarnel::bom
