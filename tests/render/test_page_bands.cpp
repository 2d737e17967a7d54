// The band loop and the page hand-off: bands land in the page buffer at their place, a whole-page
// surface is one band, twin colour splits red from black, and each page becomes a page job record.
#include <algorithm>
#include <memory>
#include <vector>

#include "spine_test_util.h"

using namespace spinetest;

namespace {

constexpr DWORD kJobId = 7;

struct Pixel {
  BYTE b, g, r;
};

}  // namespace

class PageBands : public SpineTest {};

// With NoBanding set, the surface is the whole page. The page start sets up a single band as wide
// as bandBufW and as tall as outYPhys, and the engine is not asked to repeat it.
TEST_F(PageBands, WholePageSurfaceIsOneBand) {
  install_printer({});
  Observed::get().reset(true);
  Context ctx(default_settings());
  ASSERT_NE(ctx.pso(), nullptr);
  PDEV* d = ctx.pdev();
  ASSERT_EQ(d->NoBanding, 1u);
  ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"whole"), kJobId));
  ASSERT_TRUE(DrvStartPage(ctx.pso()));
  EXPECT_EQ(d->epNband, 1u) << "the page start set up the only band";
  EXPECT_EQ(d->TotalBand, 1u);
  PERBANDINFO pbi{};
  ASSERT_TRUE(DrvQueryPerBandInfo(ctx.pso(), &pbi));
  EXPECT_FALSE(pbi.bRepeatThisBand);
  EXPECT_EQ(pbi.szlBand.cx, static_cast<LONG>(d->bandBufW));
  EXPECT_EQ(pbi.szlBand.cy, d->curPaper.outYPhys);
  EXPECT_EQ(pbi.ulHorzRes, static_cast<ULONG>(d->curPaper.outXPhys));
  // A black line at row 100 of the band.
  std::memset(d->pBandBufMem + 100 * d->stripeBytes, 0x00, d->stripeBytes);
  ASSERT_TRUE(DrvSendPage(ctx.pso()));
  EXPECT_EQ(d->epNband, 0u) << "the page is complete";
  EXPECT_EQ(d->epPageCount, 1u);
  ASSERT_TRUE(DrvEndDoc(ctx.pso(), 0));

  // Observed is reset before the context is made, so take() returns only this job's page records.
  const auto pages = Observed::get().take();
  ASSERT_EQ(pages.size(), 1u);
  const SeenPage& p = pages[0];
  ASSERT_EQ(p.fmHeight, d->curPaper.outYPhys);
  const auto row = [&](LONG y) { return p.bits.begin() + y * p.fmWidthBytes; };
  EXPECT_TRUE(std::all_of(row(100), row(101), [](BYTE b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(row(99), row(100), [](BYTE b) { return b == 0xFF; }));
}

TEST_F(PageBands, BandsLandAtTheirPlaceInTheGrayPage) {
  install_printer({});
  Observed::get().reset(true);
  ENVIRONMENT env = default_settings();
  env.pdm.QualityMode = 1;  // the colour path: 24-bit bands, several per page
  env.pdm.ScaleOption = 2;
  env.pdm.ScaleRatio = 100;
  Context ctx(env);
  ASSERT_NE(ctx.pso(), nullptr);
  PDEV* d = ctx.pdev();
  // The upper 16 bits of epType hold the device type.
  ASSERT_EQ(d->epType & 0xFFFF0000u, DEV_24BPP_RGB);
  ASSERT_EQ(d->NoBanding, 0u);
  ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"bands"), kJobId));
  ASSERT_TRUE(DrvStartPage(ctx.pso()));
  POINTL o{};
  ASSERT_TRUE(DrvStartBanding(ctx.pso(), &o));
  std::vector<LONG> origins;
  // DrvNextBand sets o.x to -1 after the last band. Each band's origin y is collected along the
  // way.
  while (o.x != -1) {
    origins.push_back(o.y);
    // Band k gets a gray line (value 10 * (k + 1)) at its line 5.
    BYTE* line = d->pBandBufMem + 5 * d->stripeBytes;
    // The value is computed after the push, so band k (counting from 0) gets 10 * (k + 1): band 0
    // gets 10, band 1 gets 20. bandBufW * 3 bytes cover one 24-bit line.
    std::memset(line, static_cast<int>(10 * origins.size()), d->bandBufW * 3);
    ASSERT_TRUE(DrvNextBand(ctx.pso(), &o));
  }
  ASSERT_EQ(origins.size(), d->TotalBand);
  for (std::size_t k = 0; k < origins.size(); ++k) EXPECT_EQ(origins[k], static_cast<LONG>(k * d->bandBufH));
  ASSERT_TRUE(DrvEndDoc(ctx.pso(), 0));

  const auto pages = Observed::get().take();
  ASSERT_EQ(pages.size(), 1u);
  const SeenPage& p = pages[0];
  EXPECT_EQ(p.fmWidth, d->curPaper.XPhys);
  EXPECT_EQ(p.fmHeight, d->curPaper.YPhys);
  // One byte per pixel, so the width in bytes equals the width in pixels.
  EXPECT_EQ(p.fmWidthBytes, p.fmWidth) << "colour pages are handed over as 8-bit gray";
  for (std::size_t k = 0; k < origins.size(); ++k) {
    const std::size_t y = k * d->bandBufH + 5;
    EXPECT_EQ(p.bits[y * static_cast<std::size_t>(p.fmWidthBytes)], 10 * (k + 1)) << "band " << k;
    EXPECT_EQ(p.bits[(y + 1) * static_cast<std::size_t>(p.fmWidthBytes)], 0xFF) << "band " << k;
  }
}

