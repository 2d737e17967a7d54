// The drawing hooks through the whole driver: drawing scripts played by the engine host into the
// loaded renderdrv.so, checked on the page bitmap handed to the page processing.
#include <string>
#include <vector>

#include "nx/gdihost-sources.h"
#include "nx/gdihost.h"
#include "spine_test_util.h"

using namespace spinetest;

namespace {

bool is_black(const SeenPage& p, LONG x, LONG y) {
  const BYTE byte = p.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.fmWidthBytes) +
                           static_cast<std::size_t>(x / 8)];
  return (byte & (0x80 >> (x % 8))) == 0;  // 1 = white until the printer polarity is applied
}

long black_in(const SeenPage& p, LONG l, LONG t, LONG r, LONG b) {
  long n = 0;
  for (LONG y = t; y < b; ++y)
    for (LONG x = l; x < r; ++x) n += is_black(p, x, y) ? 1 : 0;
  return n;
}

// Plays `script` through the loaded driver; the pages seen at the hand-off.
std::vector<SeenPage> play(const std::string& script, nx::gdihost::JobReport* report) {
  Observed::get().reset(true);
  nx::gdihost::Script parsed;
  nx::gdihost::ScriptError err;
  EXPECT_TRUE(nx::gdihost::parse_script(script, &parsed, &err)) << err.text();
  auto source = nx::gdihost::make_script_source(std::move(parsed), ".");
  std::string error;
  auto driver = nx::gdihost::DriverModule::load(NX_RENDERDRV_PATH, &error);
  EXPECT_NE(driver, nullptr) << error;
  if (driver == nullptr) return {};
  HANDLE printer = nullptr;
  EXPECT_TRUE(OpenPrinter(kPrinter, &printer, nullptr));
  nx::gdihost::JobSetup setup;
  setup.device_name = kPrinter;
  setup.printer = printer;
  setup.document_name = u"hooks";
  const ENVIRONMENT env = default_settings();
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&env);
  setup.settings.assign(raw, raw + sizeof env);
  const bool printed = nx::gdihost::print_document(*driver, setup, *source, report);
  ClosePrinter(printer);
  EXPECT_TRUE(printed) << report->error;
  return Observed::get().take();
}

class HooksEndToEnd : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    PrinterSetup s;
    s.port = u"NUL:";
    install_printer(s);
  }
};

}  // namespace

// One job of four pages,
// each page showing one behaviour:
// 1. a flat 50 % gray 24-bit image copied onto the 1-bit plane is halftoned: about half its pixels
//    are black, not all of them and not none;
// 2. a rectangle stroked along the edges of its rectangular clip keeps its right column and its
//    bottom line;
// 3. each built-in hatch filled by the driver at 600 dpi shows the 16 x 16 cell;
// 4. a pattern brush with an operation outside the pattern table draws nothing and succeeds; one
//    from the table (pattern xor destination) draws.
TEST_F(HooksEndToEnd, HalftoneStrokeEdgeHatchesAndPatternRops) {
  std::string gray;
  for (int i = 0; i < 64 * 64 * 3; ++i) gray += "80";
  std::string script = "bitmap g 64 64 24 " + gray + "\nbitmap s 8 8 1 FFFFFFFFFFFFFFFF\n";
  script += "copybits 256 256 g\nnewpage\n";
  script +=
      "pen black\nclip rect 100 100 200 200\nmoveto 100 100\nlineto 200 100\nlineto 200 200\n"
      "lineto 100 200\nclosefigure\nstroke\nclip none\nnewpage\n";
  for (int k = 0; k < 6; ++k)
    script += "brush hatch " + std::to_string(k) + " black\nbitblt " + std::to_string(128 * k) + " 64 " +
              std::to_string(128 * k + 64) + " 128 patcopy\n";
  script += "newpage\nbrush hatch 4 black\nbitblt 0 0 256 256 6A6A src=s\nbitblt 512 0 768 256 5A5A\n";

  nx::gdihost::JobReport report;
  const auto pages = play(script, &report);
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(report.failed_calls, 0) << report.first_failure;

  {
    SCOPED_TRACE("gray image");
    const long black = black_in(pages[0], 256, 256, 320, 320);
    EXPECT_GT(black, 64 * 64 * 3 / 10);
    EXPECT_LT(black, 64 * 64 * 7 / 10);
    EXPECT_EQ(black_in(pages[0], 200, 200, 256, 256), 0) << "nothing outside the image";
  }
  {
    SCOPED_TRACE("stroke along the clip's edges");
    const SeenPage& p = pages[1];
    EXPECT_EQ(black_in(p, 200, 110, 201, 190), 80) << "right edge, column 200";
    EXPECT_EQ(black_in(p, 110, 200, 190, 201), 80) << "bottom edge, line 200";
    EXPECT_EQ(black_in(p, 100, 110, 101, 190), 80) << "left edge";
    EXPECT_EQ(black_in(p, 201, 100, 210, 210), 0) << "no wider than one pixel";
  }
  {
    SCOPED_TRACE("hatches at 600 dpi");
    const auto black16 = [](int hatch, LONG x, LONG y) {
      switch (hatch) {
        case 0:
          return y == 8;
        case 1:
          return x == 8;
        case 2:
          return x == y;
        case 3:
          return x == 15 - y;
        case 4:
          return x == 8 || y == 8;
        default:
          return x == y || x == 15 - y;
      }
    };
    for (int k = 0; k < 6; ++k) {
      int wrong = 0;
      for (LONG y = 64; y < 128; ++y)
        for (LONG x = 128 * k; x < 128 * k + 64; ++x)
          wrong += is_black(pages[2], x, y) != black16(k, x % 16, y % 16) ? 1 : 0;
      EXPECT_EQ(wrong, 0) << "hatch " << k;
    }
  }
  {
    SCOPED_TRACE("pattern operations");
    EXPECT_EQ(black_in(pages[3], 0, 0, 256, 256), 0) << "0x6A6A draws nothing";
    EXPECT_EQ(black_in(pages[3], 512, 0, 768, 256), 256 * 256 - 256 * 256 / 256 * 31)
        << "white page xor the cross hatch: all but the hatch lines turn black";
  }
}
