// Watermarks end to end: a printer's store managed with nxprint watermark, jobs printed with one,
// the decoded pages compared with the same job printed without it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "../imaging/stb_write_impl.h"
#include "nxprint_fixture.h"

namespace {

using nxtest::contains;
using nxtest::Outcome;

// A decoded 1-bit page: height rows of line_bytes bytes each, the leftmost pixel in the top bit.
struct Sheet {
  std::uint32_t width = 0, height = 0, line_bytes = 0;
  std::vector<BYTE> bits;  // 1 = black
  // Pixel (x, y) is the bit 0x80 >> (x % 8) of byte x / 8 in row y, so x = 10 tests mask 0x20 of
  // the row's second byte; there is no bounds check, so callers keep x < width and y < height.
  bool black(std::uint32_t x, std::uint32_t y) const {
    return bits[y * line_bytes + x / 8] & (0x80 >> (x % 8));
  }
};

// Where the watermark made pixels black that the plain job left white.
struct Added {
  // Absolute page coordinates of every added pixel; the statistics use coordinates relative to the
  // region's corner.
  std::vector<std::pair<int, int>> pixels;
  double along = 0, across = 0, centre_sum = 0, centre_diff = 0;  // statistics of x + y and x - y
};

// Collects pixels black in marked but white in plain over the half-open region [x0, x1) by [y0,
// y1), with sums of x + y and x - y taken relative to (x0, y0).
Added added_pixels(const Sheet& marked, const Sheet& plain, std::uint32_t x0, std::uint32_t y0,
                   std::uint32_t x1, std::uint32_t y1) {
  Added a;
  double s = 0, s2 = 0, d = 0, d2 = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x)
      if (marked.black(x, y) && !plain.black(x, y)) {
        a.pixels.emplace_back(static_cast<int>(x), static_cast<int>(y));
        // Each offset becomes double before the subtraction, so x - y below zero gives a negative
        // diff instead of wrapping as unsigned.
        const double sum = double(x - x0) + double(y - y0), diff = double(x - x0) - double(y - y0);
        s += sum, s2 += sum * sum, d += diff, d2 += diff * diff;
      }
  // With no added pixels every statistic stays zero; callers check pixels before trusting them.
  if (a.pixels.empty()) return a;
  const double n = static_cast<double>(a.pixels.size());
  a.centre_sum = s / n;
  a.centre_diff = d / n;
  // Standard deviation as sqrt(mean of squares minus square of mean), clamped at zero against
  // rounding; pixels (0,10), (5,5), (10,0) give across 0 and along about 8.16.
  a.across = std::sqrt(std::max(0.0, s2 / n - a.centre_sum * a.centre_sum));
  a.along = std::sqrt(std::max(0.0, d2 / n - a.centre_diff * a.centre_diff));
  return a;
}

