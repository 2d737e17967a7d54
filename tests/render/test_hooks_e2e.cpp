// The drawing hooks through the whole driver and back: drawing scripts played by the engine host
// into the loaded renderdrv.so, the job despooled to a FILE: port, the stream decoded again, and
// each behaviour checked on the decoded page (1 = black), as the printer would print it.
#if defined(NX_HAVE_STREAMREADER)

#include <gtest/gtest-spi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nx/gdihost-sources.h"
#include "nx/gdihost.h"
#include "nx/streamreader.h"
#include "nx/strings.h"
#include "spine_test_util.h"

using namespace spinetest;

namespace {

struct Page {
  LONG width = 0, height = 0, line_bytes = 0;
  std::vector<BYTE> bits;  // 1 = black

  bool black(LONG x, LONG y) const {
    return (bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(line_bytes) +
                 static_cast<std::size_t>(x / 8)] &
            (0x80 >> (x % 8))) != 0;
  }
  long black_in(LONG l, LONG t, LONG r, LONG b) const {
    long n = 0;
    for (LONG y = t; y < b; ++y)
      for (LONG x = l; x < r; ++x) n += black(x, y) ? 1 : 0;
    return n;
  }
};

struct Printed {
  std::vector<Page> pages;
  long failed_calls = 0;
  std::string first_failure;
  int bands = 0;  // bands the engine drew, over all pages
};

// Plays `script` with `env` through the loaded driver into a FILE: port and decodes the job. The
// printer is installed by the first job of the root.
void print_script(const std::filesystem::path& root, const std::string& script, const ENVIRONMENT& env,
                  Printed* out) {
  const std::filesystem::path file = root / "hooks.prn";
  std::filesystem::remove(file);
  HANDLE existing = nullptr;
  if (OpenPrinter(kPrinter, &existing, nullptr)) {
    ClosePrinter(existing);
  } else {
    PrinterSetup printer_setup;
    printer_setup.port = u"FILE:" + nx::to_utf16(file.string());
    printer_setup.features = {8};  // pages sent uncompressed: quicker, and the page is the same
    install_printer(printer_setup);
  }

  nx::gdihost::Script parsed;
  nx::gdihost::ScriptError err;
  ASSERT_TRUE(nx::gdihost::parse_script(script, &parsed, &err)) << err.text();
  auto source = nx::gdihost::make_script_source(std::move(parsed), ".");
  std::string error;
  auto driver = nx::gdihost::DriverModule::load(NX_RENDERDRV_PATH, &error);
  ASSERT_NE(driver, nullptr) << error;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinter(kPrinter, &printer, nullptr));
  nx::gdihost::JobSetup setup;
  setup.device_name = kPrinter;
  setup.printer = printer;
  setup.document_name = u"hooks";
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&env);
  setup.settings.assign(raw, raw + sizeof env);
  nx::gdihost::JobReport report;
  const bool printed = nx::gdihost::print_document(*driver, setup, *source, &report);
  ClosePrinter(printer);
  ASSERT_TRUE(printed) << report.error;
  out->failed_calls = report.failed_calls;
  out->first_failure = report.first_failure;
  out->bands = report.bands;

  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "the job reached the FILE: port";
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nx::StreamReader reader({}, [&](const nx::DecodedPage& p) {
    Page page;
    page.width = static_cast<LONG>(p.width);
    page.height = static_cast<LONG>(p.height);
    page.line_bytes = static_cast<LONG>(p.line_bytes);
    page.bits.assign(p.bitmap.begin(), p.bitmap.end());
    out->pages.push_back(std::move(page));
  });
  reader.feed(stream);
  reader.finish();
  for (const auto& m : reader.summary().messages)
    ADD_FAILURE() << "stream reader at " << m.offset << ": " << m.text;
  EXPECT_TRUE(reader.summary().complete);
}

