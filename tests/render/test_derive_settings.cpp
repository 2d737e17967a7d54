// The job values a context derives from the settings, the printer data and the capability lists:
// copies and collation, duplex modes, booklet and N-up forcing, the worker budget, scale ratios
// with their margins, the rotation rule and the paper lookups.
#include <memory>

#include "nx/lib-paper.h"
#include "spine_test_util.h"

using namespace spinetest;

namespace {

// Feature bits for the installed printer's driver_feature word. The booklet cases always set both
// booklet bits together. kLongPaper is also passed as the last argument of the resize-scale
// calculation, where it drops the vertical margin.
constexpr DWORD kGdi = 0x08000000;
constexpr DWORD kLongPaper = 0x00080000;
constexpr DWORD kBookletBits = 0x00000400 | 0x00000800;
constexpr DWORD kFax = 0x40000000;

// The PDEV values the copies test compares, copied out before the printer is deleted. The cases
// list them in this field order: copies, spooling, collation, reverse, security level.
struct Derived {
  DWORD cCopies, fMySpool, epPageCollate, epPageReverse, SecLevel;
};

// Installs the printer, builds a context with false as its second argument, copies the five values
// and deletes the printer so the next case installs it afresh. With no PDEV, the failure is
// recorded and a zeroed Derived is returned, so the comparisons fail instead of dereferencing
// null.
Derived derive(const PrinterSetup& printer, const ENVIRONMENT& env) {
  install_printer(printer);
  Context ctx(env, false);
  EXPECT_NE(ctx.pdev(), nullptr);
  if (ctx.pdev() == nullptr) return {};
  const PDEV* d = ctx.pdev();
  Derived out{d->cCopies, d->fMySpool, d->epPageCollate, d->epPageReverse, d->SecLevel};
  EXPECT_TRUE(nx::spool::delete_printer(kPrinter));
  return out;
}

}  // namespace

class DeriveSettings : public SpineTest {};

TEST_F(DeriveSettings, CopiesAndCollation) {
  struct Case {
    const char* what;
    DWORD feature;
    std::vector<LONG> caps;
    SHORT dmCopies, dmCollate, secure;
    Derived expected;
  };
  // For example, 5 uncollated copies give cCopies 1 and fMySpool 0. Collated copies keep cCopies 5
  // with spooling. The QTY capability (3) or secure mode 2 brings copies back to 1.
  const Case cases[] = {
      {"5 copies without collation: the application repeats the pages", kGdi, {}, 5, 0, 0, {1, 0, 0, 0, 0}},
      {"5 collated copies go through the spool files", kGdi, {}, 5, 1, 0, {5, 1, 1, 0, 0}},
      {"the printer makes the copies itself (QTY)", kGdi, {3}, 5, 1, 0, {1, 1, 1, 0, 0}},
      {"long paper always collates", kGdi | kLongPaper, {}, 5, 0, 0, {5, 1, 1, 0, 0}},
      {"secure print: one copy", kGdi, {2}, 5, 1, 2, {1, 0, 1, 0, 2}},
      {"fax: one copy", kGdi | kFax, {}, 5, 1, 0, {1, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrinterSetup printer;
    printer.driver_feature = c.feature;
    printer.features = c.caps;
    ENVIRONMENT env = default_settings();
    env.dm.dmCopies = c.dmCopies;
    // The private copy and collate values are pinned to 1 and 0, so only the dm values vary
    // between cases.
    env.pdm.Copies = 1;
    env.dm.dmCollate = c.dmCollate;
    env.pdm.Collate = 0;
    if (c.secure) {
      env.pdm.SecuryEnable = 1;
      env.pdm.SecuryMode = c.secure;
    }
    const Derived got = derive(printer, env);
    EXPECT_EQ(got.cCopies, c.expected.cCopies);
    EXPECT_EQ(got.fMySpool, c.expected.fMySpool);
    EXPECT_EQ(got.epPageCollate, c.expected.epPageCollate);
    EXPECT_EQ(got.SecLevel, c.expected.SecLevel);
  }
}

// The QTY printer's context still has fMySpool 1 right after enable. Only DrvStartPage clears it,
// so the calls run in document order: StartDoc, StartPage, SendPage, EndDoc.
TEST_F(DeriveSettings, QtyPrinterStopsSpoolingFromTheFirstPageStart) {
  PrinterSetup printer;
  printer.features = {3};
  install_printer(printer);
  ENVIRONMENT env = default_settings();
  env.dm.dmCopies = 5;
  env.dm.dmCollate = 1;
  Context ctx(env);
  ASSERT_NE(ctx.pso(), nullptr);
  EXPECT_EQ(ctx.pdev()->fMySpool, 1u);
  ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"qty"), 7));
  ASSERT_TRUE(DrvStartPage(ctx.pso()));
  EXPECT_EQ(ctx.pdev()->fMySpool, 0u) << "nothing asks for spooling once the printer makes the copies";
  EXPECT_TRUE(DrvSendPage(ctx.pso()));
  EXPECT_TRUE(DrvEndDoc(ctx.pso(), 0));
}

