// End to end: the engine host loads renderdrv.so and prints a PDF into a spooler job despooled to a
// FILE: port; the stream reader decodes the file back to exactly the pages the driver compressed.
// Two documents: a small one made here (quick, every mode) and the project's sample document
// (text, fine lines, gray ramps, a picture, red elements, a landscape page).
#if defined(NX_HAVE_STREAMREADER)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "nx/feature.h"
#include "nx/gdihost-sources.h"
#include "nx/gdihost.h"
#include "nx/prnt-observer.h"
#include "nx/streamreader.h"
#include "nx/strings.h"
#include "nx_test_pdf.h"
#include "spine_test_util.h"

using namespace spinetest;

namespace {

// `pages` A4 pages, each with a black square and a diagonal stroke at a page-specific place.
std::string make_pdf(int pages) {
  std::vector<nxtest::PdfPage> list;
  for (int k = 0; k < pages; ++k) {
    list.push_back({595, 842,
                    "0 g " + std::to_string(72 * (k + 1)) + " 698 72 72 re f 3 w 50 " +
                        std::to_string(100 + 40 * k) + " m 545 780 l S\n"});
  }
  return nxtest::pdf_file(list);
}

struct Case {
  const char* name;
  DWORD extra_feature;         // DriverFeature bits beside GDI
  std::vector<LONG> features;  // FEATURE capability codes
  SHORT dpi;
  int pages;
  DWORD mode;                      // expected compression mode
  BYTE bits;                       // expected bits per sample
  bool encrypted;                  // expected
  int resolution;                  // expected RESOLUTION of the header
  const char* document = nullptr;  // a PDF file to print; nullptr: `pages` pages made by make_pdf
  int first_page = 0;              // 0-based page range of `document`
  int last_page = -1;              // -1: to its end
};

// The bitmaps the driver compressed, by page index: with worker threads pages are compressed on
// image threads and may finish out of order.
std::mutex g_compressed_mutex;
std::map<DWORD, std::vector<BYTE>> g_compressed;

}  // namespace

extern "C" void nx_render_record_observer(const PageJob* lpJob, const BYTE* bits, LONG, LONG height,
                                          LONG lineBytes) {
  std::lock_guard lock(g_compressed_mutex);
  g_compressed[lpJob->epPageIndex].assign(
      bits, bits + static_cast<std::size_t>(height) * static_cast<std::size_t>(lineBytes));
}

// The leak checker of sanitizer builds: fontconfig, which poppler asks for the fonts of a PDF with
// text, keeps blocks of its configuration for the life of the process and nothing in poppler
// releases them. They are not ours; everything else is still checked.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace {

constexpr char16_t kKey[] = u"K3y-of-16-chars!";
constexpr char16_t kIv[] = u"iv:0123456789abc";

class OutputEndToEnd : public SpineTest, public ::testing::WithParamInterface<Case> {};

}  // namespace

