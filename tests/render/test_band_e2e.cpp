// Whole driver: pages drawn into the driver's bands come out of the job stream turned, mirrored
// and placed as the settings ask. Each page is printed through the enabled driver onto a FILE:
// port and read back with the stream reader; the black marks of the decoded page are compared
// with where the drawn mark must land.
#if defined(NX_HAVE_STREAMREADER)

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "nx/feature.h"
#include "nx/paper-geometry.h"
#include "nx/streamreader.h"
#include "nx/strings.h"
#include "spine_test_util.h"

using namespace spinetest;

namespace {

// A rectangle in pixels: left, top, width, height.
struct Box {
  LONG x = 0, y = 0, w = 0, h = 0;
};

// A decoded page, 1 = black.
struct Decoded {
  LONG w = 0, h = 0, lb = 0;
  std::vector<BYTE> bits;
  bool black(LONG x, LONG y) const {
    return (bits[static_cast<std::size_t>(y * lb + x / 8)] >> (7 - x % 8)) & 1;
  }
  // The smallest box around every black pixel (w = 0 when the page is white).
  Box black_box() const {
    LONG x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x)
        if (black(x, y))
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
};

// Paints the part of `mark` that falls into the band starting at page line `bandTop` black, in
// the band's own format (1-bit: clear bits; 24-bit: zero bytes).
void paint_band(PDEV* d, LONG bandTop, const Box& mark) {
  const bool one_bit = is_1bit_surface(d->epType);
  for (LONG y = std::max(mark.y, bandTop);
       y < mark.y + mark.h && y < bandTop + static_cast<LONG>(d->bandBufH); ++y) {
    BYTE* row = d->pBandBufMem + static_cast<std::size_t>(y - bandTop) * d->stripeBytes;
    for (LONG x = mark.x; x < mark.x + mark.w; ++x) {
      if (one_bit)
        row[x / 8] = static_cast<BYTE>(row[x / 8] & ~(0x80 >> (x % 8)));
      else
        std::fill_n(row + 3 * x, 3, BYTE{0});
    }
  }
}

struct Job {
  DWORD driver_feature = nx::drv_feature::kGDI;
  ENVIRONMENT env = default_settings();
  std::function<void(PDEV*)> adjust;  // changes to the enabled context before the document starts
  int pages = 1;
  Box mark;  // drawn on every page, in page coordinates
};

// Prints the job through the driver onto a FILE: port and decodes what reached the port.
// `page_size` receives the size of the page the driver drew on.
std::vector<Decoded> print(const Job& job, const std::filesystem::path& root, SIZEL* page_size) {
  std::vector<Decoded> pages;
  const std::filesystem::path out = root / "band-e2e.prn";
  PrinterSetup printer;
  printer.port = u"FILE:" + nx::to_utf16(out.string());
  printer.driver_feature = job.driver_feature;
  install_printer(printer);
  {
    Context ctx(job.env);
    PDEV* d = ctx.pdev();
    EXPECT_NE(ctx.pso(), nullptr);
    if (d == nullptr || ctx.pso() == nullptr) return pages;
    if (job.adjust) job.adjust(d);
    nx::gdi::device_set_job(ctx.hdev(), ctx.engine_printer(), ctx.engine_job());
    EXPECT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"band e2e"), ctx.engine_job()));
    for (int p = 0; p < job.pages; ++p) {
      EXPECT_TRUE(DrvStartPage(ctx.pso()));
      if (d->NoBanding) {
        paint_band(d, 0, job.mark);
        EXPECT_TRUE(DrvSendPage(ctx.pso()));
      } else {
        POINTL o{};
        EXPECT_TRUE(DrvStartBanding(ctx.pso(), &o));
        while (o.x != -1) {
          paint_band(d, o.y, job.mark);
          EXPECT_TRUE(DrvNextBand(ctx.pso(), &o));
        }
      }
    }
    const bool gray = !is_1bit_surface(d->epType);
    *page_size = {gray ? d->curPaper.XPhys : d->curPaper.outXPhys,
                  gray ? d->curPaper.YPhys : d->curPaper.outYPhys};
    EXPECT_TRUE(DrvEndDoc(ctx.pso(), 0));
    EXPECT_TRUE(EndDocPrinter(ctx.engine_printer()));
  }
  std::ifstream in(out, std::ios::binary);
  EXPECT_TRUE(in) << "the job reached the FILE: port";
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nx::StreamReader reader({}, [&](const nx::DecodedPage& p) {
    Decoded page;
    page.w = static_cast<LONG>(p.width);
    page.h = static_cast<LONG>(p.height);
    page.lb = static_cast<LONG>(p.line_bytes);
    page.bits.assign(p.bitmap.begin(), p.bitmap.end());
    pages.push_back(std::move(page));
  });
  reader.feed(stream);
  reader.finish();
  for (const auto& m : reader.summary().messages)
    ADD_FAILURE() << "stream reader at " << m.offset << ": " << m.text;
  return pages;
}

