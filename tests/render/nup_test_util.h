// Helpers of the N-up and booklet stream tests: pages that carry their own number as a bar code,
// jobs played through the loaded driver into a FILE: port, the job stream decoded back into sheets,
// and the reading of the page numbers off a decoded sheet.
//
// A page with number k (1..31) shows seven horizontal bars across the middle half of the page:
// the first and the last are always black (they mark the page's extent), bars 1 to 5 are black
// where bit 0 to 4 of k is set. The bars are large enough to survive the reduction of 16-up and the
// halftoning, and they are read at the centre column of a cell, where no border line runs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nx/gdihost-sources.h"
#include "nx/gdihost.h"
#include "nx/paper-geometry.h"
#include "nx/streamreader.h"
#include "nx/strings.h"
#include "spine_test_util.h"

namespace nuptest {

inline constexpr SHORT kA6 = 70;
inline constexpr SHORT kA5 = 11;
// A small custom paper (0.1 mm) that keeps the many pages of the N-up tables quick to draw.
inline constexpr SHORT kCustom = DMPAPER_USER;
inline constexpr SHORT kCustomWidth = 600;
inline constexpr SHORT kCustomLength = 840;
inline constexpr DWORD kGdi = 0x08000000;
inline constexpr DWORD kBookletBits = 0x00000400 | 0x00000800;

// A 1-bit image, one byte per pixel: 1 = black.
struct Image {
  LONG w = 0, h = 0;
  std::vector<BYTE> px;
  bool black(LONG x, LONG y) const {
    return x >= 0 && y >= 0 && x < w && y < h && px[static_cast<std::size_t>(y) * w + x] != 0;
  }
};

// A decoded sheet side (printer polarity: a set bit is black).
inline Image from_decoded(const nx::DecodedPage& p) {
  Image im;
  im.w = static_cast<LONG>(p.width);
  im.h = static_cast<LONG>(p.height);
  im.px.resize(static_cast<std::size_t>(im.w) * im.h);
  for (LONG y = 0; y < im.h; ++y)
    for (LONG x = 0; x < im.w; ++x)
      im.px[static_cast<std::size_t>(y) * im.w + x] =
          (p.bitmap[static_cast<std::size_t>(y) * p.line_bytes + x / 8] >> (7 - x % 8)) & 1;
  return im;
}

// Writes the image as a PBM file (for a person looking at a failure).
inline void save_pbm(const Image& im, const std::string& path) {
  std::ofstream f(path, std::ios::binary);
  f << "P1\n" << im.w << " " << im.h << "\n";
  for (LONG y = 0; y < im.h; ++y) {
    for (LONG x = 0; x < im.w; ++x) f << (im.black(x, y) ? '1' : '0');
    f << '\n';
  }
}

// Undoes the printer's 90-degree clockwise turn: the sheet as it was composed.
inline Image turn_back(const Image& d) {
  Image s;
  s.w = d.h;
  s.h = d.w;
  s.px.resize(d.px.size());
  for (LONG y = 0; y < s.h; ++y)
    for (LONG x = 0; x < s.w; ++x) s.px[static_cast<std::size_t>(y) * s.w + x] = d.black(d.w - 1 - y, x);
  return s;
}

// The printable size of a paper at 600 dpi with the driver's margin, portrait.
inline void printable(SHORT paper, LONG* w, LONG* h) {
  auto table = nx::kFixedPaperTable;  // every paper offered, as on the test printer
  for (PAPERFORMAT& p : table) p.status |= 1;
  Lres_CalPaperSize(table, paper, kCustomWidth, kCustomLength, 600, 0, 43, w, h);
}

// Script lines that draw page number `k` on a page of w x h pixels.
inline std::string page_lines(int k, LONG w, LONG h) {
  std::string s = "brush solid black\n";
  for (int i = 0; i < 7; ++i) {
    const bool on = i == 0 || i == 6 || ((k >> (i - 1)) & 1);
    if (!on) continue;
    const LONG top = h * (12 + 11 * i) / 100;
    s += "clip rect " + std::to_string(w / 4) + " " + std::to_string(top) + " " + std::to_string(3 * w / 4) +
         " " + std::to_string(top + h * 7 / 100) + "\npaint\n";
  }
  return s + "clip none\n";
}

// One page of a script: an optional setup line, then the number.
struct ScriptPage {
  int number = 0;
  LONG w = 0, h = 0;
  std::string setup;  // e.g. "setup orientation=landscape"
};

inline std::string script_of(const std::vector<ScriptPage>& pages) {
  std::string s;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) s += "newpage\n";
    if (!pages[i].setup.empty()) s += pages[i].setup + "\n";
    s += page_lines(pages[i].number, pages[i].w, pages[i].h);
  }
  return s;
}

// Pages 1..n of one size.
inline std::vector<ScriptPage> numbered(int n, LONG w, LONG h) {
  std::vector<ScriptPage> p;
  for (int k = 1; k <= n; ++k) p.push_back({k, w, h, {}});
  return p;
}