// The band is one line of two 24-bit pixels. In the drawing plane, pixel 0 is red and pixel 1 is
// dark gray. The call sorts them into the main and twin planes, then whitens the drawing plane.
TEST(PageTwinColour, RedGoesToTheTwinPlaneDarkGrayStaysOnTheMainPlane) {
  auto d = std::make_unique<PDEV>();
  d->epType = DEV_24BPP_RGB;
  d->TwinColorEnable = 1;
  d->TwinColorDiff = 20;
  d->bandBufW = 2;
  d->bandBufH = 1;
  d->stripeBytes = 6;
  d->bandBufSz = 6;
  d->TotalBand = 1;
  d->epNband = 1;
  d->LastBandH = 1;
  std::vector<BYTE> main(6, 0xFF), twin(6, 0xFF), draw = {0, 0, 200, 80, 80, 80};  // B, G, R
  d->pBandBufMem = main.data();
  d->pTwinBufMem = twin.data();
  d->pBitBltBufMem = draw.data();
  ASSERT_TRUE(Page_24BitProcessRedColor(d.get()));
  EXPECT_EQ(twin, (std::vector<BYTE>{0, 0, 0, 0xFF, 0xFF, 0xFF})) << "red: only on the twin plane";
  EXPECT_EQ(main, (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 80, 80, 80})) << "dark gray: only on the main plane";
  EXPECT_EQ(draw, std::vector<BYTE>(6, 0xFF)) << "the drawing plane is white again";

  // Redraws the same two pixels with negative set, to check the main plane's treatment of red.
  d->negative = 1;
  draw = {0, 0, 200, 80, 80, 80};
  ASSERT_TRUE(Page_24BitProcessRedColor(d.get()));
  EXPECT_EQ(main[0], 0x00) << "a negative page keeps the red spot black on the main plane";
  // The buffers belong to the local vectors, so the PDEV's pointers to them are cleared before the
  // PDEV is destroyed.
  d->pBandBufMem = d->pTwinBufMem = d->pBitBltBufMem = nullptr;
}

TEST_F(PageBands, TwinColourPageBecomesTwoPagesAndOneMergedBuffer) {
  PrinterSetup printer;
  printer.driver_feature = 0x08000000 | 0x200;
  install_printer(printer);
  ENVIRONMENT env = default_settings();
  env.dm.dmPaperSize = 11;  // A5 keeps the three planes small
  env.pdm.TwinColorEnable = 1;
  env.pdm.QualityMode = 1;
  Context ctx(env);
  ASSERT_NE(ctx.pso(), nullptr);
  PDEV* d = ctx.pdev();
  // Twin colour makes two images out of each page.
  ASSERT_EQ(d->ImageNumOfPage, 2u);
  ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"twin"), kJobId));
  ASSERT_TRUE(DrvStartPage(ctx.pso()));
  POINTL o{};
  // NoBanding decides the path: the band loop, or one DrvSendPage for a whole-page surface.
  if (!d->NoBanding) {
    ASSERT_TRUE(DrvStartBanding(ctx.pso(), &o));
    while (o.x != -1) ASSERT_TRUE(DrvNextBand(ctx.pso(), &o));
  } else {
    ASSERT_TRUE(DrvSendPage(ctx.pso()));
  }
  EXPECT_EQ(d->epPageCount, 2u) << "the second-colour page counts as a page";
  EXPECT_EQ(d->TwinBufIdx, 1u) << "one merged buffer per pair";
  ASSERT_TRUE(DrvEndDoc(ctx.pso(), 0));
  const auto pages = Observed::get().take();
  ASSERT_EQ(pages.size(), 2u);
  // The two records of the pair carry twin indexes 0 and 1. The second one is counted as page 2.
  EXPECT_EQ(pages[0].TwinIndex, 0u);
  EXPECT_EQ(pages[1].TwinIndex, 1u);
  EXPECT_EQ(pages[1].epPageIndex, 2u);
}

TEST_F(PageBands, CustomPaperPagesKeepTheFeedDirectionOfTheirSize) {
  install_printer({});
  ENVIRONMENT env = default_settings();
  // A user size of 2100 by 1480, wider than it is long, which the context turns into feeding 2.
  env.dm.dmPaperSize = DMPAPER_USER;
  env.dm.dmPaperWidth = 2100;
  env.dm.dmPaperLength = 1480;
  Context ctx(env);
  ASSERT_NE(ctx.pso(), nullptr);
  ASSERT_EQ(ctx.pdev()->feeding, 2);
  ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"custom"), kJobId));
  ASSERT_TRUE(DrvStartPage(ctx.pso()));
  ASSERT_TRUE(DrvSendPage(ctx.pso()));
  ASSERT_TRUE(DrvEndDoc(ctx.pso(), 0));
  const auto pages = Observed::get().take();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].feeding, 2) << "the wide custom paper's long edge leads, page after page";
}