TEST_F(DeriveSettings, DuplexModes) {
  struct Case {
    const char* what;
    SHORT dmDuplex, DuplexEx;
    DWORD paper_attrib;
    WORD enable, mode, booklet;
  };
  // Papers 2 and 16 carry the case's attribute. Attribute 0x100 admits the duplex modes and 0
  // drops duplex entirely. 0x200 with DuplexEx 170 gives manual duplex. A booklet asked for with
  // short-edge binding ends as plain short-edge duplex (172) with no booklet.
  const Case cases[] = {
      {"simplex", DMDUP_SIMPLEX, 0, 0x100, 0, 0, 0},
      {"long edge", DMDUP_VERTICAL, 0, 0x100, 1, 171, 0},
      {"short edge", DMDUP_HORIZONTAL, 0, 0x100, 1, 172, 0},
      {"paper without duplex", DMDUP_VERTICAL, 0, 0, 0, 0, 0},
      {"manual duplex on a paper that allows it", DMDUP_VERTICAL, 170, 0x200, 1, 170, 0},
      {"booklet", DMDUP_VERTICAL, 173, 0x100, 1, 173, 173},
      {"booklet without reduction", DMDUP_VERTICAL, 174, 0x100, 1, 174, 174},
      {"booklet needs long-edge binding", DMDUP_HORIZONTAL, 173, 0x100, 1, 172, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrinterSetup printer;
    printer.driver_feature = kGdi | kBookletBits;
    printer.papers = {paper_entry(2, c.paper_attrib), paper_entry(16, c.paper_attrib)};
    install_printer(printer);
    ENVIRONMENT env = default_settings();
    env.dm.dmDuplex = c.dmDuplex;
    env.pdm.DuplexEx = c.DuplexEx;
    {
      Context ctx(env, false);
      ASSERT_NE(ctx.pdev(), nullptr);
      const PDEV* d = ctx.pdev();
      EXPECT_EQ(d->DuplexEnable, c.enable);
      EXPECT_EQ(d->DuplexMode, c.mode);
      EXPECT_EQ(d->BookletMode, c.booklet);
      EXPECT_EQ(d->Accessory, 1u) << "at enable time no duplex mode is known yet";
    }
    // The context's block has closed by here, so the PDEV is gone before its printer is deleted.
    ASSERT_TRUE(nx::spool::delete_printer(kPrinter));
  }
}

// A booklet overrides the N-up and order settings. Requested 4-up becomes 2-up, with no border,
// layout style 1, collation on and reverse off. Pages are fit to A4 on the 24-bit path with
// ImageProcType 2, and the quick two-page flag is cleared.
TEST_F(DeriveSettings, BookletForcesItsLayout) {
  PrinterSetup printer;
  printer.driver_feature = kGdi | kBookletBits;
  install_printer(printer);
  ENVIRONMENT env = default_settings();
  env.dm.dmDuplex = DMDUP_VERTICAL;
  env.pdm.DuplexEx = 173;
  env.pdm.NUP = 4;
  env.pdm.NUPBorder = 1;
  env.pdm.NUPLayoutStyle = 3;
  env.pdm.ReverseOrder = 1;
  env.dm.dmCollate = 0;
  Context ctx(env, false);
  const PDEV* d = ctx.pdev();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->BookletMode, 173u);
  EXPECT_EQ(d->NUP, 2u);
  EXPECT_EQ(d->NUPBorder, 0u);
  EXPECT_EQ(d->NUPLayoutStyle, 1u);
  EXPECT_EQ(d->epPageCollate, 1u);
  EXPECT_EQ(d->epPageReverse, 0u);
  EXPECT_EQ(d->FitToPage, 1u);
  EXPECT_EQ(d->ScaleOption, 1u);
  EXPECT_EQ(d->ScaleToPage, static_cast<DWORD>(DMPAPER_A4));
  EXPECT_EQ(d->epType & 0xFFFF0000u, DEV_24BPP_RGB);
  EXPECT_EQ(d->ImageProcType, 2u);
  EXPECT_EQ(d->flags & PDEV_QUICK2PAGE_ONECOPY, 0u) << "booklet output is imposed at the end";
}

