// The fixed paper, tray, media and resolution tables and their lookups.
#include <gtest/gtest.h>

#include <array>

#include "nx/paper-readers.h"
#include "nx/paper-tables.h"

namespace {

// ValidPaperFormat maps a code from any of three families to its keyword-table row, or to -1. In
// the cases, the second and third families sit 256 and 345 above the first: 9, 265 and 354 all
// give row 1, and 285, 541 and 630 all give row 11.
TEST(PaperTables, ValidPaperFormatKnowsAllThreeCodeFamilies) {
  const struct {
    int code;
    int row;
  } cases[] = {{9, 1},    {265, 1},  {354, 1},  {0, -1},   {8, 0},    {1, 10},   {257, 10},
               {346, 10}, {256, 23}, {512, 23}, {601, 23}, {285, 11}, {541, 11}, {630, 11},
               {286, 12}, {631, 12}, {2, -1},   {-1, -1},  {999, -1}, {70, 3},   {415, 3}};
  for (const auto& c : cases) EXPECT_EQ(ValidPaperFormat(c.code), c.row) << c.code;
}

TEST(PaperTables, FixedTableIsBuiltFromTheKeywordTable) {
  // Rows beyond the keyword table end the table with a zero code. Pixel sizes and availability
  // stay at zero here, because filling from a printer list sets them.
  ASSERT_EQ(nx::kFixedPaperTable.size(), 25u);
  for (std::size_t i = 0; i < nx::kPaperKinds.size(); ++i) {
    const PAPERFORMAT& r = nx::kFixedPaperTable[i];
    EXPECT_EQ(+r.code, nx::kPaperKinds[i].code);
    EXPECT_EQ(+r.NameID2, +r.NameID);
    EXPECT_EQ(+r.status, 0);
    EXPECT_EQ(+r.feed_type, 1);
    EXPECT_EQ(+r.XPaperSize, 0);
  }
  EXPECT_EQ(+nx::kFixedPaperTable[24].code, 0);
  EXPECT_EQ(+nx::kFixedPaperTable[1].DoubleCode, 8);       // A4 -> A3
  EXPECT_EQ(+nx::kFixedPaperTable[7].PaperLength, 33020);  // Legal 13
}

TEST(PaperTables, ResolutionTrayAndMediaLookupsFallBack) {
  // LocateResTblInx returns 0 for a disabled or unknown resolution, so 0 also means not found.
  // LocateResCode instead falls back to 600.
  EXPECT_EQ(LocateResTblInx(600), 2);
  EXPECT_EQ(LocateResTblInx(1200), 3);
  EXPECT_EQ(LocateResTblInx(300), 0);  // disabled row: not found
  EXPECT_EQ(LocateResTblInx(0), 0);
  EXPECT_EQ(LocateResCode(1200), 1200);
  EXPECT_EQ(LocateResCode(360), 600);
  EXPECT_EQ(LocateResCode(-3), 600);

  const struct {
    int code;
    int row;
    int tray;
  } trays[] = {{7, 0, 250}, {4, 1, 0}, {14, 2, 1}, {257, 3, 2}, {259, 5, 4}, {15, 0, 250}, {0, 0, 250}};
  // Unknown tray codes such as 15 and 0 fall back to row 0, the same row as code 7.
  for (const auto& c : trays) {
    EXPECT_EQ(LocatePaperTray(c.code), c.row) << c.code;
    EXPECT_EQ(+nx::kTrayKinds[static_cast<std::size_t>(LocatePaperTray(c.code))].tray, c.tray) << c.code;
  }
  const struct {
    int code;
    int row;
    int media;
  } media[] = {{264, 0, 0}, {257, 1, 8}, {262, 3, 2}, {277, 9, 5}, {256, 0, 0}, {-1, 0, 0}};
  // Unknown media codes fall back to row 0.
  for (const auto& c : media) {
    EXPECT_EQ(LocateMediaType(c.code), c.row) << c.code;
    EXPECT_EQ(+nx::kMediaKinds[static_cast<std::size_t>(LocateMediaType(c.code))].media, c.media) << c.code;
  }
}

TEST(PaperTables, PrinterTableLookups) {
  std::array<PAPERFORMAT, PAPER_TABLE_ROWS> table{};
  // The list fills rows for codes 9, 1 and 6, in that order.
  ASSERT_EQ(MISC_FillPaperFromINF(0, u"2|15|142|", table, nx::kFixedPaperTable), 3);
  EXPECT_EQ(Lib_LocatePaperFormatIdx(table, 9), 0);
  EXPECT_EQ(Lib_LocatePaperFormatIdx(table, 1), 1);
  EXPECT_EQ(Lib_LocatePaperFormatIdx(table, 6), 2);
  EXPECT_EQ(Lib_LocatePaperFormatIdx(table, 8), 1);  // not offered: the second row
  EXPECT_EQ(Lib_LocatePaperFormatIdx(table, 0), 1);
  table[0].status = 0;  // no longer available
  // A row with status 0 is passed over, so the lookup falls back to row 1 as for an unoffered
  // paper.
  EXPECT_EQ(Lib_LocatePaperFormatIdx(table, 9), 1);
  // Lres_LocatePaperType returns the row's paper_type, including the feed bit.
  EXPECT_EQ(Lres_LocatePaperType(table, 6), 142);
  EXPECT_EQ(Lres_LocatePaperType(table, 11), 11);  // no row: the code itself
  // Lres_LocatePaperCode maps a list id back to the code of its row, and returns 0 when no row
  // came from that id.
  EXPECT_EQ(Lres_LocatePaperCode(table, 15), 1);
  EXPECT_EQ(Lres_LocatePaperCode(table, 3), 0);
  // Even an empty table gives 1 rather than a failure value.
  EXPECT_EQ(Lib_LocatePaperFormatIdx(std::span<const PAPERFORMAT>(), 9), 1);
}

TEST(PaperTables, FindPaperByName) {
  // Returns the keyword-table row for a name, or -1 when none matches. "letter" shows that ASCII
  // case is ignored, and the longer name with sizes also matches.
  EXPECT_EQ(nx::find_paper_by_name("A4"), 1);
  EXPECT_EQ(nx::find_paper_by_name("letter"), 10);
  EXPECT_EQ(nx::find_paper_by_name("Letter (215 x 279 mm)"), 10);
  EXPECT_EQ(nx::find_paper_by_name("8 x 7 inch"), 16);
  EXPECT_EQ(nx::find_paper_by_name("user define"), 23);
  EXPECT_EQ(nx::find_paper_by_name("A7"), -1);
}

}  // namespace