class NxprintWatermark : public nxtest::NxprintTest {
 protected:
  // Every test starts with a printer "wm" already installed.
  void SetUp() override {
    NxprintTest::SetUp();
    add_printer("wm", {});
  }
  // Each printer's port is a file in work_ named after it.
  void add_printer(const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args{"printer", "add", name, "--port",
                                  "FILE:" + (work_ / (name + ".prn")).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome added = run(args);
    ASSERT_EQ(added.exit_code, 0) << added.err;
  }
  // Prints to a fresh output file, decodes it, and returns one Sheet per decoded page in stream
  // order; a failed print or decode errors are recorded but still return the sheets.
  std::vector<Sheet> print(const std::string& document, std::vector<std::string> options,
                           const std::string& printer = "wm") {
    // n is static, so every call in the process writes a new file name and no job overwrites an
    // earlier one.
    static int n = 0;
    const std::filesystem::path out = work_ / ("job" + std::to_string(++n) + ".prn");
    std::vector<std::string> args{"print", "-q", "-P", printer, "--output", out.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(document);
    const Outcome printed = run(args);
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    std::vector<Sheet> sheets;
    nx::StreamReader reader({}, [&](const nx::DecodedPage& p) {
      sheets.push_back(
          Sheet{p.width, p.height, p.line_bytes, std::vector<BYTE>(p.bitmap.begin(), p.bitmap.end())});
    });
    reader.feed(nxtest::read_file(out));
    reader.finish();
    EXPECT_EQ(reader.summary().errors, 0u);
    return sheets;
  }
  // The PDF for a page count is written once and reused, so plain and marked jobs print identical
  // input.
  std::string pdf(int pages) const {
    const std::filesystem::path p = work_ / ("doc" + std::to_string(pages) + ".pdf");
    if (!std::filesystem::exists(p)) std::ofstream(p, std::ios::binary) << nxtest::make_pdf(pages);
    return p.string();
  }
  // Adds the text watermark "Secret" to wm at size 72 and density 50; tests select it with
  // --watermark Secret.
  void add_secret() {
    const Outcome added = run({"watermark", "add-text", "Secret", "--text", "CONFIDENTIAL", "--size", "72",
                               "--density", "50", "-P", "wm"});
    ASSERT_EQ(added.exit_code, 0) << added.err;
  }
};

// The text rises at 45 degrees through the centre: its pixels keep x + y near the centre's and
// spread along x - y.
void expect_diagonal(const Added& a, std::uint32_t w, std::uint32_t h, const std::string& where) {
  // Requires more than 2000 added pixels, spread along x - y at least four times as far as across
  // it, with centres within 6% of w + h of the page middle.
  ASSERT_GT(a.pixels.size(), 2000u) << where;
  EXPECT_LT(a.across * 4, a.along) << where << ": across " << a.across << ", along " << a.along;
  // For a 4960 by 7016 page the centre of x + y must lie in 5988 plus or minus about 719.
  EXPECT_NEAR(a.centre_sum, (w + h) / 2.0, (w + h) * 0.06) << where;
  EXPECT_NEAR(a.centre_diff, (double(w) - double(h)) / 2.0, (w + h) * 0.06) << where;
}

TEST_F(NxprintWatermark, TheStoreHasTheBuiltInTextsAndRefusesDuplicateNames) {
  const Outcome list = run({"watermark", "list", "-P", "wm"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  // The store must list the five built-in texts before anything is added.
  for (const char* text : {"CONFIDENTIAL", "DRAFT", "COPY", "URGENT", "SAMPLE"})
    EXPECT_TRUE(contains(list.out, text)) << list.out;
  add_secret();
  // "SECRET" differs from "Secret" only by case, yet it is refused with exit 2 and the message
  // names the stored one.
  const Outcome again = run({"watermark", "add-text", "SECRET", "--text", "other", "-P", "wm"});
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_TRUE(contains(again.err, "has a watermark named \"Secret\" already")) << again.err;
  // A text with a line break is refused with exit 2.
  const Outcome bad = run({"watermark", "add-text", "Line", "--text", "two\nlines", "-P", "wm"});
  EXPECT_EQ(bad.exit_code, 2);
  // Printing with an unknown watermark fails with exit 2 and lists the store's names, the built-in
  // CONFIDENTIAL first.
  const Outcome unknown = run({"print", "-P", "wm", "--watermark", "Nope", "--output", "x.prn", pdf(1)});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_TRUE(contains(unknown.err, "has no watermark \"Nope\"; it has: CONFIDENTIAL")) << unknown.err;
  const Outcome deleted = run({"watermark", "delete", "Secret", "-P", "wm"});
  EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
  EXPECT_FALSE(contains(run({"watermark", "list", "-P", "wm"}).out, "Secret"));
}

TEST_F(NxprintWatermark, TextAtFortyFiveDegreesOnEveryPageOrTheFirstOnly) {
  add_secret();
  const std::vector<Sheet> plain = print(pdf(3), {});
  const std::vector<Sheet> marked = print(pdf(3), {"--watermark", "Secret"});
  // WMBGApply=2 must leave pages 2 and 3 exactly as the plain job prints them while page 1 carries
  // the mark.
  const std::vector<Sheet> first = print(pdf(3), {"--watermark", "Secret", "--set", "WMBGApply=2"});
  ASSERT_EQ(plain.size(), 3u);
  ASSERT_EQ(marked.size(), 3u);
  ASSERT_EQ(first.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Sheet& s = plain[i];
    expect_diagonal(added_pixels(marked[i], s, 0, 0, s.width, s.height), s.width, s.height,
                    "page " + std::to_string(i + 1));
    const Added only_first = added_pixels(first[i], s, 0, 0, s.width, s.height);
    if (i == 0)
      expect_diagonal(only_first, s.width, s.height, "first page only, page 1");
    else
      EXPECT_TRUE(only_first.pixels.empty()) << "first page only, page " << i + 1;
  }
}

TEST_F(NxprintWatermark, FourUpStampsEachCell) {
  add_secret();
  const std::vector<Sheet> plain = print(pdf(4), {"--set", "NUP=4"});
  const std::vector<Sheet> marked = print(pdf(4), {"--set", "NUP=4", "--watermark", "Secret"});
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(marked.size(), 1u);
  // Cells form a 2 by 2 grid: cell % 2 picks the column and cell / 2 the row, so cell 3 is bottom
  // right.
  const std::uint32_t w = plain[0].width / 2, h = plain[0].height / 2;
  for (std::uint32_t cell = 0; cell < 4; ++cell) {
    const std::uint32_t x0 = (cell % 2) * w, y0 = (cell / 2) * h;
    const Added a = added_pixels(marked[0], plain[0], x0, y0, x0 + w, y0 + h);
    // Each cell's mark is smaller than a full page's, so the floors drop to 500 pixels and a ratio
    // of three.
    ASSERT_GT(a.pixels.size(), 500u) << "cell " << cell;
    EXPECT_LT(a.across * 3, a.along) << "cell " << cell;
  }
}

TEST_F(NxprintWatermark, ImageLogoLandsHalftonedAtItsPosition) {
  // A mid-gray 240 x 120 logo: printed at its own size in the bottom-right corner, halftoned.
  const int lw = 240, lh = 120;
  // One channel at 128, a uniform mid-gray, with row stride lw.
  std::vector<unsigned char> gray(static_cast<std::size_t>(lw * lh), 128);
  const std::string png = (work_ / "logo.png").string();
  // stbi_write_png returns 0 when it cannot write the file.
  ASSERT_NE(stbi_write_png(png.c_str(), lw, lh, 1, gray.data(), lw), 0);
  const Outcome added = run({"watermark", "add-image", "Logo", "--file", png, "--position", "bottom-right",
                             "--shade", "normal", "-P", "wm"});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  const std::vector<Sheet> plain = print(pdf(1), {});
  const std::vector<Sheet> marked = print(pdf(1), {"--watermark", "Logo"});
  ASSERT_EQ(marked.size(), 1u);
  const Sheet& s = plain[0];
  const Added a = added_pixels(marked[0], s, 0, 0, s.width, s.height);
  ASSERT_FALSE(a.pixels.empty());
  // 1 << 30 starts left and top above any pixel coordinate so the first pixel sets them.
  int left = 1 << 30, top = 1 << 30, right = 0, bottom = 0;
  for (auto [x, y] : a.pixels) {
    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x),
    bottom = std::max(bottom, y);
  }
  // The bounding box must reach within 8 pixels of the right edge and 4 of the bottom, and start
  // no farther left or up than the logo's own size plus a small margin.
  EXPECT_GE(left, static_cast<int>(s.width) - lw - 8);
  EXPECT_GE(top, static_cast<int>(s.height) - lh - 2);
  EXPECT_GE(right, static_cast<int>(s.width) - 8);
  EXPECT_GE(bottom, static_cast<int>(s.height) - 4);
  // Halftoned, not solid: between a fifth and four fifths of the logo's area is black.
  EXPECT_GT(a.pixels.size(), static_cast<std::size_t>(lw * lh / 5));
  EXPECT_LT(a.pixels.size(), static_cast<std::size_t>(lw * lh * 4 / 5));
}

TEST_F(NxprintWatermark, RedWatermarkOfATwinColourJobIsOnTheSecondPlaneOnly) {
  // The printer is added with this DriverFeature value so it takes TwinColorEnable jobs.
  add_printer("twin", {"--set", "DriverFeature=0x08004200"});
  const Outcome added = run({"watermark", "add-text", "Red", "--text", "CONFIDENTIAL", "--size", "72",
                             "--density", "100", "-P", "twin"});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  const std::vector<std::string> twin{"--set", "TwinColorEnable=1"};
  const std::vector<Sheet> plain = print(pdf(1), twin, "twin");
  std::vector<std::string> red = twin;
  red.insert(red.end(), {"--watermark", "Red", "--set", "WMRed=1"});
  const std::vector<Sheet> marked = print(pdf(1), red, "twin");
  ASSERT_EQ(marked.size(), 1u);
  const Sheet& s = plain[0];
  // The twin-colour sheet is read as two planes stacked vertically, the main plane on top, so its
  // height must split evenly.
  ASSERT_EQ(s.height % 2, 0u);
  const std::uint32_t h = s.height / 2;
  EXPECT_TRUE(added_pixels(marked[0], s, 0, 0, s.width, h).pixels.empty()) << "main plane";
  // Coordinates are relative to the second plane's corner, so the diagonal is checked against the
  // plane's width and half height.
  expect_diagonal(added_pixels(marked[0], s, 0, h, s.width, s.height), s.width, h, "second-colour plane");
}

}  // namespace
