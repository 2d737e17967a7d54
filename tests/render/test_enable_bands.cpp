// Band geometry: the band height chosen from the 16 MiB budget, the bands of a page, the band
// coordinates reported to the engine, and the page format adjusted to scale and orientation.
#include <memory>
#include <vector>

#include "spine_test_util.h"

namespace {

// Builds a context with only the fields the band code reads: no scaling (imgScale 1000, the value
// that leaves sizes unchanged), portrait, and output size equal to physical size. The unique_ptr
// owns and frees it.
std::unique_ptr<PDEV> bare_context(DWORD epType, LONG width, LONG height) {
  auto d = std::make_unique<PDEV>();
  d->epType = epType;
  d->orientation = DMORIENT_PORTRAIT;
  d->imgScale = 1000;
  d->curPaper.XPhys = d->curPaper.outXPhys = width;
  d->curPaper.YPhys = d->curPaper.outYPhys = height;
  return d;
}

// One reported band: y is the origin the engine got, h is BandSizeH read right after that report.
struct Band {
  LONG y;
  DWORD h;
};

// The bands of one page as the engine sees them: origin and height of each, until (-1, -1).
std::vector<Band> bands_of(PDEV* d) {
  std::vector<Band> out;
  // Page_Initializ resets the band state for a new page and must run before the first
  // Page_UpdateBandCoord.
  Page_Initializ(d);
  POINTL o{};
  Page_UpdateBandCoord(d, &o);
  // The end of the page is marked by x = -1. The 1000-band cap stops the loop from running forever
  // if that marker never comes.
  while (o.x != -1 && out.size() < 1000) {
    out.push_back({o.y, d->BandSizeH});
    Page_UpdateBandCoord(d, &o);
  }
  EXPECT_EQ(o.y, -1);
  EXPECT_EQ(d->epNband, 0u) << "the band counter is 0 again when the page is complete";
  return out;
}

}  // namespace

TEST(EnableBands, BandHeightTable) {
  struct Case {
    DWORD lines, stripe, height;
    bool no_banding;
    const char* what;
  };
  const Case cases[] = {
      {7016, 620, 7016, true, "1-bit A4: 16777216 / 620 = 27060 >= 7016 lines, one band"},
      {6816, 14304, 1136, false, "24-bit: B = 1172; 6816 / 1172 = 5 does not divide, 6 does"},
      {2000, 11184, 2000, true, "B = 1500; 2000 / 1500 = 1 divides: the whole page, no banding"},
      {7919, 16777, 1000, false, "no divisor of a prime height: budget bands and a short last one"},
  };
  // no_banding starts false on each pass, so a case expecting true only passes if band_height_for
  // sets it.
  for (const Case& c : cases) {
    bool no_banding = false;
    EXPECT_EQ(nx::band_height_for(c.lines, c.stripe, &no_banding), c.height) << c.what;
    EXPECT_EQ(no_banding, c.no_banding) << c.what;
  }
}

TEST(EnableBands, CalBandSzInfoSizesTheBandPlanes) {
  auto mono = bare_context(DEV_1BPP, 4960, 7016);
  Enable_CalBandSzInfo(mono.get());
  // For 1-bit, a stripe is width / 8 bytes: 4960 / 8 = 620. The 24-bit case below uses 4768 × 3 =
  // 14304.
  EXPECT_EQ(mono->bandBufW, 4960u);
  EXPECT_EQ(mono->stripeBytes, 620u);
  EXPECT_EQ(mono->bandBufH, 7016u);
  EXPECT_EQ(mono->NoBanding, 1u);
  EXPECT_EQ(mono->bandBufSz, 620u * 7016u);
  // The JBIG buffer holds a quarter of the band height: 7016 / 4 = 1754 lines.
  EXPECT_EQ(mono->hInJBIGBuf, 7016u / 4);
  // Enable_CalBandSzInfo ORs the orientation bits from orientation into epType.
  EXPECT_EQ(mono->epType, DEV_1BPP | DEV_ORI_PORTRAIT);

  auto rgb = bare_context(DEV_24BPP_RGB, 4768, 6816);
  Enable_CalBandSzInfo(rgb.get());
  EXPECT_EQ(rgb->stripeBytes, 14304u);
  EXPECT_EQ(rgb->bandBufH, 1136u);
  EXPECT_EQ(rgb->NoBanding, 0u);
  EXPECT_EQ(rgb->bandBufSz, 14304u * 1136u * 2u) << "colour bands get room for the scale factor";

  // Recomputing after a change to landscape replaces the orientation bits.
  rgb->orientation = DMORIENT_LANDSCAPE;
  Enable_CalBandSzInfo(rgb.get());
  EXPECT_EQ(rgb->epType, DEV_24BPP_RGB | DEV_ORI_LANDSCAPE);
}

