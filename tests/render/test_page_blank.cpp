// Blank pages that complete sheets: odd duplex jobs, open N-up sheets at the end of the job, and
// sheets that must end before the paper or the orientation changes.
#include <memory>
#include <vector>

#include "spine_test_util.h"

using namespace spinetest;

namespace {

constexpr DWORD kGdi = 0x08000000;
constexpr DWORD kChangePaperSize = 0x00008000;  // no fixed paper size by default
constexpr DWORD kLongPaper = 0x00080000;
constexpr DWORD kJobId = 42;

// Draws one page on a context: a banding surface through its band loop, a whole-page surface with
// DrvSendPage. `mark` paints the first band line black, so that a page is told from a blank.
void draw_page_on(SURFOBJ* pso, PDEV* d, bool mark = true) {
  ASSERT_TRUE(DrvStartPage(pso));
  if (d->NoBanding) {
    if (mark) std::memset(d->pBandBufMem, 0x00, d->stripeBytes);
    ASSERT_TRUE(DrvSendPage(pso));
    return;
  }
  POINTL o{};
  ASSERT_TRUE(DrvStartBanding(pso, &o));
  int bands = 0;
  while (o.x != -1 && bands < 100) {
    if (mark && bands == 0) std::memset(d->pBandBufMem, 0x00, d->stripeBytes);
    ASSERT_TRUE(DrvNextBand(pso, &o));
    ++bands;
  }
}

void draw_page(Context& ctx, bool mark = true) {
  draw_page_on(ctx.pso(), ctx.pdev(), mark);
}

std::vector<bool> blanks(const std::vector<SeenPage>& pages) {
  std::vector<bool> out;
  for (const SeenPage& p : pages) out.push_back(p.blank);
  return out;
}

ENVIRONMENT duplex_settings() {
  ENVIRONMENT env = default_settings();
  env.dm.dmDuplex = DMDUP_VERTICAL;
  return env;
}

}  // namespace

class PageBlank : public SpineTest {};

TEST_F(PageBlank, OddDuplexJobGetsABlankBackSide) {
  install_printer({});
  Context ctx(duplex_settings());
  ASSERT_NE(ctx.pso(), nullptr);
  ASSERT_EQ(ctx.pdev()->DuplexEnable, 1u);
  ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"odd"), kJobId));
  for (int i = 0; i < 3; ++i) draw_page(ctx);
  ASSERT_EQ(ctx.pdev()->fMySpool, 1u) << "duplex output goes through the spool files";
  ASSERT_TRUE(DrvEndDoc(ctx.pso(), 0));
  const auto pages = Observed::get().take();
  EXPECT_EQ(blanks(pages), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(pages.back().epPageIndex, 4u);
  EXPECT_EQ(pages.back().DuplexMode, 171u);
}

TEST_F(PageBlank, EvenDuplexJobAndSimplexJobGetNoBlank) {
  install_printer({});
  for (bool duplex : {true, false}) {
    Observed::get().reset();
    Context ctx(duplex ? duplex_settings() : default_settings());
    ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"even"), kJobId));
    for (int i = 0; i < (duplex ? 4 : 3); ++i) draw_page(ctx);
    ASSERT_TRUE(DrvEndDoc(ctx.pso(), 0));
    for (const SeenPage& p : Observed::get().take()) EXPECT_FALSE(p.blank) << "duplex " << duplex;
  }
}

TEST_F(PageBlank, OpenNupSheetIsCompletedAtTheEnd) {
  install_printer({});
  struct Case {
    bool duplex;
    std::size_t pages;
  };
  for (const Case& c : {Case{false, 6}, Case{true, 8}}) {
    Observed::get().reset();
    ENVIRONMENT env = c.duplex ? duplex_settings() : default_settings();
    env.dm.dmPaperSize = 11;  // A5 keeps the colour N-up pages small
    env.pdm.NUP = 2;
    Context ctx(env);
    ASSERT_NE(ctx.pso(), nullptr);
    ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"2-up"), kJobId));
    for (int i = 0; i < 5; ++i) draw_page(ctx);
    ASSERT_TRUE(DrvEndDoc(ctx.pso(), 0));
    const auto pages = Observed::get().take();
    ASSERT_EQ(pages.size(), c.pages) << "5 pages 2-up, duplex " << c.duplex;
    for (std::size_t i = 5; i < pages.size(); ++i) {
      EXPECT_TRUE(pages[i].blank) << i;
      EXPECT_EQ(pages[i].epType, DEV_1BPP) << "blank N-up pages are 1-bit";
      EXPECT_EQ(pages[i].epPageIndex, i + 1);
    }
  }
}