namespace {

void print_and_decode(const Case& c, const std::filesystem::path& root) {
  const std::filesystem::path out = root / "job.prn";
  PrinterSetup printer_setup;
  printer_setup.port = u"FILE:" + nx::to_utf16(out.string());
  printer_setup.driver_feature = nx::drv_feature::kGDI | c.extra_feature;
  printer_setup.features = c.features;
  printer_setup.thread_jbig = 1;
  printer_setup.extra.push_back(nx::spool::sz_value(u"AESKey", kKey));
  printer_setup.extra.push_back(nx::spool::sz_value(u"AESIV", kIv));
  if (std::getenv("NX_OUTPUT_TRACE") != nullptr) {
    printer_setup.extra.push_back(nx::spool::dword_value(u"DebugLevel", 1));
    printer_setup.extra.push_back(nx::spool::dword_value(u"Drv", 1));
  }
  install_printer(printer_setup);
  std::filesystem::path pdf = root / "doc.pdf";
  if (c.document != nullptr) {
    pdf = c.document;
    ASSERT_TRUE(std::filesystem::exists(pdf)) << pdf << " is made by the build (target sample_documents)";
  } else {
    std::ofstream f(pdf, std::ios::binary);
    f << make_pdf(c.pages);
  }
  Observed::get().reset(false);
  g_compressed.clear();

  std::string error;
  auto driver = nx::gdihost::DriverModule::load(NX_RENDERDRV_PATH, &error);
  ASSERT_NE(driver, nullptr) << error;
  nx::gdihost::DocumentOptions document_options;
  document_options.pdf.first_page = c.first_page;
  document_options.pdf.last_page = c.last_page;
  auto source = nx::gdihost::open_document(pdf.string(), document_options, nullptr, &error);
  ASSERT_NE(source, nullptr) << error;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinter(kPrinter, &printer, nullptr));
  nx::gdihost::JobSetup setup;
  setup.device_name = kPrinter;
  setup.printer = printer;
  setup.document_name = u"C:\\reports\\Microsoft Word - out\"put\r\n.pdf";
  ENVIRONMENT env = default_settings();
  env.dm.dmPrintQuality = c.dpi;
  env.dm.dmYResolution = c.dpi;
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&env);
  setup.settings.assign(raw, raw + sizeof env);
  nx::gdihost::JobReport report;
  const bool printed = nx::gdihost::print_document(*driver, setup, *source, &report);
  ClosePrinter(printer);
  ASSERT_TRUE(printed) << report.error;
  const auto seen = Observed::get().take();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(c.pages));
  ASSERT_EQ(g_compressed.size(), static_cast<std::size_t>(c.pages));

  std::ifstream in(out, std::ios::binary);
  ASSERT_TRUE(in) << "the job reached the FILE: port";
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(stream.size() % 512, 0u);

  nx::StreamReaderOptions options;
  nx::AesKeyMaterial key;
  ASSERT_TRUE(nx::aes_text_to_bytes(nx::to_utf8(kKey), "key", key.key, nullptr));
  ASSERT_TRUE(nx::aes_text_to_bytes(nx::to_utf8(kIv), "iv", key.iv, nullptr));
  options.key = key;
  std::vector<std::vector<BYTE>> decoded;
  nx::StreamReader reader(
      options, [&](const nx::DecodedPage& p) { decoded.emplace_back(p.bitmap.begin(), p.bitmap.end()); });
  reader.feed(stream);
  reader.finish();
  const nx::StreamSummary& summary = reader.summary();
  for (const auto& m : summary.messages) ADD_FAILURE() << "stream reader at " << m.offset << ": " << m.text;
  EXPECT_TRUE(summary.complete);
  ASSERT_EQ(summary.jobs.size(), 1u);
  const nx::PjlJobSummary& job = summary.jobs[0];
  EXPECT_EQ(job.encrypted, c.encrypted);
  EXPECT_EQ(job.total_pages, c.pages);
  EXPECT_EQ(job.bits_per_pixel, c.bits);
  EXPECT_EQ(job.resolution, c.resolution);
  for (const auto& comment : job.comments) {
    EXPECT_EQ(comment.find('\r'), std::string::npos);
  }
  ASSERT_EQ(decoded.size(), static_cast<std::size_t>(c.pages));
  for (std::size_t k = 0; k < decoded.size(); ++k) {
    SCOPED_TRACE("page " + std::to_string(k + 1));
    const nx::PageSummary& page = summary.pages[k];
    EXPECT_GT(page.header.blackDots, 0u) << "every page of both documents carries marks";
    EXPECT_EQ(page.header.compressMode, c.mode);
    EXPECT_EQ(page.header.bitsPerSample, c.bits);
    EXPECT_EQ(page.encrypted, c.encrypted);
    EXPECT_EQ(page.header.width, static_cast<DWORD>(seen[k].fmWidth));
    EXPECT_EQ(page.header.height, static_cast<DWORD>(seen[k].fmHeight));
    const std::vector<BYTE>& compressed = std::next(g_compressed.begin(), static_cast<long>(k))->second;
    ASSERT_EQ(decoded[k].size(), compressed.size());
    for (std::size_t i = 0; i < decoded[k].size(); ++i) {
      if (decoded[k][i] != compressed[i]) {
        ADD_FAILURE() << "the decoded page differs from the page the driver compressed at byte " << i
                      << ": 0x" << std::hex << int{decoded[k][i]} << " instead of 0x" << int{compressed[i]};
        break;
      }
    }
  }
}

}  // namespace