// When the band height does not divide the page, the last band is short. With 7017 lines, four
// bands of 1754 end at 7016, leaving a fifth band of 1 line.
TEST(EnableBands, BandsOfAPage) {
  struct Case {
    DWORD lines, band_h;
    std::vector<Band> expected;
  };
  const Case cases[] = {
      {7016, 1754, {{0, 1754}, {1754, 1754}, {3508, 1754}, {5262, 1754}}},
      {7017, 1754, {{0, 1754}, {1754, 1754}, {3508, 1754}, {5262, 1754}, {7016, 1}}},
      {7016, 7016, {{0, 7016}}},
  };
  for (const Case& c : cases) {
    auto d = bare_context(DEV_1BPP, 4960, static_cast<LONG>(c.lines));
    // The band buffer size is preset here, so these cases do not depend on Enable_CalBandSzInfo.
    d->bandBufW = 4960;
    d->bandBufH = c.band_h;
    const std::vector<Band> got = bands_of(d.get());
    ASSERT_EQ(got.size(), c.expected.size()) << c.lines << " lines";
    EXPECT_EQ(d->TotalBand, c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].y, c.expected[i].y) << "band " << i;
      EXPECT_EQ(got[i].h, c.expected[i].h) << "band " << i;
    }
  }
}

TEST(EnableBands, EnlargedOneBitPageBandsCoverTheOutputHeight) {
  // A 1-bit page scaled above 100 % without the quality path: the output page is taller than the
  // physical one. The bands reported add up to the output height, the lines the page buffer takes.
  auto d = bare_context(DEV_1BPP, 4768, 6816);
  // Only the output height grows; YPhys stays 6816. Bands of 3000 reach 9000 after three, and the
  // fourth is the 1000 lines left.
  d->curPaper.outYPhys = 10000;
  d->bandBufW = 4768;
  d->bandBufH = 3000;
  const std::vector<Band> got = bands_of(d.get());
  ASSERT_EQ(got.size(), 4u);
  DWORD sum = 0;
  for (const Band& b : got) sum += b.h;
  EXPECT_EQ(sum, 10000u);
  EXPECT_EQ(got.back().y, 9000);
  EXPECT_EQ(got.back().h, 1000u);
}

TEST(EnableBands, ResetPaperFormatScalesAlignsAndTurns) {
  auto d = bare_context(DEV_1BPP, 4770, 6830);
  d->curPaper.XPaperSize = 4960;
  d->curPaper.YPaperSize = 7016;
  d->curPaper.XPrintingOffset = 100;
  d->curPaper.YPrintingOffset = 100;
  d->imgScale = 500;
  Enable_ResetPaperFormat(d.get());
  EXPECT_EQ(d->curPaper.outXPhys, 2368) << "4770 * 0.5 = 2385, down to a multiple of 32";
  // 6830 × 0.5 = 3415, rounded down to 106 × 32 = 3392. The physical sizes are aligned to 32 as
  // well: 4770 becomes 4768 and 6830 becomes 6816.
  EXPECT_EQ(d->curPaper.outYPhys, 3392);
  EXPECT_EQ(d->curPaper.XPhys, 4768);
  EXPECT_EQ(d->curPaper.YPhys, 6816);
  EXPECT_EQ(d->curPaper.XPaperSize, 2480) << "1-bit pages scale the paper and offsets too";
  EXPECT_EQ(d->curPaper.XPrintingOffset, 50);

  auto l = bare_context(DEV_24BPP_RGB, 4768, 6816);
  l->curPaper.XPaperSize = 4960;
  l->curPaper.YPaperSize = 7016;
  l->orientation = DMORIENT_LANDSCAPE;
  // In landscape, X and Y are swapped for the physical, output and paper sizes. At scale 1000
  // nothing is scaled, so outXPhys equals the swapped XPhys.
  Enable_ResetPaperFormat(l.get());
  EXPECT_EQ(l->curPaper.XPhys, 6816);
  EXPECT_EQ(l->curPaper.YPhys, 4768);
  EXPECT_EQ(l->curPaper.outXPhys, 6816);
  EXPECT_EQ(l->curPaper.XPaperSize, 7016);
}
