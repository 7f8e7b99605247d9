// The BOM reader on small real-shaped files: each becomes the body lines of the bom action
// (the contract every client keeps), or a whole-file error naming the problem.
#include "bom/bom_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace quarnel::bom {
namespace {

std::string fixture(const std::string& name) {
  return testing::read_file(std::string(QUARNEL_FIXTURES_DIR) + "/bom/" + name);
}

struct Case {
  std::string name;
  std::string text;
  std::string lines;  // the body's lines as compact JSON
};

// Names the case in test listings instead of its bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class BomReader : public ::testing::TestWithParam<Case> {};

TEST_P(BomReader, EveryRowBecomesItsLineEntry) {
  const auto file = read_bom_file(GetParam().text);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(json::compact(file->lines), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BomReader,
    ::testing::Values(
        // KiCad's export: every field quoted, "Manufacturer_Part_Number", an empty Mouser
        // number on some lines, "DNP" in the DNP column.
        Case{
            "kicad", fixture("bom-kicad.csv"),
            R"([{"line":2,"part_number":"81-GRM188R71H104KA3D","quantity":4,"references":"C1,C2,C5,C7"},)"
            R"({"line":3,"part_number":"CL21A106KAYNNNE","quantity":1,"references":"C3"},)"
            R"({"line":4,"part_number":"603-RC0603FR-0710KL","quantity":2,"references":"R1,R2"},)"
            R"({"dnp":true,"line":5,"part_number":"RC0603JR-070RL","quantity":1,"references":"R3"},)"
            R"({"line":6,"part_number":"511-STM32F103RBT6","quantity":1,"references":"U1"},)"
            R"({"line":7,"part_number":"AMS1117-3.3","quantity":1,"references":"U2"},)"
            R"({"line":8,"part_number":"640-USB4085-GF-A","quantity":1,"references":"J1"}])"},
        // A KiCost-style sheet: manf#, mouser#, references with a range and no quantity.
        Case{"kicost",
             "Refs,Value,Footprint,Desc,manf#,mouser#,Qty\n"
             "C1 C2,100nF,C0603,Cap,GRM188R71H104KA93D,,\n"
             "R1-R4,10k,R0603,Res,RC0603FR-0710KL,603-RC0603FR-0710KL,\n",
             R"([{"line":2,"part_number":"GRM188R71H104KA93D","references":"C1 C2"},)"
             R"({"line":3,"part_number":"603-RC0603FR-0710KL","references":"R1-R4"}])"},
        Case{"tsv", "Designator\tMPN\tQuantity\nU1, U2\tSTM32F103RBT6\t2\n",
             R"([{"line":2,"part_number":"STM32F103RBT6","quantity":2,"references":"U1, U2"}])"},
        // Semicolons, with decimal commas in other cells.
        Case{"semicolons", "Reference;Value;MPN;Qty\nR1;1,5k;RC0603FR-071K5L;1\n",
             R"([{"line":2,"part_number":"RC0603FR-071K5L","quantity":1,"references":"R1"}])"},
        // A byte-order mark and CR LF line ends.
        Case{"bom mark", "\xef\xbb\xbfMPN,Qty\r\nLM358,3\r\n",
             R"([{"line":2,"part_number":"LM358","quantity":3,"references":""}])"},
        // Quoted cells with delimiters, quotes and a line break: the next row's line counts
        // every physical line before it.
        Case{"quoted newlines",
             "Ref,MPN,Qty,Note\n\"R1,\nR2\",RC0603,2,\"say \"\"hi\"\"\"\nC1,GRM,1,x\n",
             R"([{"line":2,"part_number":"RC0603","quantity":2,"references":"R1,\nR2"},)"
             R"({"line":4,"part_number":"GRM","quantity":1,"references":"C1"}])"},
        // Blank lines, rows of empty cells and a lone CR line end are not lines.
        Case{"blank rows", "\nMPN,Qty\n\n,,\n  ,\t\nLM358,1\rNE555,2",
             R"([{"line":6,"part_number":"LM358","quantity":1,"references":""},)"
             R"({"line":7,"part_number":"NE555","quantity":2,"references":""}])"},
        Case{"dnp values",
             "MPN,Qty,Do_Not_Populate\nA,1,DNP\nB,1,0\nC,1,no\nD,1,x\nE,1,FALSE\nF,1,\n",
             R"([{"dnp":true,"line":2,"part_number":"A","quantity":1,"references":""},)"
             R"({"line":3,"part_number":"B","quantity":1,"references":""},)"
             R"({"line":4,"part_number":"C","quantity":1,"references":""},)"
             R"({"dnp":true,"line":5,"part_number":"D","quantity":1,"references":""},)"
             R"({"line":6,"part_number":"E","quantity":1,"references":""},)"
             R"({"line":7,"part_number":"F","quantity":1,"references":""}])"},
        Case{
            "bad quantities", "MPN,Qty\nA,abc\nB,0\nC,-1\nD,2.5\nE, 7 \nF,4294967296\n",
            R"([{"error":"quantity 'abc' is not a positive whole number","line":2,"part_number":"A","references":""},)"
            R"({"error":"quantity '0' is not a positive whole number","line":3,"part_number":"B","references":""},)"
            R"({"error":"quantity '-1' is not a positive whole number","line":4,"part_number":"C","references":""},)"
            R"({"error":"quantity '2.5' is not a positive whole number","line":5,"part_number":"D","references":""},)"
            R"({"line":6,"part_number":"E","quantity":7,"references":""},)"
            R"({"error":"quantity '4294967296' is not a positive whole number","line":7,"part_number":"F","references":""}])"},
        // The Mouser number wins; the MPN stands in for a blank one; a short row has neither.
        Case{"which number",
             " mouser_part_number ,Manufacturer Part Number,QTY_PER_BOARD\n595-X,X,1\n , Y "
             ",1\n,,1\nZ\n",
             R"([{"line":2,"part_number":"595-X","quantity":1,"references":""},)"
             R"({"line":3,"part_number":"Y","quantity":1,"references":""},)"
             R"({"line":4,"part_number":"","quantity":1,"references":""},)"
             R"({"line":5,"part_number":"Z","references":""}])"},
        // A name earlier in the list wins over a column further left.
        Case{"column priority", "Part Number,MPN,Quantity,Qty\nINTERNAL-7,LM358,9,2\n",
             R"([{"line":2,"part_number":"LM358","quantity":2,"references":""}])"}),
    [](const auto& param_info) {
      std::string name = param_info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(BomReader, WholeFileProblemsFailWithAClearError) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "the BOM file is empty"},
      {"\r\n\n", "the BOM file is empty"},
      {"Value,Footprint\n10k,R0603\n",
       "line 1: the header names no part number column; it needs one of Mouser Part Number, "
       "Mouser PN, Mouser#, MPN, Manufacturer Part Number, Mfr Part Number, Part Number or "
       "manf#"},
      {"MPN,Qty\n", "the BOM file has a header but no lines"},
      {"MPN,Qty\nA,1\n\"LM358,1\nB,2\n", "line 3: a quoted cell is never closed"},
      {"\xff\xfeM\0P\0N\0", "the file is UTF-16 text; save the BOM as UTF-8 CSV"},
  };
  for (const auto& [text, error] : cases) {
    const auto file = read_bom_file(text);
    ASSERT_FALSE(file) << text;
    EXPECT_EQ(file.error(), error);
  }
}

TEST(BomReader, TheDelimiterIsTheOneTheHeaderUsesMost) {
  EXPECT_EQ(sniff_delimiter("a,b,c"), ',');
  EXPECT_EQ(sniff_delimiter("a\tb\tc,d"), '\t');
  EXPECT_EQ(sniff_delimiter("a;b;c,d"), ';');
  EXPECT_EQ(sniff_delimiter("\"a;b;c\",d"), ',');  // inside quotes it does not count
  EXPECT_EQ(sniff_delimiter("mpn\nx;y;z"), ',');   // only the header line counts
  EXPECT_EQ(sniff_delimiter("a;b,c\td"), ',');     // a tie goes to the comma
}

TEST(BomReader, CellsWrittenOutReadBackUnchanged) {
  const std::vector<std::string> cells = {"plain", "with,comma", "say \"hi\"", "two\nlines",
                                          "",      " padded ",   "semi;colon", "tab\there"};
  for (const char delimiter : {',', ';', '\t'}) {
    const std::string text =
        write_sheet_row({"h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8"}, delimiter) +
        write_sheet_row(cells, delimiter);
    const auto sheet = read_sheet(text);
    ASSERT_TRUE(sheet) << sheet.error();
    EXPECT_EQ(sheet->delimiter, delimiter);
    ASSERT_EQ(sheet->rows.size(), 2U);
    EXPECT_EQ(sheet->rows[1].cells, cells);
    EXPECT_EQ(sheet->rows[1].line, 2U);
  }
}

}  // namespace
}  // namespace quarnel::bom
