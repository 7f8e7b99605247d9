// The priced BOM for people and spreadsheets: the summary line, the aligned table with its
// totals, and the CSV written back with the priced columns appended.
#include "bom/render.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bom/pricing.hpp"

namespace quarnel::bom {
namespace {

Json part(const std::string& number, const std::string& price, const std::string& lifecycle = "") {
  return Json{
      {"MouserPartNumber", number},
      {"ManufacturerPartNumber", "M-" + number},
      {"Manufacturer", "Maker"},
      {"Description", "Desc, with comma"},
      {"Availability", "50 In Stock"},
      {"LeadTime", "6 Weeks"},
      {"LifecycleStatus", lifecycle},
      {"SuggestedReplacement", lifecycle.empty() ? "" : "NEW-1"},
      {"PriceBreaks", Json::array({{{"Quantity", 1}, {"Price", price}, {"Currency", "USD"}},
                                   {{"Quantity", 100}, {"Price", "$0.01"}, {"Currency", "USD"}}})}};
}

// The file's lines priced against parts A (in stock) and B (obsolete); C is not found.
struct Priced {
  BomFile file;
  PricedBom bom;
};

Priced priced(const std::string& text, std::uint64_t boards = 1) {
  auto file = read_bom_file(text);
  EXPECT_TRUE(file) << file.error();
  auto request = read_bom_request(bom_action(*file, boards));
  EXPECT_TRUE(request) << request.error();
  const PartAnswers answers = {{"a", {mouser::offer_of(part("A", "$0.10")), {}}},
                               {"b", {mouser::offer_of(part("B", "$2.50", "Obsolete")), {}}},
                               {"c", {}}};
  return {std::move(*file), price_bom(*request, answers, 1)};
}

const std::string sheet =
    "Ref;MPN;Qty;DNP;Note\n"
    "R1-R3;A;3;;\"multi\nline\"\n"
    "U1;B;1;;\n"
    "U2;C;1;;\n"
    "R9;A;1;DNP;x;extra\n";

TEST(Render, SummaryCountsPricedLinesOfAllLines) {
  EXPECT_EQ(summary(priced(sheet, 2).bom), "priced 2 of 4 lines for 2 boards; 1 Mouser calls");
}

TEST(Render, TableAlignsColumnsAndEndsWithTheTotals) {
  const std::string table = table_text(priced(sheet, 2).bom);
  // The note's line break puts U1 on line 4.
  EXPECT_EQ(
      table,
      "Line  Part number  References  Qty  Order  Unit  Extended  Currency  In stock  Notes\n"
      "   2  A            R1-R3         3      6  0.10      0.60  USD             50\n"
      "   4  B            U1            1      2  2.50      5.00  USD             50  "
      "lifecycle: Obsolete; suggested replacement: NEW-1; next break: 100 at 0.01 = 1.00\n"
      "   5  C            U2            1                                             not found\n"
      "   6  A            R9            1                                             "
      "skipped: marked do not populate\n"
      "\n"
      "Total USD 5.60 (2 lines)\n"
      "2 priced, 1 unpriced, 1 skipped; 2 boards; 1 Mouser call\n");
}

TEST(Render, LongCellsAreClippedInTheTable) {
  const std::string refs = "C1,C2,C3,C4,C5,C6,C7,C8,C9,C10,C11";
  const std::string table = table_text(priced("Refs,MPN\n\"" + refs + "\",A\n").bom);
  EXPECT_NE(table.find("C1,C2,C3,C4,C5,C6,C7,C8\u2026"), std::string::npos) << table;
  EXPECT_EQ(table.find(refs), std::string::npos);
}

TEST(Render, CsvKeepsEveryCellAndAppendsThePricedColumns) {
  const auto result = priced(sheet, 2);
  const auto csv = csv_text(result.file, result.bom);
  ASSERT_TRUE(csv) << csv.error();
  // Read back as any spreadsheet would: the same delimiter, every input cell unchanged.
  const auto again = read_sheet(*csv);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->delimiter, ';');
  ASSERT_EQ(again->rows.size(), 5U);
  const std::size_t width = 6;  // the widest input row
  auto header = std::vector<std::string>{"Ref", "MPN", "Qty", "DNP", "Note", ""};
  header.insert(header.end(), priced_columns().begin(), priced_columns().end());
  EXPECT_EQ(again->rows[0].cells, header);
  EXPECT_EQ(again->rows[1].cells.at(4), "multi\nline");
  EXPECT_EQ(again->rows[4].cells.at(5), "extra");
  const auto column = [&](const std::string& name) {
    const auto found = std::find(header.begin(), header.end(), name);
    return static_cast<std::size_t>(found - header.begin());
  };
  EXPECT_EQ(again->rows[1].cells.at(column("Order Qty")), "6");
  EXPECT_EQ(again->rows[1].cells.at(column("Unit Price")), "0.10");
  EXPECT_EQ(again->rows[1].cells.at(column("Extended Price")), "0.60");
  EXPECT_EQ(again->rows[1].cells.at(column("Stock OK")), "yes");
  EXPECT_EQ(again->rows[1].cells.at(column("Matched Description")), "Desc, with comma");
  EXPECT_EQ(again->rows[2].cells.at(column("Suggested Replacement")), "NEW-1");
  EXPECT_EQ(again->rows[3].cells.at(column("Error")), "not found");
  EXPECT_EQ(again->rows[4].cells.at(column("Warnings")), "skipped: marked do not populate");
  for (const auto& row : again->rows) {
    EXPECT_EQ(row.cells.size(), width + priced_columns().size());
  }
  // Written back, the file still reads as the same BOM: the new columns are not mistaken for
  // its own.
  const auto reread = read_bom_file(*csv);
  ASSERT_TRUE(reread) << reread.error();
  EXPECT_EQ(reread->lines, result.file.lines);
}

TEST(Render, CsvRefusesARecordOfAnotherFile) {
  auto result = priced(sheet);
  result.bom.lines.pop_back();
  EXPECT_EQ(csv_text(result.file, result.bom).error(),
            "the priced BOM has 3 lines but the file has 4");
}

}  // namespace
}  // namespace quarnel::bom