void expect_box(const Box& got, const Box& want, LONG slack, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, slack) << what << ": left edge";
  EXPECT_NEAR(got.y, want.y, slack) << what << ": top edge";
  EXPECT_NEAR(got.x + got.w, want.x + want.w, slack) << what << ": right edge";
  EXPECT_NEAR(got.y + got.h, want.y + want.h, slack) << what << ": bottom edge";
}

class BandEndToEnd : public SpineTest {};

// The mark is off-centre and not square, so that every turn and mirror shows.
constexpr Box kMark{64, 32, 200, 40};

TEST_F(BandEndToEnd, PortraitPageComesOutAsDrawn) {
  Job job;
  job.mark = kMark;
  SIZEL size{};
  const auto pages = print(job, root(), &size);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].w, size.cx);
  EXPECT_EQ(pages[0].h, size.cy);
  expect_box(pages[0].black_box(), kMark, 0, "portrait");
}

TEST_F(BandEndToEnd, LandscapePageIsTurnedClockwiseToTheFeed) {
  Job job;
  job.env.dm.dmOrientation = DMORIENT_LANDSCAPE;
  job.mark = kMark;
  SIZEL size{};
  const auto pages = print(job, root(), &size);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_GT(size.cx, size.cy) << "the page is drawn landscape";
  ASSERT_EQ(pages[0].w, size.cy);
  ASSERT_EQ(pages[0].h, size.cx);
  // Clockwise: the drawn page's left edge becomes the top, its top edge the right side.
  const Box want{size.cy - kMark.y - kMark.h, kMark.x, kMark.h, kMark.w};
  expect_box(pages[0].black_box(), want, 0, "landscape");
}

TEST_F(BandEndToEnd, Rotate180TurnsEveryPage) {
  Job job;
  job.mark = kMark;
  job.adjust = [](PDEV* d) { d->dm.pdm.Rotate180 = 1; };
  SIZEL size{};
  const auto pages = print(job, root(), &size);
  ASSERT_EQ(pages.size(), 1u);
  const Box want{size.cx - kMark.x - kMark.w, size.cy - kMark.y - kMark.h, kMark.w, kMark.h};
  expect_box(pages[0].black_box(), want, 0, "turned");
}

TEST_F(BandEndToEnd, LongEdgeDuplexTurnsTheBackSides) {
  Job job;
  job.driver_feature |= nx::drv_feature::kQuillChip;
  job.env.pdm.DuplexEnable = 1;
  job.env.dm.dmDuplex = DMDUP_VERTICAL;
  job.pages = 3;
  job.mark = kMark;
  SIZEL size{};
  const auto pages = print(job, root(), &size);
  ASSERT_EQ(pages.size(), 4u) << "three pages and the blank back of the last sheet";
  // The printer takes each sheet's back side first: pages 2, 1, the blank, 3.
  const Box turned{size.cx - kMark.x - kMark.w, size.cy - kMark.y - kMark.h, kMark.w, kMark.h};
  expect_box(pages[0].black_box(), turned, 0, "back of sheet 1 (page 2)");
  expect_box(pages[1].black_box(), kMark, 0, "front of sheet 1 (page 1)");
  EXPECT_EQ(pages[2].black_box().w, 0) << "the blank back of sheet 2 stays white";
  expect_box(pages[3].black_box(), kMark, 0, "front of sheet 2 (page 3)");
}

TEST_F(BandEndToEnd, ReducedColourPageIsCentredOnThePaper) {
  Job job;
  job.env.pdm.QualityMode = 1;  // the colour path: gray page, zoomed and halftoned
  job.env.pdm.ScaleOption = 2;
  job.env.pdm.ScaleRatio = 50;
  job.env.pdm.CenterImage = 1;
  job.mark = {640, 320, 800, 400};
  SIZEL size{};
  const auto pages = print(job, root(), &size);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].w, size.cx) << "the reduced page is placed on a page of the paper's size";
  ASSERT_EQ(pages[0].h, size.cy);
  // The zoomed page: multiples of 32 at half size; its scale follows from the smaller ratio.
  const LONG zw = size.cx / 2 / 32 * 32, zh = size.cy / 2 / 32 * 32;
  const double r = std::min(static_cast<double>(zw) / size.cx, static_cast<double>(zh) / size.cy);
  const LONG ox = (size.cx - zw) / 2 / 8 * 8, oy = (size.cy - zh) / 2;
  const Box want{ox + static_cast<LONG>(job.mark.x * r), oy + static_cast<LONG>(job.mark.y * r),
                 static_cast<LONG>(job.mark.w * r), static_cast<LONG>(job.mark.h * r)};
  // The zoom blends the mark's edges into gray, which the halftone renders as dots on either side.
  expect_box(pages[0].black_box(), want, 2, "centred");
}

}  // namespace

#endif  // NX_HAVE_STREAMREADER
