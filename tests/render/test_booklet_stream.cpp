// Booklets through the whole driver: numbered pages are played into the loaded renderdrv.so, the
// imposed sides are decoded from the job stream, and the two page numbers of every side are read.
#if defined(NX_HAVE_STREAMREADER)

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "nup_test_util.h"

using namespace spinetest;
using namespace nuptest;

namespace {

using Side = std::pair<int, int>;  // page numbers in the left and right half; 0 = blank half

// A folded stack of signatures of `e` pages: sheet i of a signature starting at page s carries
// (s + e - 2i, s + 2i + 1) on its front and (s + 2i + 2, s + e - 2i - 1) on its back, 1-based;
// pages past the end are blank; binding on the right exchanges the halves.
std::vector<Side> folded(int pages, int e, bool right) {
  std::vector<Side> sides;
  const int d = (pages + 3) / 4 * 4;
  for (int s = 0; s < d; s += e) {
    const int sig = std::min(e, d - s);
    for (int i = 0; i < sig / 4; ++i) {
      const Side front{s + sig - 2 * i, s + 2 * i + 1};
      const Side back{s + 2 * i + 2, s + sig - 2 * i - 1};
      for (Side side : {front, back}) {
        if (side.first > pages) side.first = 0;
        if (side.second > pages) side.second = 0;
        if (right) std::swap(side.first, side.second);
        sides.push_back(side);
      }
    }
  }
  return sides;
}

struct Case {
  const char* what;
  int pages;
  SHORT mode;     // 173 reduced, 174 kept at size on the double-size paper
  bool right;     // binding on the right
  int group;      // sheets per group; 0 = all pages at once
  DWORD threads;  // worker threads
  std::vector<Side> expected;
};

class BookletStream : public SpineTest {};

}  // namespace

TEST_F(BookletStream, SidesCarryTheFoldedPageOrder) {
  // The literal orders pin the table; the others follow the folding rule above.
  const std::vector<Case> cases = {
      {"8 pages, one signature", 8, 173, false, 0, 0, {{8, 1}, {2, 7}, {6, 3}, {4, 5}}},
      {"8 pages, binding right", 8, 173, true, 0, 0, {{1, 8}, {7, 2}, {3, 6}, {5, 4}}},
      {"5 pages: pages 6 to 8 are blank halves", 5, 173, false, 0, 0, {{0, 1}, {2, 0}, {0, 3}, {4, 5}}},
      {"3 pages in groups of 1 sheet", 3, 173, false, 1, 0, {{0, 1}, {2, 3}}},
      {"16 pages in groups of 2 sheets", 16, 173, false, 2, 1, folded(16, 8, false)},
      {"12 pages in groups of 1 sheet, binding right", 12, 173, true, 1, 0, folded(12, 4, true)},
      {"5 pages without reduction", 5, 174, false, 0, 0, folded(5, 8, false)},
      {"8 pages without reduction, groups of 2, binding right", 8, 174, true, 2, 1, folded(8, 8, true)},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (DWORD threads : {0u, 1u}) {
    SCOPED_TRACE(threads ? "worker threads" : "no worker threads");
    const auto body = [&] {
      const auto out = install_file_printer(root(), threads);
      std::string error;
      auto driver = nx::gdihost::DriverModule::load(NX_RENDERDRV_PATH, &error);
      ASSERT_NE(driver, nullptr) << error;
      for (const Case& c : cases) {
        if (c.threads != threads) continue;
        SCOPED_TRACE(c.what);
        // Reduced booklets on a small custom paper; without reduction on A6, whose double is A5.
        const SHORT paper = c.mode == DMDUP_DUPLEX_WITH_BOOKLET ? kCustom : kA6;
        LONG w = 0, h = 0;
        printable(paper, &w, &h);
        ENVIRONMENT env = settings(paper, DMORIENT_PORTRAIT);
        env.dm.dmDuplex = DMDUP_VERTICAL;
        env.pdm.DuplexEnable = 1;
        env.pdm.DuplexEx = c.mode;
        env.pdm.BookletBinding = c.right ? 1 : 0;
        env.pdm.BookletDivideMode = c.group == 0 ? 1 : 0;
        if (c.group > 0) env.pdm.BookletSheets = static_cast<SHORT>(c.group);
        const JobResult r = print_pages(*driver, out, env, numbered(c.pages, w, h));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.sheets.size(), c.expected.size()) << "sides";
        ASSERT_FALSE(r.handoff.empty());
        const LONG cw = static_cast<LONG>(r.handoff[0].NUPWidth),
                   ch = static_cast<LONG>(r.handoff[0].NUPHeight);
        for (std::size_t j = 0; j < r.sheets.size(); ++j) {
          // Two-sided output sends each sheet's back first (the printer turns the sheet over).
          const std::size_t side = j ^ 1u;
          const Image im = turn_back(r.sheets[j]);
          if (const char* dump = std::getenv("NX_TEST_DUMP"))
            save_pbm(im,
                     std::string(dump) + "-" + std::to_string(c.pages) + "-" + std::to_string(side) + ".pbm");
          ASSERT_GE(im.w, 2 * cw) << "a side holds two half-sheet cells";
          const Side got{read_number(im, 0, 0, cw, ch), read_number(im, cw, 0, cw, ch)};
          EXPECT_EQ(got, c.expected[side]) << "side " << side;
        }
      }
    };
    if (std::getenv("NX_TEST_NO_CHILD") != nullptr) {
      body();
      continue;
    }
    EXPECT_EXIT(
        {
          body();
          std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

#endif  // NX_HAVE_STREAMREADER
