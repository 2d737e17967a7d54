// Page geometry in device pixels at 600 and 1200 dpi.
#include <gtest/gtest.h>

#include <array>

#include "nx/feature.h"
#include "nx/paper-geometry.h"
#include "nx/paper-readers.h"

namespace {

using PaperTable = std::array<PAPERFORMAT, PAPER_TABLE_ROWS>;

struct GeometryCase {
  const char* what;
  int code;
  LONG width, length;  // 0.1 mm, custom paper only
  int dpi;
  LONG margin;  // 0.1 mm
  LONG xPaper, yPaper, xPhy, yPhy, xOffset, yOffset;
};

// Worked by hand: paper = ceil(size[0.01 mm] x dpi x 100 / 25400) / 10; printable = paper - 2 x
// ceil(dpi x margin x 100 / 25400), rounded to 32 (nearest from +17 with a margin, down without).
const GeometryCase kCases[] = {
    {"A4 600", 9, 0, 0, 600, 43, 4960, 7015, 4768, 6816, 96, 99},
    {"A4 600 no margin", 9, 0, 0, 600, 0, 4960, 7015, 4960, 7015, 0, 0},
    {"A4 1200", 9, 0, 0, 1200, 43, 9921, 14031, 9504, 13632, 208, 199},
    {"Letter 600", 1, 0, 0, 600, 43, 5100, 6600, 4896, 6400, 102, 100},
    {"Letter 1200", 1, 0, 0, 1200, 43, 10200, 13200, 9792, 12800, 204, 200},
    {"A5 600", 11, 0, 0, 600, 43, 3496, 4960, 3296, 4768, 100, 96},
    {"A5 1200", 11, 0, 0, 1200, 43, 6992, 9921, 6592, 9504, 200, 208},
    {"custom letter 600 no margin", 256, 2159, 2794, 600, 0, 5100, 6600, 5088, 6600, 6, 0},
    {"custom letter 1200 no margin", 256, 2159, 2794, 1200, 0, 10200, 13200, 10176, 13200, 12, 0},
    {"custom 100x200 mm 600", 256, 1000, 2000, 600, 43, 2362, 4724, 2144, 4512, 109, 106},
    {"custom 100x200 mm 1200", 0, 1000, 2000, 1200, 43, 4724, 9448, 4320, 9056, 202, 196},
    {"A4 at a disabled resolution: 300 dpi row", 9, 0, 0, 300, 0, 2480, 3507, 2464, 3507, 8, 0},
};

TEST(PaperGeometry, PaperFormatAtBothResolutionsAndFeedDirections) {
  // "2|15|3|" feeds A4, Letter and A5 normally; "130|143|131|" feeds the same papers turned.
  for (const char16_t* list : {u"2|15|3|", u"130|143|131|"}) {
    PaperTable table{};
    ASSERT_EQ(MISC_FillPaperFromINF(0, list, table, nx::kFixedPaperTable), 3);
    for (const GeometryCase& c : kCases) {
      PAPERFORMAT out{};
      ASSERT_EQ(Lres_CalPaperFormat(table, c.code, c.width, c.length, c.dpi, c.margin, &out), TRUE);
      EXPECT_EQ(+out.XPaperSize, c.xPaper) << c.what;
      EXPECT_EQ(+out.YPaperSize, c.yPaper) << c.what;
      EXPECT_EQ(+out.XPhys, c.xPhy) << c.what;
      EXPECT_EQ(+out.YPhys, c.yPhy) << c.what;
      EXPECT_EQ(+out.outXPhys, c.xPhy) << c.what;
      EXPECT_EQ(+out.outYPhys, c.yPhy) << c.what;
      EXPECT_EQ(+out.XPrintingOffset, c.xOffset) << c.what;
      EXPECT_EQ(+out.YPrintingOffset, c.yOffset) << c.what;

      // The printable size alone agrees. Every enabled resolution has equal x and y dpi, so a
      // paper fed turned (x and y resolution exchanged) gives the same pixels.
      LONG x = 0, y = 0;
      ASSERT_EQ(Lres_CalPaperSize(table, c.code, c.width, c.length, c.dpi, 0, c.margin, &x, &y), TRUE);
      EXPECT_EQ(x, c.xPhy) << c.what;
      EXPECT_EQ(y, c.yPhy) << c.what;
    }
  }
}

TEST(PaperGeometry, MarginsAndFax) {
  EXPECT_EQ(Lres_GetPageMargin(600, 43), 102);
  EXPECT_EQ(Lres_GetPageMargin(1200, 43), 204);
  EXPECT_EQ(Lres_GetPageMargin(600, 0), 0);
  PaperTable table{};
  ASSERT_EQ(MISC_FillPaperFromINF(0, u"2|", table, nx::kFixedPaperTable), 1);
  LONG x = 0, y = 0;
  ASSERT_EQ(Lres_CalPaperSize(table, 9, 0, 0, 600, nx::drv_feature::kFAX, 43, &x, &y), TRUE);
  EXPECT_EQ(x, 1728);
  EXPECT_EQ(y, 2208);
  EXPECT_EQ(Lres_CalPaperSize(table, 9, 0, 0, 600, 0, 43, nullptr, &y), FALSE);
  EXPECT_EQ(Lres_CalPaperFormat(table, 9, 0, 0, 600, 43, nullptr), FALSE);
}

TEST(PaperGeometry, CustomPaperKeepsTheOtherMembersOfTheRecord) {
  PAPERFORMAT out{};
  out.status = 1;
  out.attrib = 512;
  out.NameID = 2022;
  ASSERT_EQ(Lres_CalPaperFormat({}, 256, 1000, 2000, 600, 43, &out), TRUE);
  EXPECT_EQ(+out.code, 256);
  EXPECT_EQ(+out.PaperWidth, 10000);
  EXPECT_EQ(+out.PaperLength, 20000);
  EXPECT_EQ(+out.paper_type, 96);
  EXPECT_EQ(+out.status, 1);
  EXPECT_EQ(+out.attrib, 512u);
  EXPECT_EQ(+out.NameID, 2022);
}

TEST(PaperGeometry, PaperMissingFromThePrinterList) {
  // Not on the printer: the second row of its list (Letter here).
  PaperTable table{};
  ASSERT_EQ(MISC_FillPaperFromINF(0, u"2|15|", table, nx::kFixedPaperTable), 2);
  PAPERFORMAT out{};
  ASSERT_EQ(Lres_CalPaperFormat(table, 11, 0, 0, 600, 43, &out), TRUE);
  EXPECT_EQ(+out.code, 1);
  EXPECT_EQ(+out.XPaperSize, 5100);

  // A list too short to have a second row, or none at all: the fixed table's row for the paper
  // (A4 for an unknown code) instead of a page of no pixels.
  const struct {
    const char16_t* list;
    int code;
    LONG xPaper;
  } cases[] = {{u"2|", 11, 3496}, {u"", 1, 5100}, {u"", 999, 4960}, {u"2|", 9, 4960}};
  for (const auto& c : cases) {
    PaperTable t{};
    MISC_FillPaperFromINF(0, c.list, t, nx::kFixedPaperTable);
    PAPERFORMAT o{};
    ASSERT_EQ(Lres_CalPaperFormat(t, c.code, 0, 0, 600, 43, &o), TRUE);
    EXPECT_EQ(+o.XPaperSize, c.xPaper) << c.code;
    LONG x = 0, y = 0;
    ASSERT_EQ(Lres_CalPaperSize(t, c.code, 0, 0, 600, 0, 43, &x, &y), TRUE);
    EXPECT_EQ(x, +o.XPhys) << c.code;
    EXPECT_GT(y, 0) << c.code;
  }
}

TEST(PaperGeometry, NonsenseSizesDoNotOverflow) {
  PAPERFORMAT out{};
  ASSERT_EQ(Lres_CalPaperFormat({}, 256, 2147483647, -2147483647, 1200, 2147483647, &out), TRUE);
  LONG x = 0, y = 0;
  ASSERT_EQ(Lres_CalPaperSize({}, 256, -32768, 32767, 1200, 0, -2147483647, &x, &y), TRUE);
}

}  // namespace
