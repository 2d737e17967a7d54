// Helpers of the render driver's spine tests: a printer in a fresh root, settings records, a driver
// context enabled the way the engine enables it, and the page observer that collects every page
// handed to the page processing.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nx/drv-entry.h"
#include "nx/enable.h"
#include "nx/gdi-engine.h"
#include "nx/gdi-services.h"
#include "nx/page-observer.h"
#include "nx/page.h"
#include "nx/settings.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx_test_root.h"

namespace spinetest {

inline constexpr char16_t kPrinter[] = u"nxspine";

// Printer data list entry of a paper: paper_type plus its duplex attribute bits.
constexpr LONG paper_entry(LONG paperType, DWORD attrib = 0x100) {
  return paperType | static_cast<LONG>(attrib);
}

// "%4d|" list text.
inline std::u16string bar_list(const std::vector<LONG>& values) {
  std::string s;
  char buf[16];
  for (LONG v : values) {
    std::snprintf(buf, sizeof buf, "%4d|", static_cast<int>(v));
    s += buf;
  }
  return std::u16string(s.begin(), s.end());
}

// A4 (2), A5 (3), Letter (15), Legal (16), A3 (1), User Define (96): all with automatic duplex.
inline std::vector<LONG> default_papers() {
  return {paper_entry(2), paper_entry(3), paper_entry(15), paper_entry(16), paper_entry(1), paper_entry(96)};
}

struct PrinterSetup {
  DWORD driver_feature = 0x08000000;  // the GDI class
  std::vector<LONG> papers = default_papers();
  std::vector<LONG> features;  // FEATURE capability codes
  DWORD thread_jbig = 0;       // worker threads off
  std::u16string port = u"USB001";
  DWORD attributes = PRINTER_ATTRIBUTE_LOCAL;
  std::vector<nx::spool::PrinterDataValue> extra;
};

inline void install_printer(const PrinterSetup& s) {
  nx::spool::PrinterDefinition def;
  def.name = kPrinter;
  def.port = s.port;
  def.driver = u"nxprint render";
  def.attributes = s.attributes;
  def.data.push_back(nx::spool::dword_value(u"DriverFeature", s.driver_feature));
  def.data.push_back(nx::spool::sz_value(u"DriverPaperFormat", bar_list(s.papers)));
  def.data.push_back(nx::spool::dword_value(u"ThreadJBIG", s.thread_jbig));
  if (!s.features.empty()) def.data.push_back(nx::spool::sz_value(u"FEATURE", bar_list(s.features)));
  for (const auto& v : s.extra) def.data.push_back(v);
  std::string error;
  ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;
}

// The driver's defaults for the test printer, A4 portrait at 600 dpi, one copy.
inline ENVIRONMENT default_settings() {
  ENVIRONMENT env{};
  SetDefaultDevMode(&env, kPrinter, TRUE);
  env.dm.dmPaperSize = DMPAPER_A4;
  env.dm.dmOrientation = DMORIENT_PORTRAIT;
  env.dm.dmPrintQuality = 600;
  env.dm.dmYResolution = 600;
  env.dm.dmCopies = 1;
  env.pdm.Copies = 1;
  env.dm.dmDuplex = DMDUP_SIMPLEX;
  env.pdm.DuplexEnable = 0;
  return env;
}

// A context enabled as the engine enables one: DrvEnablePDEV, DrvCompletePDEV and (optionally)
// DrvEnableSurface, with the engine's device; everything is undone by the destructor.
class Context {
 public:
  explicit Context(const ENVIRONMENT& env, bool surface = true) {
    env_ = env;
    DRVENABLEDATA first{};
    EXPECT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof first, &first));
    hdev_ = nx::gdi::create_device();
    EXPECT_TRUE(OpenPrinter(kPrinter, &engine_printer_, nullptr));
    // The engine's spooler document, as the engine opens one before the document starts: the job
    // stream the driver writes goes there (dropped unfinished when the handle is closed).
    DOC_INFO_1 doc{};
    doc.pDocName = const_cast<LPWSTR>(u"spine test");
    if (engine_printer_ != nullptr) {
      engine_job_ = StartDocPrinter(engine_printer_, 1, &doc);
      EXPECT_NE(engine_job_, 0u);
    }
    GDIINFO gi{};
    DEVINFO di{};
    WCHAR name[64] = {};
    std::memcpy(name, kPrinter, sizeof kPrinter);
    dhpdev_ = DrvEnablePDEV(reinterpret_cast<DEVMODEW*>(&env_), name, 0, nullptr, sizeof gi, &gi, sizeof di,
                            &di, hdev_, name, engine_printer_);
    if (dhpdev_ == nullptr) return;
    DrvCompletePDEV(dhpdev_, hdev_);
    DRVENABLEDATA ded{};
    EXPECT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof ded, &ded));
    nx::gdi::device_set_driver(hdev_, ded);
    nx::gdi::device_set_pdev(hdev_, dhpdev_, gi, di);
    if (surface) {
      hsurf_ = DrvEnableSurface(dhpdev_);
      if (hsurf_ != nullptr) pso_ = EngLockSurface(hsurf_);
    }
  }
  ~Context() {
    if (pso_ != nullptr) EngUnlockSurface(pso_);
    if (dhpdev_ != nullptr) {
      if (hsurf_ != nullptr) DrvDisableSurface(dhpdev_);
      DrvDisablePDEV(dhpdev_);
    }
    if (engine_printer_ != nullptr) ClosePrinter(engine_printer_);
    nx::gdi::delete_device(hdev_);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  PDEV* pdev() const { return reinterpret_cast<PDEV*>(dhpdev_); }
  DHPDEV dhpdev() const { return dhpdev_; }
  SURFOBJ* pso() const { return pso_; }
  HDEV hdev() const { return hdev_; }
  HANDLE engine_printer() const { return engine_printer_; }
  DWORD engine_job() const { return engine_job_; }

 private:
  ENVIRONMENT env_{};
  HDEV hdev_ = nullptr;
  HANDLE engine_printer_ = nullptr;
  DWORD engine_job_ = 0;
  DHPDEV dhpdev_ = nullptr;
  HSURF hsurf_ = nullptr;
  SURFOBJ* pso_ = nullptr;
};

