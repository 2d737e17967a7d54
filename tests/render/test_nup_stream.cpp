// N-up through the whole driver: numbered pages are played into the loaded renderdrv.so, the job
// stream written to the FILE: port is decoded, and the page numbers are read off every cell of
// every decoded sheet.
#if defined(NX_HAVE_STREAMREADER)

#include <cstdlib>
#include <string>
#include <vector>

#include "nup_test_util.h"

using namespace spinetest;
using namespace nuptest;

namespace {

struct Grid {
  LONG cols, rows;
};

// The cells of a sheet, as a person lays out the sheet: a portrait 2-up sheet has its two cells
// side by side, a landscape one above each other; 6-up has three columns in portrait and two in
// landscape.
Grid grid_of(int n, bool landscape) {
  switch (n) {
    case 2:
      return landscape ? Grid{1, 2} : Grid{2, 1};
    case 6:
      return landscape ? Grid{2, 3} : Grid{3, 2};
    case 9:
      return {3, 3};
    case 16:
      return {4, 4};
    default:
      return {2, 2};
  }
}

// Page index within the sheet that a layout style puts in cell (r, c): 1 left to right, top to
// bottom; 2 top to bottom, left to right; 3 right to left, top to bottom; 4 top to bottom, right
// to left.
int index_in_cell(int style, LONG r, LONG c, Grid g) {
  switch (style) {
    case 2:
      return static_cast<int>(c * g.rows + r);
    case 3:
      return static_cast<int>(r * g.cols + (g.cols - 1 - c));
    case 4:
      return static_cast<int>((g.cols - 1 - c) * g.rows + r);
    default:
      return static_cast<int>(r * g.cols + c);
  }
}

// A composed sheet that lies across the paper is turned by 90 degrees for the feed direction.
bool turned(int n, bool landscape) {
  return landscape ? (n == 4 || n == 9 || n == 16) : (n == 2 || n == 6);
}

// Checks every cell of the decoded sheet `sheet` (0-based) of a job of `pages` numbered pages.
void check_sheet(const Image& decoded, int n, bool landscape, int style, LONG cw, LONG ch, int sheet,
                 int pages) {
  const Image im = turned(n, landscape) ? turn_back(decoded) : decoded;
  if (const char* dump = std::getenv("NX_TEST_DUMP"))
    save_pbm(im, std::string(dump) + "-" + std::to_string(n) + (landscape ? "L" : "P") +
                     std::to_string(style) + "-" + std::to_string(sheet) + ".pbm");
  const Grid g = grid_of(n, landscape);
  ASSERT_GE(im.w, g.cols * cw) << "the sheet holds its cells";
  ASSERT_GE(im.h, g.rows * ch);
  for (LONG r = 0; r < g.rows; ++r) {
    for (LONG c = 0; c < g.cols; ++c) {
      const int page = sheet * n + index_in_cell(style, r, c, g) + 1;
      const int want = page <= pages ? page : 0;
      EXPECT_EQ(read_number(im, c * cw, r * ch, cw, ch), want)
          << "sheet " << sheet + 1 << ", cell row " << r << " column " << c;
    }
  }
}

class NupStream : public SpineTest, public ::testing::WithParamInterface<int> {
 protected:
  // Runs `body` in a child process of its own: the loaded driver keeps its own copy of the
  // platform, whose root folder is read once per process.
  template <typename Body>
  void in_child(Body body) {
    if (std::getenv("NX_TEST_NO_CHILD") != nullptr) {  // for a debugger: one test at a time
      body();
      return;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
          body();
          std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
  }
};

std::unique_ptr<nx::gdihost::DriverModule> load_driver() {
  std::string error;
  auto driver = nx::gdihost::DriverModule::load(NX_RENDERDRV_PATH, &error);
  EXPECT_NE(driver, nullptr) << error;
  return driver;
}

}  // namespace

// For one N-up value: both orientations and all four layout styles, one full sheet each.
TEST_P(NupStream, PagesLandInTheirCells) {
  const int n = GetParam();
  in_child([&] {
    const auto out = install_file_printer(root(), 0);
    auto driver = load_driver();
    ASSERT_NE(driver, nullptr);
    for (bool landscape : {false, true}) {
      for (int style = 1; style <= 4; ++style) {
        SCOPED_TRACE(std::to_string(n) + "-up, " + (landscape ? "landscape" : "portrait") + ", style " +
                     std::to_string(style));
        ENVIRONMENT env = settings(kCustom, landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
        env.pdm.NUP = static_cast<DWORD>(n);
        env.pdm.NUPLayoutStyle = static_cast<DWORD>(style);
        LONG w = 0, h = 0;
        printable(kCustom, &w, &h);
        if (landscape) std::swap(w, h);
        const JobResult r = print_pages(*driver, out, env, numbered(n, w, h));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.sheets.size(), 1u) << "one sheet side";
        ASSERT_FALSE(r.handoff.empty());
        check_sheet(r.sheets[0], n, landscape, style, static_cast<LONG>(r.handoff[0].NUPWidth),
                    static_cast<LONG>(r.handoff[0].NUPHeight), 0, n);
      }
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Nup, NupStream, ::testing::Values(2, 4, 6, 9, 16),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::to_string(i.param) + "up";
                         });

class NupStreamJob : public NupStream {};

// The end of the job completes the open sheet with blank cells; an orientation change completes
// it before the new orientation starts, so that no sheet mixes orientations; a paper change does
// not (the pages are fitted to the sheet's paper).
TEST_F(NupStreamJob, BlankCellsCompleteTheLastSheetOnly) {
  in_child([&] {
    const auto out = install_file_printer(root(), 0);
    auto driver = load_driver();
    ASSERT_NE(driver, nullptr);
    LONG w = 0, h = 0;
    printable(kA6, &w, &h);
    {
      SCOPED_TRACE("5 pages 4-up");
      ENVIRONMENT env = settings(kA6, DMORIENT_PORTRAIT);
      env.pdm.NUP = 4;
      const JobResult r = print_pages(*driver, out, env, numbered(5, w, h));
      ASSERT_EQ(r.sheets.size(), 2u);
      EXPECT_EQ(r.handoff.size(), 8u) << "3 blank logical pages complete the second sheet";
      const LONG cw = static_cast<LONG>(r.handoff[0].NUPWidth),
                 ch = static_cast<LONG>(r.handoff[0].NUPHeight);
      check_sheet(r.sheets[0], 4, false, 1, cw, ch, 0, 5);
      check_sheet(r.sheets[1], 4, false, 1, cw, ch, 1, 5);
      for (LONG cell = 1; cell < 4; ++cell)
        EXPECT_FALSE(any_black(r.sheets[1], (cell % 2) * cw, (cell / 2) * ch, cw, ch))
            << "cell " << cell << " of the second sheet is blank";
    }
    {
      // The sheets keep the first page's orientation: the landscape page 4 is turned into the
      // last cell of the first sheet, page 5 into the first cell of the second.
      SCOPED_TRACE("3 portrait pages, then 2 landscape pages, 4-up");
      ENVIRONMENT env = settings(kA6, DMORIENT_PORTRAIT);
      env.pdm.NUP = 4;
      std::vector<ScriptPage> pages = numbered(3, w, h);
      pages.push_back({4, h, w, "setup orientation=landscape"});
      pages.push_back({5, h, w, {}});
      const JobResult r = print_pages(*driver, out, env, pages);
      ASSERT_EQ(r.sheets.size(), 2u);
      ASSERT_EQ(r.handoff.size(), 8u) << "no blank before the change, three at the end";
      EXPECT_EQ(r.handoff[3].CurrentOri, DMORIENT_LANDSCAPE) << "page 4, not a blank";
      const LONG cw = static_cast<LONG>(r.handoff[0].NUPWidth),
                 ch = static_cast<LONG>(r.handoff[0].NUPHeight);
      const Image first = r.sheets[0];
      for (LONG cell = 0; cell < 3; ++cell)
        EXPECT_EQ(read_number(first, (cell % 2) * cw, (cell / 2) * ch, cw, ch), cell + 1) << "cell " << cell;
      EXPECT_TRUE(any_black(first, cw, ch, cw, ch)) << "page 4 in the last cell of the first sheet";
      const Image second = r.sheets[1];
      EXPECT_TRUE(any_black(second, 0, 0, cw, ch)) << "page 5 in the first cell of the second sheet";
      for (LONG cell = 1; cell < 4; ++cell)
        EXPECT_FALSE(any_black(second, (cell % 2) * cw, (cell / 2) * ch, cw, ch)) << "cell " << cell;
    }
    {
      // N-up pages are always fitted to the sheet's paper, so a paper change inside the job does
      // not end the sheet: the A5 page is reduced into the next cell of the A6 sheet.
      SCOPED_TRACE("3 A6 pages, then an A5 page, 2-up");
      ENVIRONMENT env = settings(kA6, DMORIENT_PORTRAIT);
      env.pdm.NUP = 2;
      LONG w5 = 0, h5 = 0;
      printable(kA5, &w5, &h5);
      std::vector<ScriptPage> pages = numbered(3, w, h);
      pages.push_back({4, w5, h5, "setup paper=11"});
      const JobResult r = print_pages(*driver, out, env, pages);
      ASSERT_EQ(r.sheets.size(), 2u);
      ASSERT_EQ(r.handoff.size(), 4u) << "no blank cell";
      EXPECT_EQ(r.handoff[3].dmPaperSize, kA6) << "the A5 page goes on the sheet's paper";
      const LONG cw = static_cast<LONG>(r.handoff[0].NUPWidth),
                 ch = static_cast<LONG>(r.handoff[0].NUPHeight);
      check_sheet(r.sheets[0], 2, false, 1, cw, ch, 0, 4);
      check_sheet(r.sheets[1], 2, false, 1, cw, ch, 1, 4);
    }
  });
}

namespace {

// The frame of the logical page in the cell at (x0, y0): its top-left corner and its size.
struct Frame {
  LONG left = -1, top = -1, right = -1, bottom = -1;
};

Frame find_frame(const Image& im, LONG x0, LONG y0, LONG cw, LONG ch) {
  Frame f;
  for (LONG y = y0; y < y0 + ch && f.top < 0; ++y)
    for (LONG x = x0; x < x0 + cw; ++x)
      if (im.black(x, y)) {
        f.top = y;
        f.left = x;
        break;
      }
  // Column 40 of the page is black in both border rows, solid or dashed, and white in between.
  for (LONG y = y0 + ch - 1; y >= y0 && f.bottom < 0; --y)
    if (im.black(f.left + 40, y)) f.bottom = y;
  for (LONG x = x0 + cw - 1; x >= x0 && f.right < 0; --x)
    if (im.black(x, f.top + 1)) f.right = x;
  return f;
}

}  // namespace

// Cell borders at 600 dpi: a solid frame round every logical page, or dashes of 32 pixels.
TEST_F(NupStreamJob, BordersSolidAndDashed) {
  in_child([&] {
    const auto out = install_file_printer(root(), 0);
    auto driver = load_driver();
    ASSERT_NE(driver, nullptr);
    LONG w = 0, h = 0;
    printable(kA6, &w, &h);
    for (DWORD border : {1u, 2u}) {
      SCOPED_TRACE(border == 1 ? "solid" : "dashed");
      ENVIRONMENT env = settings(kA6, DMORIENT_PORTRAIT);
      env.pdm.NUP = 4;
      env.pdm.NUPBorder = border;
      const JobResult r = print_pages(*driver, out, env, numbered(4, w, h));
      ASSERT_EQ(r.sheets.size(), 1u);
      const LONG cw = static_cast<LONG>(r.handoff[0].NUPWidth),
                 ch = static_cast<LONG>(r.handoff[0].NUPHeight);
      const Image& im = r.sheets[0];
      check_sheet(im, 4, false, 1, cw, ch, 0, 4);
      for (LONG cell = 0; cell < 4; ++cell) {
        SCOPED_TRACE("cell " + std::to_string(cell));
        const LONG x0 = (cell % 2) * cw, y0 = (cell / 2) * ch;
        const Frame f = find_frame(im, x0, y0, cw, ch);
        ASSERT_GE(f.top, 0);
        const LONG fw = f.right - f.left + 1, fh = f.bottom - f.top + 1;
        EXPECT_GT(fw, cw / 2) << "the frame runs round the reduced page";
        EXPECT_GT(fh, ch / 2);
        EXPECT_LE(std::abs((f.left - x0) - (x0 + cw - 1 - f.right)), 1) << "the page is centred";
        if (border == 1) {
          for (LONG x = f.left; x <= f.right; ++x) ASSERT_TRUE(im.black(x, f.top)) << "top row at " << x;
          for (LONG x = f.left; x <= f.right; ++x)
            ASSERT_TRUE(im.black(x, f.bottom)) << "bottom row at " << x;
          for (LONG y = f.top; y <= f.bottom; ++y) ASSERT_TRUE(im.black(f.left, y)) << "left column at " << y;
          for (LONG y = f.top; y <= f.bottom; ++y)
            ASSERT_TRUE(im.black(f.right, y)) << "right column at " << y;
        } else {
          // Along the top row 32 white and 32 black pixels alternate from the page's left edge
          // (whose column is drawn over them).
          for (LONG x = f.left + 1; x < f.right; ++x)
            ASSERT_EQ(im.black(x, f.top), ((x - f.left) / 32) % 2 == 1) << "top row at " << x - f.left;
          // Down the left column 32 black and 32 white rows alternate from the top.
          for (LONG y = f.top + 1; y < f.bottom; ++y)
            ASSERT_EQ(im.black(f.left, y), ((y - f.top) / 32) % 2 == 0) << "left column at " << y - f.top;
        }
      }
    }
  });
}

#endif  // NX_HAVE_STREAMREADER
