// N-up and booklet pieces on their own: centring with bit shifts, border dashes, the composition
// of one page into its cell, the sheet geometry of 6-up, the signature arithmetic and the order in
// which stored booklet pages are imposed.
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "nx/alloc.h"
#include "nx/booklet.h"
#include "nx/nup.h"
#include "nx/paper-geometry.h"
#include "nx/sp.h"
#include "nx/strings.h"
#include "spine_test_util.h"

using namespace spinetest;

namespace {

bool pixel(const BYTE* bits, LONG lineBytes, LONG x, LONG y) {  // 1 = white (drawing polarity)
  return (bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(lineBytes) +
               static_cast<std::size_t>(x / 8)] >>
          (7 - x % 8)) &
         1;
}

// A page record with a 1-bit bitmap of w x h filled with `fill`.
std::unique_ptr<PageJob> page(LONG w, LONG h, BYTE fill) {
  auto j = std::make_unique<PageJob>();
  j->fmWidth = w;
  j->fmHeight = h;
  j->fmWidthBytes = (w + 7) / 8;
  j->fmSize = static_cast<SIZE_T>(j->fmWidthBytes) * static_cast<SIZE_T>(h);
  j->fmBits = static_cast<BYTE*>(MemAlloc(j->fmSize));
  std::memset(j->fmBits, fill, j->fmSize);
  j->outXPhys = w;
  j->outYPhys = h;
  j->resolutionID = 600;
  return j;
}

struct PageFree {
  PageJob& j;
  ~PageFree() { MemFree(j.fmBits); }
};

}  // namespace

TEST(NupUnit, LayoutTableEdges) {
  const BYTE* four = Lib_GetNUPLayout(DMORIENT_PORTRAIT, 4, 2);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(std::vector<BYTE>(four, four + 4), (std::vector<BYTE>{0, 2, 1, 3}))
      << "style 2: pages 1 to 4 top-left, bottom-left, top-right, bottom-right";
  const BYTE* two = Lib_GetNUPLayout(DMORIENT_PORTRAIT, 2, 3);
  EXPECT_EQ(std::vector<BYTE>(two, two + 2), (std::vector<BYTE>{1, 0})) << "page 1 in the right cell";
  EXPECT_EQ(Lib_GetNUPLayout(DMORIENT_PORTRAIT, 3, 1), nullptr) << "Invalid NUP value";
  EXPECT_EQ(Lib_GetNUPLayout(DMORIENT_PORTRAIT, 9, 7), Lib_GetNUPLayout(DMORIENT_PORTRAIT, 9, 1))
      << "a style outside 1..4 is style 1";
}

// A page 10 pixels narrower than its cell lands 5 pixels from the cell's left edge, its bits
// shifted across byte boundaries; the rest of the cell stays white.
TEST(NupUnit, NarrowerPageIsCentredWithShiftedBits) {
  const LONG pw = 54, ph = 3, cw = 64, ch = 7;
  auto j = page(pw, ph, 0xFF);
  PageFree f{*j};
  for (LONG i = 0; i < j->fmWidthBytes * ph; ++i) j->fmBits[i] = static_cast<BYTE>(0x35 + 29 * i);
  const std::vector<BYTE> src(j->fmBits, j->fmBits + j->fmSize);
  j->NUPWidth = cw;
  j->NUPHeight = ch;
  ASSERT_TRUE(NUP_AdjustToWholePage(j.get()));
  ASSERT_EQ(j->fmWidth, cw);
  ASSERT_EQ(j->fmHeight, ch);
  for (LONG y = 0; y < ch; ++y)
    for (LONG x = 0; x < cw; ++x) {
      const bool inside = x >= 5 && x < 5 + pw && y >= 2 && y < 2 + ph;
      const bool want = inside ? pixel(src.data(), (pw + 7) / 8, x - 5, y - 2) : true;
      ASSERT_EQ(pixel(j->fmBits, cw / 8, x, y), want) << "at " << x << ", " << y;
    }
}