// Each case runs in a child process of its own: the loaded driver keeps its own copy of the
// platform, whose root folder is read once per process, so a second job in this process would
// look for its printer in the first test's root.
TEST_P(OutputEndToEnd, PrintedPdfDecodesToTheCompressedPages) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        print_and_decode(GetParam(), root());
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Pages 600 dpi unless said; 1200 dpi and 2-bit on a printer without a true 1200 dpi engine.
INSTANTIATE_TEST_SUITE_P(
    Modes, OutputEndToEnd,
    ::testing::Values(Case{"mode0", 0, {8}, 600, 2, 0, 1, false, 600},
                      Case{"mode1", 0, {}, 600, 3, 1, 1, false, 600},
                      Case{"mode2", nx::drv_feature::kQuillChip, {}, 600, 2, 2, 1, false, 600},
                      Case{"mode3", 0, {5}, 600, 2, 3, 1, false, 600},
                      Case{"mode4", nx::drv_feature::kQuillChip, {5}, 600, 2, 4, 1, false, 600},
                      Case{"mode1_aes", 0, {10}, 600, 2, 1, 1, true, 600},
                      Case{"mode3_aes", 0, {5, 10}, 600, 2, 3, 1, true, 600},
                      Case{"mode0_aes", 0, {8, 10}, 600, 1, 0, 1, true, 600},
                      Case{"dpi1200", 0, {}, 1200, 1, 1, 1, false, 1200},
                      Case{"dpi1200_aes", 0, {10}, 1200, 1, 1, 1, true, 1200},
                      Case{"dpi1200_as600_ret", 0, {12}, 1200, 1, 1, 1, false, 600},
                      Case{"dpi1200_2bit", 0, {9}, 1200, 1, 1, 2, false, 600},
                      Case{"dpi1200_2bit_aes_mode3", 0, {9, 10, 5}, 1200, 1, 3, 2, true, 600}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

#if defined(NX_SAMPLE_PDF)
// The sample document: all three pages in every mode without encryption, its first page in every
// mode with encryption, its landscape page at 1200 dpi and its first page in 2-bit mode.
INSTANTIATE_TEST_SUITE_P(
    Sample, OutputEndToEnd,
    ::testing::Values(
        Case{"mode0", 0, {8}, 600, 3, 0, 1, false, 600, NX_SAMPLE_PDF},
        Case{"mode1", 0, {}, 600, 3, 1, 1, false, 600, NX_SAMPLE_PDF},
        Case{"mode2", nx::drv_feature::kQuillChip, {}, 600, 3, 2, 1, false, 600, NX_SAMPLE_PDF},
        Case{"mode3", 0, {5}, 600, 3, 3, 1, false, 600, NX_SAMPLE_PDF},
        Case{"mode4", nx::drv_feature::kQuillChip, {5}, 600, 3, 4, 1, false, 600, NX_SAMPLE_PDF},
        Case{"mode0_aes", 0, {8, 10}, 600, 1, 0, 1, true, 600, NX_SAMPLE_PDF, 0, 0},
        Case{"mode1_aes", 0, {10}, 600, 1, 1, 1, true, 600, NX_SAMPLE_PDF, 0, 0},
        Case{"mode2_aes", nx::drv_feature::kQuillChip, {10}, 600, 1, 2, 1, true, 600, NX_SAMPLE_PDF, 0, 0},
        Case{"mode3_aes", 0, {5, 10}, 600, 1, 3, 1, true, 600, NX_SAMPLE_PDF, 0, 0},
        Case{"mode4_aes", nx::drv_feature::kQuillChip, {5, 10}, 600, 1, 4, 1, true, 600, NX_SAMPLE_PDF, 0, 0},
        Case{"dpi1200_landscape", 0, {}, 1200, 1, 1, 1, false, 1200, NX_SAMPLE_PDF, 2, 2},
        Case{"dpi1200_2bit_aes", 0, {9, 10}, 1200, 1, 1, 2, true, 600, NX_SAMPLE_PDF, 0, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
#endif

#endif