// Runs `body` in a child process: the loaded driver keeps its own copy of the platform, whose root
// folder is read once per process, so every job gets a process of its own. The child's failures
// are printed on its standard error, which the parent shows.
void in_child(const std::function<void()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::testing::TestPartResultArray results;
        {
          ::testing::ScopedFakeTestPartResultReporter reporter(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
          body();
        }
        int failures = 0;
        for (int i = 0; i < results.size(); ++i) {
          const ::testing::TestPartResult& r = results.GetTestPartResult(i);
          if (!r.failed()) continue;
          ++failures;
          std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
                       r.message());
        }
        std::exit(failures == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

class HooksEndToEnd : public SpineTest {};

// Whether the built-in hatch `hatch` is black at (x, y) of its 16 x 16 cell (the cell of every
// resolution above 300 dpi), lines one pixel wide.
bool hatch_black(int hatch, LONG x, LONG y) {
  constexpr LONG cell = 16;
  constexpr LONG mid = cell / 2;
  x %= cell;
  y %= cell;
  switch (hatch) {
    case 0:
      return y == mid;
    case 1:
      return x == mid;
    case 2:
      return x == y;
    case 3:
      return x == cell - 1 - y;
    case 4:
      return x == mid || y == mid;
    default:
      return x == y || x == cell - 1 - y;
  }
}

// The pattern operations on plane bits (1 = white), one pixel at a time; nullopt for operations
// outside the table.
std::optional<bool> rop_of(unsigned rop, bool d, bool p) {
  switch (rop) {
    case 0xF0F0:
      return p;
    case 0x0F0F:
      return !p;
    case 0xA0A0:
      return d && p;
    case 0x0A0A:
      return d && !p;
    case 0x0505:
      return !(d || p);
    case 0x5050:
      return !d && p;
    case 0x5A5A:
      return d != p;
    case 0xA5A5:
      return d == p;
    case 0xFAFA:
      return d || p;
    case 0xAFAF:
      return d || !p;
    case 0x5F5F:
      return !(d && p);
    case 0xF5F5:
      return !d || p;
    default:
      return std::nullopt;
  }
}

constexpr unsigned kRops[] = {0xF0F0, 0x0F0F, 0xA0A0, 0x0A0A, 0x0505, 0x5050, 0x5A5A,
                              0xA5A5, 0xFAFA, 0xAFAF, 0x5F5F, 0xF5F5, 0x6A6A};

std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}

// A4, or a user-defined paper of `width` x `length` (0.1 mm).
ENVIRONMENT settings_at(int dpi, SHORT width = 0, SHORT length = 0) {
  ENVIRONMENT env = default_settings();
  if (width != 0) {
    env.dm.dmPaperSize = DMPAPER_USER;
    env.dm.dmPaperWidth = width;
    env.dm.dmPaperLength = length;
  }
  env.dm.dmPrintQuality = static_cast<SHORT>(dpi);
  env.dm.dmYResolution = static_cast<SHORT>(dpi);
  return env;
}

}  // namespace

// Red, near-red and white fills with twin colour on and off. With twin colour the record carries
// the main plane above the second-colour plane: red lands below only, near-red above only, and a
// white fill clears black on both.
TEST_F(HooksEndToEnd, TwinColourFills) {
  for (const bool twin : {true, false}) {
    SCOPED_TRACE(twin ? "twin colour on" : "twin colour off");
    in_child([&] {
      ENVIRONMENT env = default_settings();
      env.pdm.TwinColorEnable = twin ? 1 : 0;
      env.pdm.TwinColorDiff = 30;
      env.pdm.QualityMode = 0;
      const auto rect = [](int l, int t, int r, int b) {
        return "moveto " + std::to_string(l) + " " + std::to_string(t) + "\nlineto " + std::to_string(r) +
               " " + std::to_string(t) + "\nlineto " + std::to_string(r) + " " + std::to_string(b) +
               "\nlineto " + std::to_string(l) + " " + std::to_string(b) + "\nclosefigure\nfill\n";
      };
      std::string script;
      script += "brush solid red\n" + rect(100, 100, 300, 300);      // red
      script += "brush solid #C8B400\n" + rect(400, 100, 600, 300);  // near-red (200, 180, 0)
      script += "brush solid black\n" + rect(700, 100, 900, 300);    // black, then
      script += "brush solid white\n" + rect(750, 150, 850, 250);    //   white over it
      script += "brush solid red\n" + rect(1000, 100, 1200, 300);    // red, then
      script += "brush solid white\n" + rect(1050, 150, 1150, 250);  //   white over it
      Printed p;
      print_script(root(), script, env, &p);
      ASSERT_EQ(p.pages.size(), 1u);
      EXPECT_EQ(p.failed_calls, 0) << p.first_failure;
      const Page& pg = p.pages[0];
      if (!twin) {
        EXPECT_GT(pg.black_in(110, 110, 290, 290), 0) << "red on the main plane";
        EXPECT_GT(pg.black_in(410, 110, 590, 290), 0) << "near-red on the main plane";
        EXPECT_EQ(pg.black_in(760, 160, 840, 240), 0) << "white clears black";
        EXPECT_EQ(pg.black_in(701, 101, 749, 299), 48 * 198) << "black around it stays";
        EXPECT_EQ(pg.black_in(1060, 160, 1140, 240), 0) << "white clears red";
        return;
      }
      ASSERT_EQ(pg.height % 2, 0);
      const LONG h = pg.height / 2;  // the second-colour plane starts here
      EXPECT_EQ(pg.black_in(110, 110, 290, 290), 0) << "red is not on the main plane";
      EXPECT_GT(pg.black_in(110, h + 110, 290, h + 290), 0) << "red is on the second-colour plane";
      EXPECT_GT(pg.black_in(410, 110, 590, 290), 0) << "near-red is on the main plane";
      EXPECT_EQ(pg.black_in(410, h + 110, 590, h + 290), 0) << "near-red is not on the second-colour plane";
      EXPECT_EQ(pg.black_in(760, 160, 840, 240), 0) << "white clears the main plane";
      EXPECT_EQ(pg.black_in(701, 101, 749, 299), 48 * 198) << "black around it stays";
      EXPECT_EQ(pg.black_in(1060, h + 160, 1140, h + 240), 0) << "white clears the second-colour plane";
      EXPECT_GT(pg.black_in(1001, h + 101, 1049, h + 299), 0) << "red around it stays";
      EXPECT_EQ(pg.black_in(1001, 101, 1199, 299), 0) << "red never reaches the main plane";
    });
  }
}