// Reads the page number shown in the region (x0, y0, w, h) of a sheet; 0 when the region is
// blank.
inline int read_number(const Image& im, LONG x0, LONG y0, LONG w, LONG h) {
  const LONG cx = x0 + w / 2;
  struct Run {
    LONG a, b;
  };
  std::vector<Run> runs;
  for (LONG y = y0; y < y0 + h; ++y) {
    if (!im.black(cx, y)) continue;
    if (!runs.empty() && y - runs.back().b <= 3)
      runs.back().b = y;
    else
      runs.push_back({y, y});
  }
  std::erase_if(runs, [](const Run& r) { return r.b - r.a < 3; });  // border lines, halftone dots
  if (runs.size() < 2) return 0;
  const double c0 = (runs.front().a + runs.front().b) / 2.0;
  const double c6 = (runs.back().a + runs.back().b) / 2.0;
  if (c6 - c0 < h / 10.0) return 0;
  int k = 0;
  for (int i = 1; i <= 5; ++i) {
    const LONG yc = static_cast<LONG>(c0 + (c6 - c0) * i / 6.0);
    int n = 0;
    for (LONG dy = -2; dy <= 2; ++dy)
      for (LONG dx = -2; dx <= 2; ++dx) n += im.black(cx + dx, yc + dy) ? 1 : 0;
    if (n > 12) k |= 1 << (i - 1);
  }
  return k;
}

// Whether any pixel of the region is black.
inline bool any_black(const Image& im, LONG x0, LONG y0, LONG w, LONG h) {
  for (LONG y = y0; y < y0 + h; ++y)
    for (LONG x = x0; x < x0 + w; ++x)
      if (im.black(x, y)) return true;
  return false;
}

// A printer on a FILE: port in the root, with A6, A5 and A4 (automatic duplex).
inline std::filesystem::path install_file_printer(const std::filesystem::path& root, DWORD threadJbig) {
  const std::filesystem::path out = root / "job.prn";
  spinetest::PrinterSetup setup;
  setup.port = u"FILE:" + nx::to_utf16(out.string());
  setup.driver_feature = kGdi | kBookletBits;
  setup.papers = {spinetest::paper_entry(4), spinetest::paper_entry(3), spinetest::paper_entry(2)};
  setup.thread_jbig = threadJbig;
  if (std::getenv("NX_TEST_TRACE") != nullptr) {
    setup.extra.push_back(nx::spool::dword_value(u"DebugLevel", 1));
    setup.extra.push_back(nx::spool::dword_value(u"Drv", 1));
  }
  spinetest::install_printer(setup);
  return out;
}

struct JobResult {
  std::vector<Image> sheets;                 // decoded sides in stream order
  std::vector<spinetest::SeenPage> handoff;  // the records handed to the page processing
  bool ok = false;
};

// Plays `pages` with `env` through the loaded driver into the printer's FILE: port and decodes
// the stream. Failures are reported to the running test.
inline JobResult print_pages(const nx::gdihost::DriverModule& driver, const std::filesystem::path& out,
                             const ENVIRONMENT& env, const std::vector<ScriptPage>& pages) {
  JobResult r;
  std::filesystem::remove(out);
  spinetest::Observed::get().reset(false);
  nx::gdihost::Script parsed;
  nx::gdihost::ScriptError err;
  EXPECT_TRUE(nx::gdihost::parse_script(script_of(pages), &parsed, &err)) << err.text();
  auto source = nx::gdihost::make_script_source(std::move(parsed), ".");
  HANDLE printer = nullptr;
  EXPECT_TRUE(OpenPrinter(spinetest::kPrinter, &printer, nullptr));
  nx::gdihost::JobSetup setup;
  setup.device_name = spinetest::kPrinter;
  setup.printer = printer;
  setup.document_name = u"nup";
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&env);
  setup.settings.assign(raw, raw + sizeof env);
  nx::gdihost::JobReport report;
  const bool printed = nx::gdihost::print_document(driver, setup, *source, &report);
  ClosePrinter(printer);
  EXPECT_TRUE(printed) << report.error;
  r.handoff = spinetest::Observed::get().take();
  std::ifstream in(out, std::ios::binary);
  EXPECT_TRUE(in) << "the job reached the FILE: port";
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nx::StreamReader reader({}, [&](const nx::DecodedPage& p) { r.sheets.push_back(from_decoded(p)); });
  reader.feed(stream);
  reader.finish();
  for (const auto& m : reader.summary().messages)
    ADD_FAILURE() << "stream reader at " << m.offset << ": " << m.text;
  EXPECT_TRUE(reader.summary().complete);
  r.ok = printed && reader.summary().complete;
  return r;
}

// The driver's defaults with the paper and orientation of a test.
inline ENVIRONMENT settings(SHORT paper, SHORT orientation) {
  ENVIRONMENT env = spinetest::default_settings();
  env.dm.dmPaperSize = paper;
  if (paper == kCustom) {
    env.dm.dmPaperWidth = kCustomWidth;
    env.dm.dmPaperLength = kCustomLength;
  }
  env.dm.dmOrientation = orientation;
  // The paper N-up and booklet sheets are fitted to (the settings' default is A4).
  env.pdm.ScaleToPage = paper;
  return env;
}

}  // namespace nuptest