// Without reduction on Legal, which has no double-size paper, scaling is switched off (ScaleOption
// 0) and the target paper stays Legal (5).
TEST_F(DeriveSettings, BookletWithoutReductionOnAPaperWithoutDoubleSize) {
  PrinterSetup printer;
  printer.driver_feature = kGdi | kBookletBits;
  install_printer(printer);
  ENVIRONMENT env = default_settings();
  env.dm.dmPaperSize = 5;  // Legal names no double-size paper
  env.dm.dmDuplex = DMDUP_VERTICAL;
  env.pdm.DuplexEx = 174;
  Context ctx(env, false);
  const PDEV* d = ctx.pdev();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->BookletMode, 174u);
  EXPECT_EQ(d->ScaleOption, 0u);
  EXPECT_EQ(d->ScaleToPage, 5u);
}

TEST_F(DeriveSettings, NupForcesTheColourFitPath) {
  install_printer({});
  ENVIRONMENT env = default_settings();
  env.pdm.NUP = 4;
  Context ctx(env, false);
  const PDEV* d = ctx.pdev();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->NUP, 4u);
  EXPECT_EQ(d->epType & 0xFFFF0000u, DEV_24BPP_RGB);
  EXPECT_EQ(d->ImageProcType, 2u);
  EXPECT_EQ(d->FitToPage, 1u);
  EXPECT_EQ(d->ScaleOption, 1u);
  EXPECT_EQ(d->ScaleToPage, static_cast<DWORD>(d->WorkPaperSize));
  // 489 matches the 4-up A4-onto-A4 value of the resize-scale calculation.
  EXPECT_EQ(d->imgScale, 489u) << "4 A4 pages on A4 with the N-up margins";
}

TEST_F(DeriveSettings, CustomPaperFeedDirection) {
  struct Case {
    SHORT w, l, feeding;
  };
  // A custom paper wider than it is long (2100 x 1480) gets feeding 2. Taller or square papers get
  // feeding 1. Each case still carries WorkPaperAttrib 512.
  for (const Case& c : {Case{2100, 1480, 2}, Case{1480, 2100, 1}, Case{1500, 1500, 1}}) {
    install_printer({});
    ENVIRONMENT env = default_settings();
    env.dm.dmPaperSize = DMPAPER_USER;
    env.dm.dmPaperWidth = c.w;
    env.dm.dmPaperLength = c.l;
    {
      Context ctx(env, false);
      ASSERT_NE(ctx.pdev(), nullptr);
      EXPECT_EQ(ctx.pdev()->WorkPaperAttrib, 512u);
      EXPECT_EQ(ctx.pdev()->feeding, c.feeding) << c.w << " x " << c.l;
    }
    ASSERT_TRUE(nx::spool::delete_printer(kPrinter));
  }
}

TEST(DeriveBudget, WorkerThreadsFromFreeMemory) {
  struct Case {
    DWORD mb;
    bool res1200, one_bit, enabled;
    DWORD max;
  };
  // thread_budget returns whether workers are enabled and writes a maximum either way. 200 MB is
  // off, though max is still 30, while 210 MB enables one worker. At 1024 MB the maximum is 30 for
  // 1-bit pages, 7 for 1-bit at 1200 dpi, 8 for other pages and 2 for those at 1200 dpi.
  const Case cases[] = {
      {200, false, true, false, 30}, {210, false, true, true, 1},   {1024, false, true, true, 30},
      {1024, true, true, true, 7},   {1024, false, false, true, 8}, {1024, true, false, true, 2},
      {260, false, false, true, 1},
  };
  for (const Case& c : cases) {
    DWORD max = 0;
    EXPECT_EQ(nx::thread_budget(c.mb, c.res1200, c.one_bit, &max), c.enabled) << c.mb << " MB";
    EXPECT_EQ(max, c.max) << c.mb << " MB, 1200 dpi " << c.res1200 << ", 1-bit " << c.one_bit;
  }
}

