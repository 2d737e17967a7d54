// The page image chain on small pages: placement on the paper, the gray zoom, polarity, the
// enhance step with its rotation and back-side rules, dumps, and allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "nx/alloc.h"
#include "nx/band-bits.h"
#include "nx/band.h"
#include "nx/feature.h"
#include "nx/lib-paper.h"
#include "nx/paper-geometry.h"
#include "nx/pdev.h"
#include "nx/settings-record.h"
#include "nx_test_root.h"

namespace {

constexpr SHORT kA4 = 9;

// A 1-bit page record of width x height filled with `fill` on an A4 job at 600 dpi.
PageJob page_1bit(LONG width, LONG height, BYTE fill) {
  PageJob j;
  std::copy(nx::kFixedPaperTable.begin(), nx::kFixedPaperTable.end(), j.PaperFormat.begin());
  j.dmPaperSize = kA4;
  j.resolutionID = 600;
  j.PrintQuality = 600;
  j.PageMargin = 43;
  j.CurrentOri = DMORIENT_PORTRAIT;
  j.feeding = 1;
  j.NUP = 1;
  j.DuplexMode = DUPLEX_UNSPECIFIED;
  j.epType = DEV_1BPP;
  j.epPageIndex = 1;
  j.fmWidth = width;
  j.fmHeight = height;
  j.fmWidthBytes = (width + 7) / 8;
  j.fmSize = static_cast<SIZE_T>(j.fmWidthBytes) * static_cast<SIZE_T>(height);
  j.fmBits = static_cast<BYTE*>(MemAlloc(j.fmSize));
  std::memset(j.fmBits, fill, j.fmSize);
  return j;
}

struct JobGuard {
  PageJob& j;
  ~JobGuard() { Band_FreePageResource(&j); }
};

void a4_size(LONG* w, LONG* h) {
  Lres_CalPaperSize(nx::kFixedPaperTable, kA4, 0, 0, 600, 0, 43, w, h);
}

bool black_at(const PageJob& j, LONG x, LONG y) {  // drawing polarity: clear = black
  return ((j.fmBits[static_cast<size_t>(y * j.fmWidthBytes + x / 8)] >> (7 - x % 8)) & 1) == 0;
}

TEST(BandSteps, WholePageAdjustPassesAPageOfPaperSize) {
  LONG w = 0, h = 0;
  a4_size(&w, &h);
  PageJob j = page_1bit(w, h, 0x5A);
  JobGuard g{j};
  const BYTE* before = j.fmBits;
  ASSERT_TRUE(Band_WholePageAdjust(&j));
  EXPECT_EQ(j.fmBits, before);  // "pass past": the very same bitmap
  EXPECT_EQ(j.fmWidth, w);
}

TEST(BandSteps, WholePageAdjustCentresOnThePaper) {
  LONG w = 0, h = 0;
  a4_size(&w, &h);
  for (const WORD centre : {WORD{0}, WORD{1}}) {
    PageJob j = page_1bit(w - 160, h - 216, 0x00);  // an all-black page
    JobGuard g{j};
    j.CenterImage = centre;
    ASSERT_TRUE(Band_WholePageAdjust(&j));
    ASSERT_EQ(j.fmWidth, w);
    ASSERT_EQ(j.fmHeight, h);
    const LONG x0 = centre ? 80 : 0, y0 = centre ? 108 : 0;
    EXPECT_TRUE(black_at(j, x0, y0)) << "centre " << centre;
    EXPECT_TRUE(black_at(j, x0 + w - 161, y0 + h - 217));
    if (centre) {
      EXPECT_FALSE(black_at(j, x0 - 1, y0));
      EXPECT_FALSE(black_at(j, x0, y0 - 1));
    }
    EXPECT_FALSE(black_at(j, x0 + w - 160, y0 + h - 216)) << "white around the page";
  }
}

TEST(BandSteps, WholePageAdjustLandscapeExchangesThePaper) {
  LONG w = 0, h = 0;
  a4_size(&w, &h);
  PageJob j = page_1bit(h, w, 0x00);
  JobGuard g{j};
  j.CurrentOri = DMORIENT_LANDSCAPE;
  const BYTE* before = j.fmBits;
  ASSERT_TRUE(Band_WholePageAdjust(&j));
  EXPECT_EQ(j.fmBits, before);
}

TEST(BandSteps, ScalePageToMultiplesOf32) {
  PageJob j = page_1bit(8, 8, 0);
  JobGuard g{j};
  MemFree(j.fmBits);
  j.epType = DEV_24BPP_RGB;
  j.fmWidth = j.fmWidthBytes = 4000;
  j.fmHeight = 6000;
  j.fmSize = 4000u * 6000u;
  j.fmBits = static_cast<BYTE*>(MemAlloc(j.fmSize));
  std::memset(j.fmBits, 0x80, j.fmSize);
  j.imgScale = 500;
  j.ScaleOption = 2;
  ASSERT_TRUE(Band_ScalePage(&j));
  EXPECT_EQ(j.fmWidth, 1984);
  EXPECT_EQ(j.fmHeight, 2976);
  EXPECT_EQ(j.fmWidthBytes, 1984);
  EXPECT_EQ(j.imgScale, 496);
  EXPECT_EQ(j.fmBits[0], 0x80);
  EXPECT_EQ(j.fmBits[j.fmSize - 1], 0x80);  // the last line was scaled, not left white
}

TEST(BandSteps, PrintOneBandProcCropsAndPlacesAOneUpPage) {
  LONG w = 0, h = 0;
  a4_size(&w, &h);
  PageJob j = page_1bit(w + 64, h + 10, 0xFF);
  JobGuard g{j};
  j.outXPhys = w;
  j.outYPhys = h;
  j.fmBits[0] = 0x7F;  // one black pixel at the top-left corner
  ASSERT_TRUE(Band_PrintOneBandProc(&j));
  EXPECT_EQ(j.ContinueProc, 1u);
  EXPECT_EQ(j.fmWidth, w);
  EXPECT_EQ(j.fmHeight, h);
  EXPECT_TRUE(black_at(j, 0, 0));
}

TEST(BandSteps, PrintOneBandProcHalftonesGrayPages) {
  const BYTE table[16 * 16] = {};  // all thresholds 0: every gray but 0 sets its bit
  PageJob j = page_1bit(8, 8, 0);
  JobGuard g{j};
  MemFree(j.fmBits);
  j.epType = DEV_8BPP;
  j.ImageProcType = 1;
  j.Halftone_tbl = table;
  j.ClusterWidth = j.ClusterHeight = 16;
  j.fmWidth = j.fmWidthBytes = 32;
  j.fmHeight = 4;
  j.fmSize = 128;
  j.fmBits = static_cast<BYTE*>(MemAlloc(j.fmSize));
  std::memset(j.fmBits, 200, j.fmSize);
  j.fmBits[0] = 0;  // one black pixel
  j.outXPhys = 32;
  j.outYPhys = 4;
  j.dmPaperSize = 0;  // custom paper without a size: placement keeps the page as it is
  ASSERT_TRUE(Band_PrintOneBandProc(&j));
  EXPECT_EQ(j.fmWidthBytes, 4);
  EXPECT_EQ(j.fmBits[0], 0x7F);
  EXPECT_EQ(j.fmBits[1], 0xFF);

  // Without a threshold table the gray page is not sent as noise.
  PageJob k = page_1bit(8, 8, 0);
  JobGuard gk{k};
  MemFree(k.fmBits);
  k.epType = DEV_8BPP;
  k.ImageProcType = 1;
  k.fmWidth = k.fmWidthBytes = 32;
  k.fmHeight = 4;
  k.fmSize = 128;
  k.fmBits = static_cast<BYTE*>(MemAlloc(k.fmSize));
  EXPECT_FALSE(Band_PrintOneBandProc(&k));
  EXPECT_EQ(k.ContinueProc, 0u);
}

TEST(BandSteps, NegativeKeepsTheDrawingPolarity) {
  for (const DWORD negative : {DWORD{0}, DWORD{1}}) {
    PageJob j = page_1bit(16, 2, 0xF0);
    JobGuard g{j};
    j.negative = negative;
    ASSERT_TRUE(Band_EnhanceProc(&j));
    EXPECT_EQ(j.fmBits[0], negative ? 0xF0 : 0x0F) << "negative " << negative;
    EXPECT_EQ(j.BlackDots, 16u);  // half of the 32 pixels are set either way
  }
}

TEST(BandSteps, EnhanceRotatesLandscapePagesAndTurns180) {
  // A landscape page on a short-edge-fed paper is turned clockwise; Rotate180 then turns it over.
  PageJob j = page_1bit(24, 8, 0xFF);
  JobGuard g{j};
  j.CurrentOri = DMORIENT_LANDSCAPE;
  j.fmBits[0] = 0x7F;  // black (drawing polarity) top-left pixel
  ASSERT_TRUE(Band_EnhanceProc(&j));
  ASSERT_EQ(j.fmWidth, 8);
  ASSERT_EQ(j.fmHeight, 24);
  // Printer polarity now: set = black. Top-left of the landscape page ends top-right.
  EXPECT_EQ(j.fmBits[0], 0x01);
  EXPECT_EQ(j.BlackDots, 1u);

  PageJob t = page_1bit(24, 8, 0xFF);
  JobGuard gt{t};
  t.CurrentOri = DMORIENT_LANDSCAPE;
  t.Rotate180 = 1;
  t.fmBits[0] = 0x7F;
  ASSERT_TRUE(Band_EnhanceProc(&t));
  EXPECT_EQ(t.fmBits[t.fmSize - 1], 0x80);  // bottom-left
}

TEST(BandSteps, BackSideTurnRules) {
  using nx::drv_feature::kQuillChip;
  using nx::printer_feature::kIMPR;
  struct Case {
    const char* name;
    DWORD feature;
    WORD duplex;
    WORD printer;
    SHORT ori;  // portrait: not rotated on short-edge feed; landscape: rotated
    DWORD page;
    DWORD nup;
    WORD twin;
    bool turned;
  } cases[] = {
      {"long edge, back side, not rotated", kQuillChip, 171, 0, 1, 2, 1, 0, true},
      {"long edge, front side", kQuillChip, 171, 0, 1, 1, 1, 0, false},
      {"long edge, rotated", kQuillChip, 171, 0, 2, 2, 1, 0, false},
      {"short edge, back side, rotated", kQuillChip, 172, 0, 2, 2, 1, 0, true},
      {"short edge, not rotated", kQuillChip, 172, 0, 1, 2, 1, 0, false},
      {"without the controller bit", 0, 171, 0, 1, 2, 1, 0, false},
      {"duplex off", kQuillChip, 1, 0, 1, 2, 1, 0, false},
      {"printer turns itself", kQuillChip, 171, kIMPR, 1, 2, 1, 0, false},
      {"twin colour", kQuillChip, 171, 0, 1, 2, 1, 1, false},
      // 2-up portrait pages are turned to the feed; the sheet index is page index / NUP.
      {"2-up, page 3 is on sheet 1 (a front)", kQuillChip, 172, 0, 1, 3, 2, 0, false},
      {"2-up, page 4 is on sheet 2 (a back)", kQuillChip, 172, 0, 1, 4, 2, 0, true},
  };
  for (const Case& c : cases) {
    PageJob j = page_1bit(16, 2, 0xFF);
    JobGuard g{j};
    j.DriverFeature = c.feature;
    j.DuplexMode = c.duplex;
    j.PrinterFeature = c.printer;
    j.CurrentOri = c.ori;
    j.epPageIndex = c.page;
    j.NUP = c.nup;
    j.TwinColorEnable = c.twin;
    j.fmBits[0] = 0x7F;  // black top-left pixel
    ASSERT_TRUE(Band_EnhanceProc(&j)) << c.name;
    // Where the marked pixel is after polarity (and rotation): find it.
    LONG fx = -1, fy = -1;
    for (LONG y = 0; y < j.fmHeight; ++y)
      for (LONG x = 0; x < j.fmWidth; ++x)
        if ((j.fmBits[static_cast<size_t>(y * j.fmWidthBytes + x / 8)] >> (7 - x % 8)) & 1) fx = x, fy = y;
    const bool rotated = Lib_IsNeedRotate(1, c.ori, c.nup) != 0;
    // Without a turn: top-left (not rotated) or top-right (rotated clockwise).
    const LONG ex = rotated ? j.fmWidth - 1 : 0, ey = 0;
    const bool at_start = fx == ex && fy == ey;
    const bool at_turned = fx == j.fmWidth - 1 - ex && fy == j.fmHeight - 1 - ey;
    EXPECT_TRUE(c.turned ? at_turned : at_start) << c.name << ": pixel at " << fx << "," << fy;
  }
}

TEST(BandSteps, TwinPagesGoToTheirPlane) {
  std::vector<BYTE> pair(2 * 2 * 2, 0);
  TwinBuf t;
  t.hBuf = pair.data();
  t.LineBytes = 2;
  t.Height = 2;
  for (DWORD index : {DWORD{0}, DWORD{1}}) {
    PageJob j = page_1bit(16, 2, index == 0 ? 0xFE : 0xFD);
    JobGuard g{j};
    j.TwinColorEnable = 1;
    j.TwinIndex = index;
    j.pTwinBuf = &t;
    ASSERT_TRUE(Band_EnhanceProc(&j));
  }
  EXPECT_EQ(pair, (std::vector<BYTE>{0x01, 0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02}));
  t.hBuf = nullptr;  // owned by the vector
}

TEST(BandSteps, RotateAllocationFailureKeepsThePage) {
  PageJob j = page_1bit(13, 37, 0xAA);
  JobGuard g{j};
  const BYTE* before = j.fmBits;
  {
    nx::AllocFailureScope fail(0);
    EXPECT_FALSE(Band_RotatePage(&j, 1));
  }
  EXPECT_EQ(j.fmBits, before);
  EXPECT_EQ(j.fmWidth, 13);
  ASSERT_TRUE(Band_RotatePage(&j, 0));
  EXPECT_EQ(j.fmWidth, 37);
  EXPECT_EQ(j.fmHeight, 13);
  EXPECT_EQ(j.fmWidthBytes, 5);
  EXPECT_EQ(j.fmSize, 13u * 5u);
}

class BandSave : public nxtest::RootTest {};

TEST_F(BandSave, DumpsAreBmpFilesInTheTemporaryFolder) {
  PageJob j = page_1bit(20, 3, 0xFF);
  JobGuard g{j};
  j.epPageIndex = 7;
  ASSERT_TRUE(Band_SavePage(&j, "test"));
  ASSERT_TRUE(Band_SavePage(&j, "test"));  // a second dump of the same page gets its own file
  std::vector<std::filesystem::path> dumps;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root()))
    if (e.path().filename().string().rfind("p7-", 0) == 0) dumps.push_back(e.path());
  ASSERT_EQ(dumps.size(), 2u);
  // 1 bit, 20 x 3: 62 bytes of headers and palette, 3 lines of 4 bytes.
  EXPECT_EQ(std::filesystem::file_size(dumps[0]), 62u + 12u);
}

}  // namespace