TEST(NupUnit, BorderDashesFollowTheResolution) {
  struct Case {
    DWORD dpi;
    std::vector<BYTE> period;  // one period of the top row
  };
  const std::vector<Case> cases = {
      {300, {0xFF, 0xFF, 0x00, 0x00}},
      {600, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
      {1200, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    std::vector<BYTE> row(32, 0x5A);
    NUP_DrawHorzLine(c.dpi, row.data(), 32, NUP_BORDER_DASH);
    for (std::size_t i = 0; i < row.size(); ++i) ASSERT_EQ(row[i], c.period[i % c.period.size()]) << i;
    // Down a column: as many black rows as the period has white pixels, then as many white.
    const LONG rows = static_cast<LONG>(c.period.size()) * 16;
    std::vector<BYTE> bits(static_cast<std::size_t>(rows) * 2, 0xFF);
    NUP_DrawVertLine(c.dpi, bits.data(), 9, rows, 2, 0, NUP_BORDER_DASH);
    const LONG half = static_cast<LONG>(c.period.size()) * 4;
    for (LONG y = 0; y < rows; ++y) {
      ASSERT_EQ(pixel(bits.data(), 2, 9, y), (y / half) % 2 == 1) << "row " << y;
      ASSERT_TRUE(pixel(bits.data(), 2, 8, y)) << "its neighbour stays white";
    }
  }
  std::vector<BYTE> row(6, 0xFF);
  NUP_DrawHorzLine(600, row.data(), 6, NUP_BORDER_SOLID);
  EXPECT_EQ(row, std::vector<BYTE>(6, 0x00));
  NUP_DrawHorzLine(600, row.data(), 6, NUP_BORDER_NONE);
  EXPECT_EQ(row, std::vector<BYTE>(6, 0x00)) << "no border draws nothing";
}

// One page through NUP_PrintOneBand: cut to the output size, framed, centred and copied into the
// cell the layout gives its index, without touching the other cells.
TEST(NupUnit, PrintOneBandComposesIntoItsCellOnly) {
  const LONG cw = 64, ch = 8;
  NUPSheet sheet;
  sheet.LineBytes = 2 * cw / 8;
  sheet.Height = 2 * ch;
  std::vector<BYTE> buf(sheet.LineBytes * sheet.Height, 0xFF);
  sheet.hBuf = buf.data();
  auto j = page(40, 4, 0xFF);  // white, 40 wide: cut to 32 by the output size
  PageFree f{*j};
  j->outXPhys = 32;
  j->NUP = 4;
  j->NUPLayoutStyle = 4;  // top to bottom, right to left: page 2 of the sheet is bottom-right
  j->CurrentOri = DMORIENT_PORTRAIT;
  j->epPageIndex = 6;
  j->NUPWidth = cw;
  j->NUPHeight = ch;
  j->NUPBorder = NUP_BORDER_SOLID;
  j->pNUPSheet = &sheet;
  ASSERT_TRUE(NUP_PrintOneBand(j.get()));
  EXPECT_EQ(sheet.State.load(), 1u);
  const LONG x0 = cw + (cw - 32) / 2, y0 = ch + (ch - 4) / 2;  // the frame in the bottom-right cell
  for (LONG y = 0; y < 2 * ch; ++y)
    for (LONG x = 0; x < 2 * cw; ++x) {
      const bool frame = (y == y0 || y == y0 + 3) ? (x >= x0 && x < x0 + 32)
                                                  : (y > y0 && y < y0 + 3 && (x == x0 || x == x0 + 31));
      ASSERT_EQ(pixel(buf.data(), static_cast<LONG>(sheet.LineBytes), x, y), !frame)
          << "at " << x << ", " << y;
    }
  sheet.hBuf = nullptr;
}

TEST(NupUnit, SheetIsNotSentBeforeItsLastPage) {
  auto j = page(16, 2, 0x12);
  PageFree f{*j};
  j->NUP = 4;
  j->epPageIndex = 3;
  j->ContinueProc = 0;
  EXPECT_TRUE(Page_PrintNUP(j.get()));
  EXPECT_EQ(j->fmWidth, 16) << "the record keeps its page";
  EXPECT_EQ(j->ContinueProc, 0u);
  j->epPageIndex = 4;  // the last page, but no sheet
  EXPECT_FALSE(Page_PrintNUP(j.get()));
  EXPECT_EQ(j->ContinueProc, 0u) << "nothing is sent";
}

class NupSheet : public SpineTest {};

// 6-up sheets are laid out in the grid the pages are placed in: three columns of cells a third of
// the paper's length wide in portrait (the sheet lies across the paper and is turned for the feed),
// two columns of half the paper's width in landscape.
TEST_F(NupSheet, SixUpSheetFollowsThePlacementGrid) {
  install_printer({});
  LONG x = 0, y = 0;
  for (SHORT ori : {DMORIENT_PORTRAIT, DMORIENT_LANDSCAPE}) {
    SCOPED_TRACE(ori);
    ENVIRONMENT env = default_settings();
    env.pdm.NUP = 6;
    env.dm.dmOrientation = ori;
    Context ctx(env, false);
    PDEV* d = ctx.pdev();
    ASSERT_NE(d, nullptr);
    Lres_CalPaperSize(d->PaperFormat, DMPAPER_A4, 0, 0, 600, 0, 43, &x, &y);
    d->NUPIndex = 0;
    ASSERT_TRUE(NUP_Init(d));
    const NUPSheet& s = d->NUPRing[0];
    if (ori == DMORIENT_PORTRAIT) {
      EXPECT_EQ(d->NUPWidth, static_cast<DWORD>(y / 3 / 32 * 32));
      EXPECT_EQ(d->NUPHeight, static_cast<DWORD>(x / 2 / 32 * 32));
      EXPECT_EQ(s.LineBytes * 8, 3 * d->NUPWidth);
      EXPECT_EQ(s.Height, 2 * d->NUPHeight);
    } else {
      EXPECT_EQ(d->NUPWidth, static_cast<DWORD>(x / 2 / 32 * 32));
      EXPECT_EQ(d->NUPHeight, static_cast<DWORD>(y / 3 / 32 * 32));
      EXPECT_EQ(s.LineBytes * 8, 2 * d->NUPWidth);
      EXPECT_EQ(s.Height, 3 * d->NUPHeight);
    }
    ASSERT_NE(s.hBuf, nullptr);
    EXPECT_EQ(s.hBuf[0], 0xFF);
    NUP_ResourceFree(d);
    d->NUPIndex = 1;
    {
      nx::AllocFailureScope fail(0);
      EXPECT_FALSE(NUP_Init(d)) << "allocate n-up page memory fail!";
    }
    EXPECT_EQ(d->NUPRing[1].hBuf, nullptr);
  }
}

TEST(BookletUnit, SignaturesAndSides) {
  EXPECT_EQ(nx::booklet_signature(8), (std::vector<DWORD>{7, 0, 1, 6, 5, 2, 3, 4}));
  EXPECT_EQ(nx::booklet_signature(4), (std::vector<DWORD>{3, 0, 1, 2}));
  struct Case {
    DWORD pages;
    bool all;
    DWORD group;
    DWORD e, sides;
  };
  for (const Case& c : std::vector<Case>{
           {5, true, 3, 8, 4},    // pages 6 to 8 blank halves
           {3, false, 1, 4, 2},   // the cell of page 4 stays white
           {16, false, 2, 8, 8},  // two signatures of 8
           {8, false, 5, 8, 4},   // a group larger than the job
           {9, false, 0, 12, 6},  // no sheets per group: all pages at once
       }) {
    SCOPED_TRACE(c.pages);
    const DWORD e = nx::booklet_signature_pages(c.pages, c.all, c.group);
    EXPECT_EQ(e, c.e);
    EXPECT_EQ(nx::booklet_need_sides(c.pages, e), c.sides);
  }
}

class BookletStore : public SpineTest {};

// Image threads finish in any order: pages stored out of order are still imposed in page order.
TEST_F(BookletStore, PagesStoredOutOfOrderAreReadInPageOrder) {
  const std::u16string file = nx::to_utf16((root() / "booklet.spl").string());
  for (DWORD index : {3u, 1u, 2u}) {
    auto j = page(16, 2, static_cast<BYTE>(index));
    PageFree f{*j};
    std::memcpy(j->SpoolBookletFile, file.c_str(), (file.size() + 1) * sizeof(WCHAR));
    j->epPageIndex = index;
    ASSERT_TRUE(nx::booklet_store_page(j.get()));
  }
  ASSERT_EQ(MISC_SP_GetPageCount(file.c_str()), 3);
  const std::vector<DWORD> order = nx::booklet_page_order(file.c_str(), 3);
  ASSERT_EQ(order, (std::vector<DWORD>{1, 2, 0}));
  for (DWORD k = 0; k < 3; ++k) {
    SpoolPageHeader h{};
    BYTE data[4] = {};
    ASSERT_TRUE(MISC_SP_GetPageData(file.c_str(), order[k], &h, data, sizeof data));
    EXPECT_EQ(h.width, 16u);
    EXPECT_EQ(h.height, 2u);
    EXPECT_EQ(h.dataLen, 4u);
    EXPECT_EQ(data[0], k + 1) << "page " << k + 1;
  }
  nx::booklet_forget(file.c_str());
  EXPECT_EQ(nx::booklet_page_order(file.c_str(), 3), (std::vector<DWORD>{0, 1, 2}))
      << "a file whose pages this process did not store is read as it lies";
}

TEST_F(BookletStore, EmptyBookletPrintsNothing) {
  PrinterSetup printer;
  printer.driver_feature = 0x08000000 | 0x00000400 | 0x00000800;
  install_printer(printer);
  ENVIRONMENT env = default_settings();
  env.dm.dmDuplex = DMDUP_VERTICAL;
  env.pdm.DuplexEnable = 1;
  env.pdm.DuplexEx = DMDUP_DUPLEX_WITH_BOOKLET;
  Context ctx(env, false);
  PDEV* d = ctx.pdev();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->BookletMode, static_cast<WORD>(DMDUP_DUPLEX_WITH_BOOKLET));
  const std::u16string file = nx::to_utf16((root() / "none.spl").string());
  std::memcpy(d->SpoolBookletFile, file.c_str(), (file.size() + 1) * sizeof(WCHAR));
  EXPECT_FALSE(Page_BookletProc(d));
  EXPECT_EQ(d->epPageCount, 0u) << "no side was sent";
}

// A stored page that cannot be read stops the imposition; the sides already sent stay sent.
TEST_F(BookletStore, UnreadablePageStopsTheImpositionAfterTheSidesSent) {
  PrinterSetup printer;
  printer.driver_feature = 0x08000000 | 0x00000400 | 0x00000800;
  install_printer(printer);
  ENVIRONMENT env = default_settings();
  env.dm.dmDuplex = DMDUP_VERTICAL;
  env.pdm.DuplexEnable = 1;
  env.pdm.DuplexEx = DMDUP_DUPLEX_WITH_BOOKLET;
  env.pdm.BookletDivideMode = 0;
  env.pdm.BookletSheets = 1;  // signatures of 4 pages: pages 1-4, then 5-8
  Context ctx(env);
  PDEV* d = ctx.pdev();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"booklet"), 7));
  ASSERT_NE(d->SpoolBookletFile[0], 0);
  for (DWORD index = 1; index <= 8; ++index) {
    auto j = page(64, 4, 0xF0);
    PageFree f{*j};
    std::memcpy(j->SpoolBookletFile, d->SpoolBookletFile, sizeof j->SpoolBookletFile);
    j->epPageIndex = index;
    ASSERT_TRUE(nx::booklet_store_page(j.get()));
  }
  // Page 8 loses its last byte: the second signature, which begins with it, cannot be imposed.
  const std::filesystem::path stored(nx::to_utf8(d->SpoolBookletFile));
  ASSERT_TRUE(std::filesystem::exists(stored));
  std::filesystem::resize_file(stored, std::filesystem::file_size(stored) - 1);
  Observed::get().reset();
  d->NUPIndex = 0;
  EXPECT_FALSE(Page_BookletProc(d));
  EXPECT_EQ(Observed::get().take().size(), 2u) << "the two sides of the first signature";
  d->m_JobData.ExitAllThread = 1;  // end the job without imposing it again
  EXPECT_TRUE(DrvEndDoc(ctx.pso(), ED_ABORTDOC));
}