TEST(DeriveScale, FitScalesWithTheNupMargins) {
  // A4 pages onto A4: the horizontal destination margin grows with N (860, 1290, 1290, 1290, 1720,
  // 2150 hundredths of a millimetre), which each expected scale reflects.
  PaperList list{};
  // Only these two entries have status 1, so A4 (9) and A3 (8) are the papers the calculation can
  // find.
  list[0] = nx::kFixedPaperTable[1];  // A4
  list[0].status = 1;
  list[1] = nx::kFixedPaperTable[0];  // A3
  list[1].status = 1;
  struct Case {
    DWORD n;
    WORD scale;
  };
  // The scale falls as N grows, because each N widens the margin as listed above; 2-up gives 668
  // and 16-up 233.
  for (const Case& c : {Case{1, 1000}, Case{2, 668}, Case{4, 489}, Case{6, 341}, Case{9, 319}, Case{16, 233}})
    EXPECT_EQ(Lib_CalculatePaperResizeScale(list, 1, 0, c.n, 9, 0, 0, 9, nullptr, 0), c.scale)
        << c.n << "-up";
  EXPECT_EQ(Lib_CalculatePaperResizeScale(list, 1, 0, 1, 9, 0, 0, 8, nullptr, 0), 1426u) << "A4 onto A3";
  EXPECT_EQ(Lib_CalculatePaperResizeScale(list, 1, 0, 1, 256, 1000, 1000, 256, nullptr, 0), 1000u)
      << "custom sizes from the custom width and length";
  // A custom paper of 50 x 50 is smaller than its margins, and 1000 x 1000 matches itself; both
  // keep 1000.
  EXPECT_EQ(Lib_CalculatePaperResizeScale(list, 1, 0, 1, 256, 50, 50, 256, nullptr, 0), 1000u)
      << "a paper smaller than its margins keeps 100 %";
  EXPECT_EQ(Lib_CalculatePaperResizeScale(list, 1, 0, 2, 9, 0, 0, 9, nullptr, kLongPaper), 649u)
      << "long paper has no vertical margin";
}

TEST(DeriveScale, CalScaleRatio) {
  struct Case {
    DWORD option;
    SHORT dmScale, ratio;
    DWORD nup;
    WORD expected;
  };
  // With ScaleOption 0 the result is 1000. With option 2, most cases give dmScale × ScaleRatio /
  // 10: 100 × 150 gives 1500 and 400 × 400 gives 16000. The exception is 100 × 20, which comes
  // back as 1000.
  const Case cases[] = {
      {0, 100, 100, 1, 1000}, {2, 100, 150, 1, 1500},  {2, 50, 200, 1, 1000},
      {2, 100, 20, 1, 1000},  {2, 400, 400, 1, 16000},
  };
  for (const Case& c : cases) {
    auto d = std::make_unique<PDEV>();
    d->ScaleOption = c.option;
    d->dm.dm.dmScale = c.dmScale;
    d->dm.pdm.ScaleRatio = c.ratio;
    d->NUP = c.nup;
    Page_CalScaleRatio(d.get());
    EXPECT_EQ(d->imgScale, c.expected) << c.dmScale << " x " << c.ratio;
  }
}

TEST(DeriveRotation, IsNeedRotate) {
  // With feed 1 portrait or feed 2 landscape, rotation is needed only for 2-up and 6-up. The mixed
  // pairs rotate for every other N. A zero feed or orientation never rotates.
  for (DWORD n : {1u, 2u, 4u, 6u, 9u, 16u}) {
    const bool nup_2_6 = n == 2 || n == 6;
    EXPECT_EQ(Lib_IsNeedRotate(1, 1, n) != 0, nup_2_6) << "feed 1, portrait, " << n;
    EXPECT_EQ(Lib_IsNeedRotate(2, 2, n) != 0, nup_2_6) << "feed 2, landscape, " << n;
    EXPECT_EQ(Lib_IsNeedRotate(2, 1, n) != 0, !nup_2_6) << "feed 2, portrait, " << n;
    EXPECT_EQ(Lib_IsNeedRotate(1, 2, n) != 0, !nup_2_6) << "feed 1, landscape, " << n;
    EXPECT_FALSE(Lib_IsNeedRotate(0, 1, n));
    EXPECT_FALSE(Lib_IsNeedRotate(1, 0, n));
  }
}

TEST(DerivePaper, LocatePaperFormatIdx) {
  PaperList list{};
  list[0] = nx::kFixedPaperTable[1];   // A4, not available
  list[1] = nx::kFixedPaperTable[10];  // Letter
  list[1].status = 1;
  list[2] = nx::kFixedPaperTable[1];  // A4 again, available
  list[2].status = 1;
  // The unavailable A4 in entry 0 is skipped, giving entry 2. Codes 8 and 0 have no available
  // match, and both return 1.
  EXPECT_EQ(Lib_LocatePaperFormatIdx(list, 9), 2) << "the first available entry";
  EXPECT_EQ(Lib_LocatePaperFormatIdx(list, 1), 1);
  EXPECT_EQ(Lib_LocatePaperFormatIdx(list, 8), 1) << "not in the list: the second entry";
  EXPECT_EQ(Lib_LocatePaperFormatIdx(list, 0), 1);
}
