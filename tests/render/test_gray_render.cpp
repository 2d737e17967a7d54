// PDF pages rendered in gray for a black-only device print the same page as pages rendered in
// colour: the sample document goes through renderdrv.so both ways, both job streams are decoded,
// and the pages may differ only in a few halftone dots (at most 1 % of the pixels), never in where
// text, lines and the gray ramp lie.
#if defined(NX_HAVE_STREAMREADER) && defined(NX_SAMPLE_PDF)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nx/feature.h"
#include "nx/gdihost-sources.h"
#include "nx/gdihost.h"
#include "nx/streamreader.h"
#include "nx/strings.h"
#include "spine_test_util.h"

using namespace spinetest;

namespace {

struct Page {
  std::uint32_t width = 0, height = 0, line_bytes = 0;
  std::vector<BYTE> bits;  // 1 = black
  bool black(std::uint32_t x, std::uint32_t y) const {
    return (bits[static_cast<std::size_t>(y) * line_bytes + x / 8] >> (7 - x % 8)) & 1;
  }
};

// Prints the sample document's pages with the default settings and returns the decoded pages.
std::vector<Page> print_sample(const std::filesystem::path& dir, bool gray) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path out = dir / "job.prn";
  PrinterSetup printer_setup;
  printer_setup.port = u"FILE:" + nx::to_utf16(out.string());
  printer_setup.driver_feature = nx::drv_feature::kGDI;
  printer_setup.thread_jbig = 1;
  install_printer(printer_setup);

  std::string error;
  auto driver = nx::gdihost::DriverModule::load(NX_RENDERDRV_PATH, &error);
  EXPECT_NE(driver, nullptr) << error;
  if (driver == nullptr) return {};
  nx::gdihost::DocumentOptions options;
  options.pdf.gray_for_black_devices = gray;
  auto source = nx::gdihost::open_document(NX_SAMPLE_PDF, options, nullptr, &error);
  EXPECT_NE(source, nullptr) << error;
  if (source == nullptr) return {};
  HANDLE printer = nullptr;
  EXPECT_TRUE(OpenPrinter(kPrinter, &printer, nullptr));
  nx::gdihost::JobSetup setup;
  setup.device_name = kPrinter;
  setup.printer = printer;
  setup.document_name = u"sample.pdf";
  ENVIRONMENT env = default_settings();
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&env);
  setup.settings.assign(raw, raw + sizeof env);
  nx::gdihost::JobReport report;
  const bool printed = nx::gdihost::print_document(*driver, setup, *source, &report);
  ClosePrinter(printer);
  EXPECT_TRUE(printed) << report.error;
  // The next run installs the printer again with its own output file.
  EXPECT_TRUE(nx::spool::delete_printer(kPrinter, &error)) << error;

  std::ifstream in(out, std::ios::binary);
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Page> pages;
  nx::StreamReader reader({}, [&](const nx::DecodedPage& p) {
    pages.push_back({p.width, p.height, p.line_bytes, std::vector<BYTE>(p.bitmap.begin(), p.bitmap.end())});
  });
  reader.feed(stream);
  reader.finish();
  for (const auto& m : reader.summary().messages)
    ADD_FAILURE() << "stream reader at " << m.offset << ": " << m.text;
  return pages;
}

void compare_gray_with_colour(const std::filesystem::path& root) {
  const std::vector<Page> colour = print_sample(root / "colour", false);
  const std::vector<Page> gray = print_sample(root / "gray", true);
  ASSERT_EQ(colour.size(), 3u);
  ASSERT_EQ(gray.size(), colour.size());
  for (std::size_t k = 0; k < colour.size(); ++k) {
    SCOPED_TRACE("page " + std::to_string(k + 1));
    const Page& c = colour[k];
    const Page& g = gray[k];
    ASSERT_EQ(g.width, c.width);
    ASSERT_EQ(g.height, c.height);
    ASSERT_EQ(g.line_bytes, c.line_bytes);
    long differ = 0, black = 0;
    // Blocks of 32 x 32 pixels: a mark that moved or vanished changes the black of its block far
    // more than halftone dots of a slightly different gray do.
    constexpr std::uint32_t kBlock = 32;
    long worst_block = 0;
    for (std::uint32_t by = 0; by < c.height; by += kBlock) {
      for (std::uint32_t bx = 0; bx < c.width; bx += kBlock) {
        long cb = 0, gb = 0;
        for (std::uint32_t y = by; y < std::min(by + kBlock, c.height); ++y) {
          for (std::uint32_t x = bx; x < std::min(bx + kBlock, c.width); ++x) {
            const bool cbit = c.black(x, y), gbit = g.black(x, y);
            cb += cbit;
            gb += gbit;
            differ += cbit != gbit;
          }
        }
        black += cb;
        worst_block = std::max(worst_block, std::labs(cb - gb));
      }
    }
    const double pixels = static_cast<double>(c.width) * c.height;
    std::printf(
        "[ gray page %zu ] %ld of %.0f pixels differ from the colour-rendered page (%.3f %%), %ld black, "
        "largest change of one 32x32 block %ld pixels\n",
        k + 1, differ, pixels, 100.0 * static_cast<double>(differ) / pixels, black, worst_block);
    EXPECT_GT(black, 10000);
    EXPECT_LE(static_cast<double>(differ), pixels / 100) << "more than 1 % of the pixels changed";
    // One gray level across a whole block moves its dot count by a few dozen pixels at most.
    EXPECT_LE(worst_block, 64) << "a mark moved or vanished";
  }
}

class GrayRender : public SpineTest {};

}  // namespace

// In a child process: the loaded driver reads the platform's root folder once per process.
TEST_F(GrayRender, SamplePagesDifferOnlyInHalftoneDots) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The child's failures go to stdout, which the parent does not show: repeat them.
        compare_gray_with_colour(root());
        if (::testing::Test::HasFailure())
          std::fprintf(stderr, "the gray and colour pages differ; run the test alone for details\n");
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

#endif