// At 600 and 1200 dpi, the resolutions a job can have (the 8 x 8 hatch cells of 300 dpi and below
// are shown on the realised brush itself): a flat 50 % gray 24-bit image on the 1-bit plane is
// halftoned; a stroke along the edges of its rectangular clip keeps its right column and bottom
// line; each hatch shows its 16 x 16 cell; every pattern operation of the table gives its result on
// a half-black destination, and one outside the table draws nothing and succeeds.
TEST_F(HooksEndToEnd, HalftoneStrokeHatchesAndPatternOperations) {
  for (const int dpi : {600, 1200}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    in_child([&] {
      std::string gray;
      for (int i = 0; i < 64 * 64 * 3; ++i) gray += "80";
      std::string script = "bitmap g 64 64 24 " + gray + "\nbitmap s 8 8 1 FFFFFFFFFFFFFFFF\n";
      script += "copybits 256 256 g\n";
      script +=
          "pen black\nclip rect 100 100 200 200\nmoveto 100 100\nlineto 200 100\nlineto 200 200\n"
          "lineto 100 200\nclosefigure\nstroke\nclip none\nnewpage\n";
      for (int k = 0; k < 6; ++k)
        script += "brush hatch " + std::to_string(k) + " black\nbitblt " + std::to_string(128 * k) + " 64 " +
                  std::to_string(128 * k + 64) + " 128 patcopy\n";
      script += "newpage\n";
      // Operation k in the cell at x = 128 k: the left half black first, then the cross hatch.
      for (std::size_t k = 0; k < std::size(kRops); ++k) {
        const int l = 128 * static_cast<int>(k);
        script += "brush solid black\nbitblt " + std::to_string(l) + " 64 " + std::to_string(l + 32) +
                  " 128 patcopy\n";
        // An operation outside the table reads the source too; the script then names one.
        script += "brush hatch 4 black\nbitblt " + std::to_string(l) + " 64 " + std::to_string(l + 64) +
                  " 128 " + hex2(kRops[k]) + (rop_of(kRops[k], false, false) ? "\n" : " src=s\n");
      }
      Printed p;
      print_script(root(), script, settings_at(dpi), &p);
      ASSERT_EQ(p.pages.size(), 3u);
      EXPECT_EQ(p.failed_calls, 0) << p.first_failure;
      {
        SCOPED_TRACE("gray image");
        const Page& pg = p.pages[0];
        const long black = pg.black_in(256, 256, 320, 320);
        EXPECT_GT(black, 64 * 64 * 35 / 100);
        EXPECT_LT(black, 64 * 64 * 65 / 100);
        EXPECT_EQ(pg.black_in(210, 210, 256, 256), 0) << "nothing outside the image";
      }
      {
        SCOPED_TRACE("stroke along the clip's edges");
        const Page& pg = p.pages[0];
        EXPECT_EQ(pg.black_in(200, 110, 201, 190), 80) << "right edge, column 200";
        EXPECT_EQ(pg.black_in(110, 200, 190, 201), 80) << "bottom edge, line 200";
        EXPECT_EQ(pg.black_in(100, 110, 101, 190), 80) << "left edge";
        EXPECT_EQ(pg.black_in(201, 100, 210, 210), 0) << "no wider than one pixel";
      }
      for (int k = 0; k < 6; ++k) {
        int wrong = 0;
        for (LONG y = 64; y < 128; ++y)
          for (LONG x = 128 * k; x < 128 * k + 64; ++x)
            wrong += p.pages[1].black(x, y) != hatch_black(k, x, y) ? 1 : 0;
        EXPECT_EQ(wrong, 0) << "hatch " << k;
      }
      for (std::size_t k = 0; k < std::size(kRops); ++k) {
        const LONG l = 128 * static_cast<LONG>(k);
        int wrong = 0;
        for (LONG y = 64; y < 128; ++y)
          for (LONG x = l; x < l + 64; ++x) {
            const bool before_black = x < l + 32;
            const auto white = rop_of(kRops[k], !before_black, !hatch_black(4, x, y));
            const bool expected = white ? !*white : before_black;
            wrong += p.pages[2].black(x, y) != expected ? 1 : 0;
          }
        EXPECT_EQ(wrong, 0) << "operation 0x" << hex2(kRops[k]);
        EXPECT_EQ(p.pages[2].black_in(l + 64, 64, l + 128, 128), 0) << "nothing beside the cell";
      }
    });
  }
}

