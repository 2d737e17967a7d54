// The printer-model lists that narrow the fixed tables, and the "%4d|" list format itself.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "nx/bar-list.h"
#include "nx/feature.h"
#include "nx/paper-readers.h"

namespace {

using PaperTable = std::array<PAPERFORMAT, PAPER_TABLE_ROWS>;

// Collects codes up to the first row whose code is 0, which marks the end of the filled rows.
std::vector<int> codes_of(const PaperTable& t) {
  std::vector<int> codes;
  for (const PAPERFORMAT& r : t) {
    if (r.code == 0) break;
    codes.push_back(r.code);
  }
  return codes;
}

TEST(PaperReaders, BarListReadsNumbersFollowedBySeparators) {
  const struct {
    std::u16string list;
    std::vector<LONG> values;
    int stopped;
  } cases[] = {
      {u"   2|  13|", {2, 13}, -1},
      {u"2|15|142", {2, 15}, -1},  // no separator after the last number: ignored
      {u"", {}, -1},
      {u"7", {}, -1},
      {u"-5|+6|", {-5, 6}, -1},
      {u"2||15|", {2}, 1},  // a blank piece stops the list
      {u"2|x|15|", {2}, 1},
      {u"2|99999999999|15|", {2}, 1},
      {u"2147483647|-2147483648|", {2147483647, -2147483647 - 1}, -1},
  };
  for (const auto& c : cases) {
    int stopped = 0;
    // stopped starts at 0, so a case expecting -1 proves the function writes it.
    EXPECT_EQ(nx::parse_bar_list(c.list, &stopped), c.values);
    EXPECT_EQ(stopped, c.stopped);
  }
  const std::vector<LONG> v{2, 13, 1000, -7};
  // Each number is right-aligned in four characters before its separator; 1000 fills the width
  // exactly.
  EXPECT_EQ(nx::format_bar_list(v), u"   2|  13|1000|  -7|");
  EXPECT_EQ(nx::parse_bar_list(nx::format_bar_list(v)), v);
}

TEST(PaperReaders, PaperListBuildsThePrinterTable) {
  const struct {
    const char16_t* list;
    DWORD feature;
    std::vector<int> codes;
  } cases[] = {
      {u"2|15|142|", 0, {9, 1, 6}},
      {u"2|15|142", 0, {9, 1}},
      {u"99|2|", 0, {9}},  // an unknown id is skipped
      {u"32|31|", 0, {285, 286}},
      {u"32|31|", nx::drv_feature::kXL, {541, 542}},
      {u"32|31|", nx::drv_feature::kPS, {630, 631}},
      {u"32|31|", nx::drv_feature::kXL | nx::drv_feature::kPS, {541, 542}},  // XL wins
      {u"2|x|15|", 0, {9}},  // damaged list: what came before the damage
      {u"", 0, {}},
      {nullptr, 0, {}},
  };
  for (const auto& c : cases) {
    PaperTable t;
    // Prefilling with 0x5A makes the function prove it zeroes every row past the last one it
    // fills, which the loop below checks by code and status.
    std::memset(static_cast<void*>(t.data()), 0x5A, sizeof t);  // stale content from an earlier list
    const int n = MISC_FillPaperFromINF(c.feature, c.list, t, nx::kFixedPaperTable);
    EXPECT_EQ(n, static_cast<int>(c.codes.size()));
    EXPECT_EQ(codes_of(t), c.codes);
    for (std::size_t i = c.codes.size(); i < t.size(); ++i) {
      EXPECT_EQ(+t[i].code, 0);
      EXPECT_EQ(+t[i].status, 0);
    }
  }
}

TEST(PaperReaders, PaperEntryTakesIdAttributesAndFeed) {
  PaperTable t;
  // The list ids map through the fixed table: 2 and its variants give code 9, and 142 gives code
  // 6.
  ASSERT_EQ(MISC_FillPaperFromINF(0, u"2|130|142|770|", t, nx::kFixedPaperTable), 4);
  // 2: A4 fed normally.
  EXPECT_EQ(+t[0].code, 9);
  // paper_type keeps the list id with its feed bit (130 below) but without its attribute bits (770
  // gives 2).
  EXPECT_EQ(+t[0].paper_type, 2);
  // feed_type is 1 for normal feed and 2 for a turned feed.
  EXPECT_EQ(+t[0].feed_type, 1);
  EXPECT_EQ(+t[0].status, 1);
  EXPECT_EQ(+t[0].PaperWidth, 21000);
  // 130 = 2 | 0x80: A4 fed turned.
  EXPECT_EQ(+t[1].code, 9);
  EXPECT_EQ(+t[1].paper_type, 130);
  EXPECT_EQ(+t[1].feed_type, 2);
  // 142: Statement, whose identifier already carries the feed bit.
  EXPECT_EQ(+t[2].code, 6);
  EXPECT_EQ(+t[2].feed_type, 2);
  // 770 = 0x302: A4 with attributes 0x300.
  EXPECT_EQ(+t[3].code, 9);
  // The bits above the low byte of the id become the row's attributes.
  EXPECT_EQ(+t[3].attrib, 0x300u);
  EXPECT_EQ(+t[3].paper_type, 2);
}

TEST(PaperReaders, AtMost24PapersAreStored) {
  std::u16string list = u"99|";  // unknown: costs no place
  for (int i = 0; i < 30; ++i) list += u"2|";
  PaperTable t;
  // After the unknown id come 30 copies of 2, but only 24 are stored: row 24 stays at code 0 as
  // the end marker.
  EXPECT_EQ(MISC_FillPaperFromINF(0, list.c_str(), t, nx::kFixedPaperTable), 24);
  EXPECT_EQ(+t[23].code, 9);
  EXPECT_EQ(+t[24].code, 0);
  // A smaller table than the printer's: its own capacity holds.
  std::array<PAPERFORMAT, 3> small{};
  // The same rule on a 3-row table: 2 rows filled and the last kept as the marker. An empty span
  // stores nothing.
  EXPECT_EQ(MISC_FillPaperFromINF(0, list.c_str(), small, nx::kFixedPaperTable), 2);
  EXPECT_EQ(+small[2].code, 0);
  EXPECT_EQ(MISC_FillPaperFromINF(0, list.c_str(), std::span<PAPERFORMAT>(), nx::kFixedPaperTable), 0);
}

TEST(PaperReaders, TrayListBuildsTheTrayTable) {
  const struct {
    const char16_t* list;
    DWORD feature;
    std::vector<int> codes;
  } cases[] = {
      {u"0|1|2|", 0, {4, 14, 257}},
      {u"0|1|2|", nx::drv_feature::kXL, {258, 260, 261}},
      {u"0|1|2|", nx::drv_feature::kPS, {259, 256, 257}},
      {u"250|3|4|", 0, {7, 258, 259}},
      {u"250|3|4|", nx::drv_feature::kXL, {257, 263, 264}},
      {u"250|3|4|", nx::drv_feature::kPS, {265, 260, 261}},
      {u"1", 0, {}},  // no separator at all: empty
      {u"9|1|", 0, {14}},
  };
  // The code each tray id maps to depends on the feature bits, and unknown ids such as 9 are
  // skipped without taking a row.
  for (const auto& c : cases) {
    std::array<TRAYINFO, TRAY_TABLE_ROWS> t;
    std::memset(static_cast<void*>(t.data()), 0x5A, sizeof t);
    EXPECT_EQ(FillTrayFromINF(c.feature, c.list, t, nx::kFixedTrayTable), static_cast<int>(c.codes.size()));
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      EXPECT_EQ(+t[i].code, c.codes[i]) << i;
      EXPECT_EQ(+t[i].status, 1);
    }
    // The row after the last filled one must have code 0.
    EXPECT_EQ(+t[c.codes.size()].code, 0);
  }
  std::array<TRAYINFO, TRAY_TABLE_ROWS> t;
  ASSERT_EQ(FillTrayFromINF(0, u"513|", t, nx::kFixedTrayTable), 1);  // 0x201: main tray, attributes 0x200
  // The low byte gives the tray number, and the rest becomes the attributes.
  EXPECT_EQ(+t[0].tray, 1);
  EXPECT_EQ(+t[0].attrib, 0x200u);
}

TEST(PaperReaders, MediaListBuildsTheMediaTable) {
  std::array<MEDIAINFO, MEDIA_TABLE_ROWS> t;
  // Id 77 is unknown and skipped, so five pieces give four rows. 1025 is 0x401, giving media 1
  // with attributes 0x400.
  ASSERT_EQ(FillMediatypeFromINF(u"8|0|5|77|1025|", t), 4);
  const int codes[] = {257, 264, 277, 259};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(+t[static_cast<std::size_t>(i)].code, codes[i]) << i;
  EXPECT_EQ(+t[3].attrib, 0x400u);
  EXPECT_EQ(+t[3].media, 1);
  EXPECT_EQ(+t[4].code, 0);
}

}  // namespace
