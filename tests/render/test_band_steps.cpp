// The page image chain on small pages: placement on the paper, the gray zoom, polarity, the
// enhance step with its rotation and back-side rules, dumps, and allocation failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "nx/alloc.h"
#include "nx/band-bits.h"
#include "nx/band.h"
#include "nx/bitmap-filter.h"
#include "nx/feature.h"
#include "nx/halftone.h"
#include "nx/lib-paper.h"
#include "nx/misc-path.h"
#include "nx/paper-geometry.h"
#include "nx/pdev.h"
#include "nx/settings-record.h"
#include "nx/strings.h"
#include "nx_test_root.h"
#include "spine_test_util.h"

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

// A gray page record (8-bit surface) of width x height filled with `fill`, on the same A4 job.
PageJob page_gray(LONG width, LONG height, BYTE fill) {
  PageJob j = page_1bit(8, 1, 0);
  MemFree(j.fmBits);
  j.epType = DEV_8BPP;
  j.ImageProcType = 1;
  j.fmWidth = j.fmWidthBytes = width;
  j.fmHeight = height;
  j.fmSize = static_cast<SIZE_T>(width) * static_cast<SIZE_T>(height);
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

TEST(BandSteps, PreScaleCutsThePartThatCoversThePaper) {
  LONG w = 0, h = 0;
  a4_size(&w, &h);  // 4768 x 6816
  struct Case {
    const char* name;
    DWORD option;
    WORD scale;
    WORD booklet;
    SHORT ori;
    LONG page_w, page_h;  // drawn page
    LONG cut_w, cut_h;    // after the cut
  } cases[] = {
      {"200 %: half the paper", 2, 2000, 0, DMORIENT_PORTRAIT, w, h, w / 2, h / 2},
      {"fit to page does not cut", 1, 2000, 0, DMORIENT_PORTRAIT, w, h, w, h},
      {"100 % does not cut", 2, 1000, 0, DMORIENT_PORTRAIT, w, h, w, h},
      {"booklet without reduction", 2, 2000, 174, DMORIENT_PORTRAIT, w, h, w, h},
      {"smaller page keeps its size", 2, 2000, 0, DMORIENT_PORTRAIT, 1000, 800, 1000, 800},
      // A landscape page is cut to the turned paper: its right half is not lost.
      {"landscape", 2, 2000, 0, DMORIENT_LANDSCAPE, h, w, h / 2, w / 2},
  };
  for (const Case& c : cases) {
    PageJob j = page_gray(c.page_w, c.page_h, 0x80);
    JobGuard g{j};
    j.ScaleOption = c.option;
    j.imgScale = c.scale;
    j.BookletMode = c.booklet;
    j.CurrentOri = c.ori;
    j.fmBits[static_cast<size_t>(c.cut_w - 1)] = 7;  // last kept pixel of the first line
    Band_PreScalePage(&j);
    EXPECT_EQ(j.fmWidth, c.cut_w) << c.name;
    EXPECT_EQ(j.fmHeight, c.cut_h) << c.name;
    EXPECT_EQ(j.fmWidthBytes, c.cut_w) << c.name;
    EXPECT_EQ(j.fmSize, static_cast<SIZE_T>(c.cut_w) * static_cast<SIZE_T>(c.cut_h)) << c.name;
    EXPECT_EQ(j.fmBits[static_cast<size_t>(c.cut_w - 1)], 7) << c.name;
  }
  // Without memory the page stays as it is.
  PageJob j = page_gray(w, h, 0x80);
  JobGuard g{j};
  j.ScaleOption = 2;
  j.imgScale = 2000;
  {
    nx::AllocFailureScope fail(0);
    Band_PreScalePage(&j);
  }
  EXPECT_EQ(j.fmWidth, w);
}

TEST(BandSteps, ScalePageTargets) {
  struct Case {
    const char* name;
    DWORD option;
    WORD scale;
    DWORD driver_class;
    LONG page_w, page_h, phys_w, phys_h;
    LONG out_w, out_h;
    WORD out_scale;
  } cases[] = {
      {"reduction to multiples of 32", 2, 500, 257, 4000, 6000, 0, 0, 1984, 2976, 496},
      {"enlargement fills the physical page", 2, 2000, 257, 100, 60, 200, 120, 200, 120, 2000},
      {"above 400 % is held at 400 %", 2, 5000, 257, 50, 30, 200, 120, 200, 120, 4000},
      {"100 % leaves the page", 2, 1000, 257, 100, 60, 200, 120, 100, 60, 1000},
      // The fax ratio asks for one line more than the target: the extra line is dropped.
      {"fax fit", 1, 500, 513, 640, 640, 0, 0, 320, 320, 500},
  };
  for (const Case& c : cases) {
    PageJob j = page_gray(c.page_w, c.page_h, 0x40);
    JobGuard g{j};
    j.ScaleOption = c.option;
    j.imgScale = c.scale;
    j.DriverClass = c.driver_class;
    j.XPhys = c.phys_w;
    j.YPhys = c.phys_h;
    ASSERT_TRUE(Band_ScalePage(&j)) << c.name;
    EXPECT_EQ(j.fmWidth, c.out_w) << c.name;
    EXPECT_EQ(j.fmHeight, c.out_h) << c.name;
    EXPECT_EQ(j.fmWidthBytes, c.out_w) << c.name;
    EXPECT_EQ(j.imgScale, c.out_scale) << c.name;
    // A flat page stays flat (the zoom interpolates between equal pixels).
    EXPECT_EQ(j.fmBits[0], 0x40) << c.name;
    EXPECT_EQ(j.fmBits[j.fmSize - 1], 0x40) << c.name;
  }
  PageJob j = page_gray(640, 640, 0x40);
  JobGuard g{j};
  j.ScaleOption = 2;
  j.imgScale = 500;
  const BYTE* before = j.fmBits;
  {
    nx::AllocFailureScope fail(0);
    EXPECT_FALSE(Band_ScalePage(&j));
  }
  EXPECT_EQ(j.fmBits, before) << "a page that cannot be zoomed keeps its drawn size";
  EXPECT_EQ(j.fmWidth, 640);
}

TEST(BandSteps, CropImageCopiesTheCommonTopLeftPart) {
  const BYTE src[3 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<BYTE> dst(4 * 2, 0xEE);
  Band_CropImage(src, 3, 3, dst.data(), 4, 2);
  EXPECT_EQ(dst, (std::vector<BYTE>{1, 2, 4, 5, 7, 8, 0xEE, 0xEE}));
}

// The quality path: where the edge filter finds a dark area next to a light one, the halftoned page
// becomes solid black. The page is larger than one work block, so the block seam is checked against
// the same filter run over the whole page at once.
TEST(BandSteps, BorderProcMatchesTheWholePageFilterAcrossBlocks) {
  constexpr LONG kW = 8000, kH = 812;  // 6.5 MB: two work blocks
  PageJob j = page_gray(kW, kH, 200);
  JobGuard g{j};
  DWORD tw = 0, th = 0;
  BYTE* table = nullptr;
  ASSERT_TRUE(MISC_GetHalftoneTable(0, &tw, &th, &table));
  j.Halftone_tbl = table;
  j.ClusterWidth = tw;
  j.ClusterHeight = th;
  // Dark gray strokes, horizontal ones on both sides of every line near the block seam and a
  // vertical one through it.
  for (LONG y = 790; y < 812; y += 3) std::memset(j.fmBits + static_cast<size_t>(y) * kW + 100, 60, 3000);
  for (LONG y = 0; y < kH; ++y) std::memset(j.fmBits + static_cast<size_t>(y) * kW + 5000, 30, 5);
  std::vector<BYTE> gray(j.fmBits, j.fmBits + j.fmSize);

  ASSERT_TRUE(Band_BorderProc(&j));
  ASSERT_EQ(j.fmWidthBytes, kW / 8);
  ASSERT_EQ(j.fmSize, static_cast<SIZE_T>(kW / 8) * kH);

  std::vector<BYTE> mask = gray;
  ASSERT_TRUE(MISC_QualityFilter(mask.data(), kW, kH));
  std::vector<BYTE> want = gray;
  ASSERT_TRUE(iBitmap_GrayToHalftone(nullptr, want.data(), table, static_cast<int>(tw), static_cast<int>(th),
                                     0, kW, kH));
  size_t solid = 0;
  for (size_t i = 0; i < j.fmSize; ++i) {
    want[i] = static_cast<BYTE>(want[i] & ~mask[i]);
    solid += mask[i] != 0;
    if (j.fmBits[i] != want[i]) {
      ADD_FAILURE() << "line " << i / (kW / 8) << ", byte " << i % (kW / 8);
      break;
    }
  }
  EXPECT_GT(solid, 0u) << "the strokes' edges were found";
  MemFree(table);
}

TEST(BandSteps, PrintOneBandProcQualityPathCropsToTheOutputSize) {
  const BYTE table[16 * 16] = {};
  PageJob j = page_gray(96, 20, 255);
  JobGuard g{j};
  j.ImageProcType = 2;
  j.Halftone_tbl = table;
  j.ClusterWidth = j.ClusterHeight = 16;
  j.outXPhys = 64;
  j.outYPhys = 16;
  j.dmPaperSize = 0;                           // no paper size: placement keeps the page
  std::memset(j.fmBits + 5 * 96 + 10, 0, 20);  // a black line inside the kept part
  ASSERT_TRUE(Band_PrintOneBandProc(&j));
  EXPECT_EQ(j.ContinueProc, 1u);
  EXPECT_EQ(j.fmWidth, 64);
  EXPECT_EQ(j.fmHeight, 16);
  EXPECT_EQ(j.fmWidthBytes, 8);
  EXPECT_TRUE(black_at(j, 10, 5));
  EXPECT_TRUE(black_at(j, 29, 5));
  EXPECT_FALSE(black_at(j, 30, 5));
  EXPECT_FALSE(black_at(j, 10, 4));
}

TEST(BandSteps, FaxCoverPageStaysTheOneBitPageItIs) {
  // The cover page comes from a 1-bit bitmap (rows of 4 bytes) on the fax job's gray surface type.
  // A cover bitmap 4 pixels wide has as many bytes per row as pixels, like a gray page.
  PageJob j = page_1bit(4, 4, 0xFF);
  JobGuard g{j};
  MemFree(j.fmBits);
  j.fmWidthBytes = 4;
  j.fmSize = 16;
  j.fmBits = static_cast<BYTE*>(MemAlloc(j.fmSize));
  // Four black pixels a row; the rows' padding is zero, as in the bitmap file.
  std::memset(j.fmBits, 0x00, j.fmSize);
  j.epType = DEV_8BPP;
  j.DriverFeature = nx::drv_feature::kFAX;
  j.DriverClass = 513;
  j.CoverMode = 1;
  j.ScaleOption = 1;  // fit to page would zoom a gray page
  j.imgScale = 1000;
  j.outXPhys = FAX_PAGE_WIDTH;
  j.outYPhys = FAX_PAGE_LENGTH;
  ASSERT_TRUE(Band_PrintOneBandProc(&j));
  EXPECT_EQ(j.fmWidth, FAX_PAGE_WIDTH) << "placed on the fax page";
  EXPECT_EQ(j.fmHeight, FAX_PAGE_LENGTH);
  // Its bits are the cover page's, not a halftone of them; the padding after its four pixels
  // stays white instead of printing as a black stripe.
  for (LONG y = 0; y < 4; ++y) {
    const BYTE* row = j.fmBits + static_cast<size_t>(y * j.fmWidthBytes);
    EXPECT_EQ(row[0], 0x0F) << "line " << y;
    EXPECT_EQ(row[1], 0xFF) << "line " << y;
    EXPECT_EQ(row[3], 0xFF) << "line " << y;
  }
  EXPECT_EQ(j.fmBits[static_cast<size_t>(4 * j.fmWidthBytes)], 0xFF) << "below the cover bitmap";
}

// A fax page drawn at the printer's resolution comes down to the fax page at 100 % too, each
// direction by its own ratio; kept at its size, only its top-left third would be sent.
TEST(BandSteps, FaxPageComesDownToTheFaxRasterAtFullScale) {
  PageJob j = page_gray(2 * FAX_PAGE_WIDTH, 2 * FAX_PAGE_LENGTH, 0x40);
  JobGuard g{j};
  j.ScaleOption = 2;
  j.imgScale = 1000;
  j.DriverClass = 513;
  j.DriverFeature = nx::drv_feature::kFAX;
  ASSERT_TRUE(Band_ScalePage(&j));
  EXPECT_EQ(j.fmWidth, FAX_PAGE_WIDTH);
  EXPECT_EQ(j.fmHeight, FAX_PAGE_LENGTH);
  EXPECT_EQ(j.fmBits[0], 0x40);
  EXPECT_EQ(j.fmBits[j.fmSize - 1], 0x40);
}

TEST(BandSteps, LongPaperHasNoMarginWhenPlaced) {
  LONG w = 0, h = 0;
  Lres_CalPaperSize(nx::kFixedPaperTable, kA4, 0, 0, 600, 0, 0, &w, &h);
  PageJob j = page_1bit(w, h, 0x5A);  // drawn on the page format without margin
  JobGuard g{j};
  j.DriverFeature = nx::drv_feature::kHeronLongPaper;
  const BYTE* before = j.fmBits;
  ASSERT_TRUE(Band_WholePageAdjust(&j));
  EXPECT_EQ(j.fmBits, before) << "the page already has its paper's size";
  EXPECT_EQ(j.fmWidth, w);
  EXPECT_EQ(j.fmHeight, h);
}

class BandPrinter : public spinetest::SpineTest {};

TEST_F(BandPrinter, MirrorFollowsThePrinterData) {
  spinetest::PrinterSetup setup;
  setup.extra.push_back(nx::spool::dword_value(u"mirror", 1));
  spinetest::install_printer(setup);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinter(spinetest::kPrinter, &printer, nullptr));
  PageJob j = page_1bit(16, 2, 0xFF);
  JobGuard g{j};
  j.hPrinter = printer;
  j.fmBits[0] = 0xFE;  // black (drawing polarity) last pixel of the first byte
  ASSERT_TRUE(Band_EnhanceProc(&j));
  // Printer polarity: 0x01 in the first column becomes 0x80 in the last.
  EXPECT_EQ(j.fmBits[0], 0x00);
  EXPECT_EQ(j.fmBits[1], 0x80);
  ClosePrinter(printer);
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

TEST_F(BandSave, DumpHeaderPaletteAndBottomUpRows) {
  auto read_file = [](const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  auto le32 = [](const std::vector<BYTE>& b, size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                 static_cast<uint32_t>(b[at + 3]) << 24);
  };
  struct Case {
    bool gray;
    uint32_t bits, palette, stride;
  } cases[] = {{false, 1, 2, 4}, {true, 8, 256, 20}};
  for (const Case& c : cases) {
    PageJob j = c.gray ? page_gray(18, 3, 0x11) : page_1bit(18, 3, 0x11);
    JobGuard g{j};
    j.epPageIndex = c.gray ? 9 : 8;
    j.fmBits[0] = 0xAB;  // first byte of the top row
    ASSERT_TRUE(Band_SavePage(&j, "test"));
    std::vector<std::filesystem::path> dumps;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root()))
      if (e.path().filename().string() == "p" + std::to_string(j.epPageIndex) + "-1.bmp")
        dumps.push_back(e.path());
    ASSERT_EQ(dumps.size(), 1u);
    const std::vector<BYTE> b = read_file(dumps[0]);
    const uint32_t offset = 54 + 4 * c.palette;
    ASSERT_EQ(b.size(), offset + 3 * c.stride);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32(b, 2), b.size());
    EXPECT_EQ(le32(b, 10), offset);
    EXPECT_EQ(le32(b, 18), 18u);                 // width
    EXPECT_EQ(le32(b, 22), 3u);                  // height: positive, rows bottom-up
    EXPECT_EQ(b[28], c.bits);                    // bits per pixel
    EXPECT_EQ(le32(b, 38), 600u * 10000 / 254);  // 600 dpi in pixels per metre
    EXPECT_EQ(le32(b, 46), c.palette);
    EXPECT_EQ(le32(b, 54 + 4 * (c.palette - 1)), 0x00FFFFFFu) << "the last palette entry is white";
    EXPECT_EQ(b[offset + 2 * c.stride], 0xAB) << "the top row is the last in the file";
    EXPECT_EQ(b[offset], 0x11);
  }
}

TEST_F(BandSave, FailedDumpFailsTheStep) {
  PageJob j = page_gray(32, 4, 0x80);
  JobGuard g{j};
  j.SaveBmp = 1;
  j.imgScale = 1000;
  // The dump folder is gone: the dump, and with it the page, fails.
  WCHAR folder[MAX_PATH] = {};
  ASSERT_TRUE(MISC_GetPathName(folder, MAX_PATH, MISC_PATH_COMMON_DOCUMENTS));
  std::filesystem::remove_all(nx::to_utf8(folder));
  EXPECT_FALSE(Band_PrintOneBandProc(&j));
  EXPECT_EQ(j.ContinueProc, 0u);
}

}  // namespace
