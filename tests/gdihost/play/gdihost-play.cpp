// gdihost_play: plays a PDF, an image or a drawing script into a graphics driver module through
// the engine host and prints what happened. The device (size, resolution, banding, format) is the
// test driver's, described by its settings record; another driver gets the same record.
//
//   gdihost_play [--driver FILE] [--dpi N] [--band LINES] [--bpp 1|8|24] [--mono] [--fit|--actual]
//                [--slice-bytes N] [--log FILE] [--dump DIR] [--no-draw] [--quiet] DOCUMENT
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "nx/gdihost-sources.h"
#include "nx/gdihost.h"
#include "nx/strings.h"
#include "testdrv-record.h"

// Exit status: 2 when the driver or the document cannot be opened, 1 when the job fails, 3 when it
// printed but drawing calls failed, 0 otherwise; CLI11_PARSE returns from main on bad options or
// help.
int main(int argc, char** argv) {
  CLI::App app{"Plays a PDF, image or drawing script into a graphics driver through the engine host"};
  std::string driver_path = NX_TESTDRV_PATH;
  std::string document, log_path, dump_dir;
  int dpi = 600, band = 0, bpp = 1;
  bool mono = false, fit = false, actual = false, no_draw = false, quiet = false;
  // The default is PdfOptions' own, so leaving out --slice-bytes changes nothing.
  std::size_t slice_bytes = nx::gdihost::PdfOptions{}.slice_bytes;
  app.add_option("--driver", driver_path, "graphics driver module (default: the test driver)");
  app.add_option("--dpi", dpi, "device resolution")->check(CLI::Range(72, 2400));
  app.add_option("--band", band, "lines per band; 0 = whole-page surface")->check(CLI::Range(0, 100000));
  app.add_option("--bpp", bpp, "device surface: 1, 8 or 24 bits per pixel")->check(CLI::IsMember({1, 8, 24}));
  app.add_flag("--mono", mono, "PDF pages as poppler's 1-bit output (1-bit devices)");
  app.add_option("--slice-bytes", slice_bytes, "memory of one rendered PDF slice");
  app.add_flag("--fit", fit, "images: fit the printable area (default)");
  app.add_flag("--actual", actual, "images: at their own resolution");
  app.add_option("--log", log_path, "the test driver's call log");
  app.add_option("--dump", dump_dir, "folder for the test driver's finished pages");
  app.add_flag("--no-draw", no_draw, "the test driver only logs (a null sink)");
  app.add_flag("--quiet", quiet, "print nothing on success");
  app.add_option("document", document, "PDF, image or drawing script")->required();
  CLI11_PARSE(app, argc, argv);

  // An A4 sheet with the printable area 1/6 inch inside each edge, its width a multiple of 32.
  TestDrvPrivate p{};
  // Only the four signature bytes are copied, with no terminator.
  std::memcpy(p.signature, "TDRV", 4);
  const LONG offset = dpi / 6;
  // Millimetres to device pixels, rounded: at 600 dpi the sheet is 4961 x 7016 and the offset is
  // 100.
  const auto paper_w = static_cast<LONG>(210.0 / 25.4 * dpi + 0.5),
             paper_h = static_cast<LONG>(297.0 / 25.4 * dpi + 0.5);
  // Width rounded down to a multiple of 32 pixels: at 600 dpi (4961 - 200) / 32 * 32 = 4736; the
  // height is 7016 - 200 = 6816.
  p.width = static_cast<DWORD>((paper_w - 2 * offset) / 32 * 32);
  p.height = static_cast<DWORD>(paper_h - 2 * offset);
  p.offset_x = p.offset_y = offset;
  p.dpi = static_cast<DWORD>(dpi);
  // --band 0 turns banding off, giving a whole-page surface.
  p.banding = band > 0;
  p.band_height = static_cast<DWORD>(band);
  p.format = bpp == 1 ? BMF_1BPP : bpp == 8 ? BMF_8BPP : BMF_24BPP;
  p.draw = no_draw ? 0 : 1;
  // Empty when --log or --dump is not given; longer paths are cut to fit the record's arrays.
  std::snprintf(p.log_path, sizeof p.log_path, "%s", log_path.c_str());
  std::snprintf(p.dump_dir, sizeof p.dump_dir, "%s", dump_dir.c_str());

  nx::gdihost::DocumentOptions options;
  // --mono asks for PDF pages as 1-bit pixels, otherwise 24-bit colour; pairing it with a 1-bit
  // device is left to the user.
  options.pdf.pixels = mono ? nx::gdihost::PdfPixels::mono1 : nx::gdihost::PdfPixels::color24;
  options.pdf.slice_bytes = slice_bytes;
  // Actual size only when --actual is given without --fit; both flags together give fit.
  options.image.placement =
      actual && !fit ? nx::gdihost::ImagePlacement::actual_size : nx::gdihost::ImagePlacement::fit;

  // The time printed covers loading the driver and opening the document as well as the job.
  const auto t0 = std::chrono::steady_clock::now();
  std::string error;
  auto driver = nx::gdihost::DriverModule::load(driver_path, &error);
  if (!driver) {
    std::fprintf(stderr, "gdihost_play: %s\n", error.c_str());
    return 2;
  }
  auto source = nx::gdihost::open_document(document, options, nullptr, &error);
  if (!source) {
    std::fprintf(stderr, "gdihost_play: %s\n", error.c_str());
    return 2;
  }
  nx::gdihost::JobSetup setup;
  // The job is named by the document path as given, converted to UTF-16.
  setup.document_name = nx::to_utf16(document);
  setup.job_id = 1;
  setup.settings = testdrv_record(p);
  nx::gdihost::JobReport report;
  const bool ok = nx::gdihost::print_document(*driver, setup, *source, &report);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!ok) {
    std::fprintf(stderr, "gdihost_play: %s\n", report.error.c_str());
    return 1;
  }
  // Failed drawing calls do not fail the job: they are reported here and turn the exit status into
  // 3 below.
  if (!report.first_failure.empty()) {
    std::fprintf(stderr, "gdihost_play: %ld drawing calls failed; first: %s\n", report.failed_calls,
                 report.first_failure.c_str());
  }
  if (!quiet) {
    std::printf("pages %d bands %d resets %d calls: driver %ld engine %ld skipped %ld failed %ld  %.1f ms\n",
                report.pages, report.bands, report.resets, report.hooked_calls, report.engine_calls,
                report.skipped_calls, report.failed_calls, ms);
  }
  return report.failed_calls == 0 ? 0 : 3;
}