// What the page observer saw of one page job record.
struct SeenPage {
  DWORD epPageIndex = 0;
  SHORT dmPaperSize = 0;
  SHORT CurrentOri = 0;
  LONG fmWidth = 0, fmHeight = 0, fmWidthBytes = 0;
  LONG XPhys = 0, YPhys = 0, outXPhys = 0, outYPhys = 0;
  DWORD epType = 0;
  WORD imgScale = 0;
  WORD DuplexMode = 0;
  DWORD NUP = 0;
  DWORD resolutionID = 0;
  DWORD JobId = 0;
  DWORD compressMode = 0;
  DWORD TwinIndex = 0;
  SHORT feeding = 0;
  DWORD NUPWidth = 0, NUPHeight = 0;  // the N-up cell of the page
  bool blank = false;                 // every bitmap byte 0xFF (white before the enhance step)
  std::vector<BYTE> bits;             // the bitmap (kept when the observer is asked to)
};

// The observer collects into one process-wide list (the driver calls it from the printing thread).
struct Observed {
  std::mutex mutex;  // guards pages and keep_bits
  std::vector<SeenPage> pages;
  bool keep_bits = false;
  static Observed& get() {
    static Observed o;
    return o;
  }
  void reset(bool keep = false) {
    std::lock_guard lock(mutex);
    pages.clear();
    keep_bits = keep;
  }
  std::vector<SeenPage> take() {
    std::lock_guard lock(mutex);
    return pages;
  }
};

// A fresh root and the test printer for each test.
class SpineTest : public nxtest::RootTest {
 protected:
  void SetUp() override {
    nx::set_test_harness(false);
    Observed::get().reset();
  }
  void TearDown() override { nx::set_test_harness(false); }
};

}  // namespace spinetest