// A page drawn in bands (297 x 600 mm at 1200 dpi) and the same drawing on a page that is one band
// (297 x 350 mm) give the same pixels where the drawing crosses the band boundary: halftoned copies and
// stretches, gradients, hatches, pattern brushes, a thick stroke and text continue seamlessly.
TEST_F(HooksEndToEnd, BandedPageHasNoSeam) {
  in_child([&] {
    std::string ramp;  // 64 x 64, gray from left to right with a little blue from top to bottom
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        char px[8];
        std::snprintf(px, sizeof px, "%02X%02X%02X", 40 + 2 * y, 20 + 3 * x, 20 + 3 * x);
        ramp += px;
      }
    // The drawing spans lines 11000 to 16000; the long page's band boundary lies between them.
    std::string script = "bitmap r 64 64 24 " + ramp + "\n";
    script += "stretch 200 11000 2200 16000 r mode=halftone\n";
    for (int k = 0; k < 78; ++k)  // copies at their size, stacked down across the whole range
      script += "copybits 2400 " + std::to_string(11000 + 64 * k) + " r\n";
    script += "brush hatch 5 black\nbitblt 2600 11000 3600 16000 patcopy\n";
    script += "brush pattern 8 8 7FBFDFEFF7FBFDFE c0=black c1=white\nbitblt 3800 11000 4800 16000 patcopy\n";
    script += "bitblt 3800 11000 4800 16000 5A5A\n";
    script += "gradient rect 5000 11000 6000 16000 black white vertical\n";
    script += "gradient triangle 6200 11000 black 7200 11000 white 6700 16000 #808080\n";
    script += "pen black width=24 geometric\nmoveto 7400 11000\nlineto 9200 16000\nstroke\n";
    for (int k = 0; k < 10; ++k)
      script += "text 200 " + std::to_string(11300 + 500 * k) + " \"Seam 0123 WWW\" size=120\n";
    Printed banded, whole;
    print_script(root(), script, settings_at(1200, 2970, 6000), &banded);
    ASSERT_EQ(banded.pages.size(), 1u);
    print_script(root(), script, settings_at(1200, 2970, 3500), &whole);
    ASSERT_EQ(whole.pages.size(), 1u);
    EXPECT_GT(banded.bands, 1) << "the long page is drawn in bands (" << banded.pages[0].width << " x "
                               << banded.pages[0].height << ")";
    EXPECT_EQ(whole.bands, 1) << "the short page is one band";
    EXPECT_EQ(banded.failed_calls, 0) << banded.first_failure;
    EXPECT_EQ(whole.failed_calls, 0) << whole.first_failure;
    const Page& a = banded.pages[0];
    const Page& b = whole.pages[0];
    ASSERT_GE(b.width, 9300);
    ASSERT_GE(b.height, 16100);
    long differ = 0;
    LONG first_x = -1, first_y = -1;
    for (LONG y = 10900; y < 16100; ++y)
      for (LONG x = 0; x < 9300; ++x)
        if (a.black(x, y) != b.black(x, y)) {
          if (differ++ == 0) {
            first_x = x;
            first_y = y;
          }
        }
    EXPECT_EQ(differ, 0) << "first difference at (" << first_x << ", " << first_y << ")";
    EXPECT_GT(b.black_in(0, 10900, 9300, 16100), 1000000) << "the drawing is there";
  });
}

#endif