// An N-up sheet keeps the job's orientation and takes a page of the other one into its next cell:
// an orientation change adds no blank cells.
TEST_F(PageBlank, NupOrientationChangeContinuesTheOpenSheet) {
  install_printer({});
  ENVIRONMENT portrait = default_settings();
  portrait.dm.dmPaperSize = 11;
  portrait.pdm.NUP = 2;
  ENVIRONMENT landscape = portrait;
  landscape.dm.dmOrientation = DMORIENT_LANDSCAPE;

  auto first = std::make_unique<Context>(portrait);
  ASSERT_TRUE(DrvStartDoc(first->pso(), const_cast<LPWSTR>(u"turn"), kJobId));
  draw_page(*first);
  // The application changes the settings: a new context takes over the job.
  Context second(landscape, false);
  ASSERT_TRUE(DrvResetPDEV(first->dhpdev(), second.dhpdev()));
  first.reset();
  HSURF hs = DrvEnableSurface(second.dhpdev());
  ASSERT_NE(hs, nullptr);
  SURFOBJ* pso = EngLockSurface(hs);
  ASSERT_TRUE(DrvStartDoc(pso, const_cast<LPWSTR>(u"turn"), kJobId)) << "the job continues";
  draw_page_on(pso, second.pdev());
  ASSERT_TRUE(DrvEndDoc(pso, 0));
  EngUnlockSurface(pso);
  DrvDisableSurface(second.dhpdev());

  const auto pages = Observed::get().take();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(blanks(pages), (std::vector<bool>{false, false}));
  EXPECT_EQ(pages[1].CurrentOri, DMORIENT_LANDSCAPE);
  EXPECT_EQ(pages[1].epPageIndex, 2u);
}

TEST_F(PageBlank, DuplexPaperChangeStartsTheNewPaperOnANewSheet) {
  PrinterSetup printer;
  printer.driver_feature = kGdi | kChangePaperSize;
  install_printer(printer);
  ENVIRONMENT a4 = duplex_settings();
  a4.pdm.FixedPaperSize = 0;
  ENVIRONMENT letter = a4;
  letter.dm.dmPaperSize = DMPAPER_LETTER;

  auto first = std::make_unique<Context>(a4);
  ASSERT_EQ(first->pdev()->FixedPaperSize, 0u);
  ASSERT_TRUE(DrvStartDoc(first->pso(), const_cast<LPWSTR>(u"papers"), kJobId));
  for (int i = 0; i < 3; ++i) draw_page(*first);
  Context second(letter, false);
  ASSERT_TRUE(DrvResetPDEV(first->dhpdev(), second.dhpdev()));
  first.reset();
  HSURF hs = DrvEnableSurface(second.dhpdev());
  ASSERT_NE(hs, nullptr);
  SURFOBJ* pso = EngLockSurface(hs);
  ASSERT_TRUE(DrvStartDoc(pso, const_cast<LPWSTR>(u"papers"), kJobId));
  draw_page_on(pso, second.pdev());
  ASSERT_TRUE(DrvEndDoc(pso, 0));
  EngUnlockSurface(pso);
  DrvDisableSurface(second.dhpdev());

  const auto pages = Observed::get().take();
  ASSERT_EQ(pages.size(), 6u);
  EXPECT_EQ(blanks(pages), (std::vector<bool>{false, false, false, true, false, true}));
  EXPECT_EQ(pages[3].dmPaperSize, DMPAPER_A4) << "the blank back side is made with the A4 settings";
  EXPECT_EQ(pages[4].dmPaperSize, DMPAPER_LETTER);
  // The blank sent at the first band of the Letter page does not end that page's band loop: the
  // Letter page is whole (its mark on the first line, the rest white).
  EXPECT_EQ(pages[4].epPageIndex, 5u);
  EXPECT_EQ(pages[4].fmHeight, pages[4].outYPhys);
}

TEST_F(PageBlank, LongPaperJobStartsWithABlankPage) {
  PrinterSetup printer;
  printer.driver_feature = kGdi | kLongPaper;
  install_printer(printer);
  Context ctx(default_settings());
  ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"long"), kJobId));
  draw_page(ctx);
  draw_page(ctx);
  ASSERT_TRUE(DrvEndDoc(ctx.pso(), 0));
  EXPECT_EQ(blanks(Observed::get().take()), (std::vector<bool>{true, false, false}));
}
