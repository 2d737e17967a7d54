// End to end: the engine host loads renderdrv.so with dlopen and prints a three-page PDF through it
// into a spooler job; every page handed to the page processing is checked.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nx/gdihost-sources.h"
#include "nx/gdihost.h"
#include "nx_test_pdf.h"
#include "spine_test_util.h"

using namespace spinetest;

namespace {

// A PDF of `pages` A4 pages; page k carries a black 1-inch square whose left edge is k + 1 inches
// from the paper's left edge and whose top edge is 1 inch from its top.
std::string make_pdf(int pages) {
  std::vector<nxtest::PdfPage> list;
  for (int k = 0; k < pages; ++k)
    list.push_back({595, 842, "0 g " + std::to_string(72 * (k + 1)) + " 698 72 72 re f\n"});
  return nxtest::pdf_file(list);
}

bool is_black(const SeenPage& p, LONG x, LONG y) {
  const BYTE byte = p.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.fmWidthBytes) +
                           static_cast<std::size_t>(x / 8)];
  return (byte & (0x80 >> (x % 8))) == 0;  // 1 = white until the printer polarity is applied
}

}  // namespace

class SpineEndToEnd : public SpineTest {};

TEST_F(SpineEndToEnd, ModuleExportsOnlyTheEntryPoints) {
  void* module = dlopen(NX_RENDERDRV_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  for (const char* name :
       {"DrvEnableDriver", "DrvQueryDriverInfo", "DrvDisableDriver", "DrvEnablePDEV", "DrvNextBand"})
    EXPECT_NE(dlsym(module, name), nullptr) << name;
  for (const char* name : {"Enable_FillDevData", "Page_SendOnePage", "MemAlloc", "GetPrinterData"})
    EXPECT_EQ(dlsym(module, name), nullptr) << name << " must stay inside the driver";
  dlclose(module);
}

TEST_F(SpineEndToEnd, PrintsAMultiPagePdfThroughTheLoadedDriver) {
  PrinterSetup printer_setup;
  printer_setup.port = u"NUL:";   // the job is ended and despooled; its data goes nowhere
  printer_setup.features = {5};   // data-pattern checksum: read by the loaded driver from the printer
  printer_setup.thread_jbig = 1;  // the printer data default: pages go through the worker hand-off
  install_printer(printer_setup);
  const std::filesystem::path pdf = root() / "three-pages.pdf";
  {
    std::ofstream out(pdf, std::ios::binary);
    out << make_pdf(3);
  }
  Observed::get().reset(true);

  std::string error;
  auto driver = nx::gdihost::DriverModule::load(NX_RENDERDRV_PATH, &error);
  ASSERT_NE(driver, nullptr) << error;
  auto source = nx::gdihost::open_document(pdf.string(), {}, nullptr, &error);
  ASSERT_NE(source, nullptr) << error;

  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinter(kPrinter, &printer, nullptr));
  nx::gdihost::JobSetup setup;
  setup.device_name = kPrinter;
  setup.printer = printer;
  setup.document_name = u"C:\\reports\\three-pages.pdf";
  const ENVIRONMENT env = default_settings();
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&env);
  setup.settings.assign(raw, raw + sizeof env);
  nx::gdihost::JobReport report;
  const bool printed = nx::gdihost::print_document(*driver, setup, *source, &report);
  ClosePrinter(printer);
  ASSERT_TRUE(printed) << report.error;
  EXPECT_EQ(report.pages, 3);
  EXPECT_GT(report.hooked_calls, 0) << "the pages reach the driver's hooks";
  EXPECT_NE(report.job_id, 0u);

  const auto pages = Observed::get().take();
  ASSERT_EQ(pages.size(), 3u);
  for (std::size_t k = 0; k < pages.size(); ++k) {
    SCOPED_TRACE("page " + std::to_string(k + 1));
    const SeenPage& p = pages[k];
    EXPECT_EQ(p.epPageIndex, k + 1);
    EXPECT_EQ(p.JobId, report.job_id);
    EXPECT_EQ(p.dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(p.CurrentOri, DMORIENT_PORTRAIT);
    EXPECT_EQ(p.epType, DEV_1BPP | DEV_ORI_PORTRAIT);
    EXPECT_EQ(p.resolutionID, 600u);
    EXPECT_EQ(p.imgScale, 1000u);
    EXPECT_EQ(p.NUP, 1u);
    EXPECT_EQ(p.DuplexMode, 1u) << "duplex off";
    EXPECT_EQ(p.compressMode, 3u) << "JBIG with the checksum the printer's FEATURE list asks for";
    EXPECT_EQ(p.fmWidth, p.outXPhys);
    EXPECT_EQ(p.fmHeight, p.outYPhys);
    EXPECT_EQ(p.fmWidthBytes, (p.outXPhys + 7) / 8);
    EXPECT_EQ(p.outXPhys % 32, 0);
    EXPECT_NEAR(p.outXPhys, 4960 - 2 * 102, 32) << "A4 at 600 dpi less the 4.3 mm margins";
    EXPECT_NEAR(p.outYPhys, 7016 - 2 * 102, 32);
    ASSERT_EQ(p.bits.size(), static_cast<std::size_t>(p.fmWidthBytes) * static_cast<std::size_t>(p.fmHeight));
    // The square of this page (and only it) is black: its centre lies 1.5 inch below the paper's
    // top and k + 1.5 inches from its left edge, less the printable area's offset.
    const LONG offset = 102;
    const LONG y = 900 - offset;
    for (std::size_t other = 0; other < 3; ++other) {
      const LONG x = static_cast<LONG>(600 * (other + 1) + 300) - offset;
      EXPECT_EQ(is_black(p, x, y), other == k) << "square " << other + 1;
    }
    EXPECT_FALSE(is_black(p, 10, 10));
  }

  // The spooler job the engine opened for the document is there and named after the document.
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinter(kPrinter, &h, nullptr));
  DWORD needed = 0;
  GetJob(h, report.job_id, 1, nullptr, 0, &needed);
  if (needed >= sizeof(JOB_INFO_1)) {
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetJob(h, report.job_id, 1, buf.data(), needed, &needed));
    JOB_INFO_1 info;
    std::memcpy(&info, buf.data(), sizeof info);
    EXPECT_EQ(std::u16string(info.pDocument), u"C:\\reports\\three-pages.pdf");
  }
  ClosePrinter(h);
}
