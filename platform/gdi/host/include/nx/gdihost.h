// The engine host: loads a printer graphics driver with dlopen and plays a document into it the
// way the graphics engine does for an application's device context.
//
// Call sequence for one document (print_document):
//   DrvEnableDriver -> DrvEnablePDEV(settings record) -> DrvCompletePDEV -> DrvEnableSurface
//   StartDocPrinter (when a printer is bound) -> DrvStartDoc(document name, job id)
//   per page: [settings change: new context enabled and completed, DrvResetPDEV(old, new),
//              DrvEnableSurface(new), DrvDisableSurface(old), DrvDisablePDEV(old), DrvStartDoc(new)]
//             DrvStartPage, the page's escapes (DrvEscape), then
//             banding surface: DrvStartBanding, { DrvQueryPerBandInfo, drawing, DrvNextBand }
//                              until the origin is (-1, -1)
//             whole-page surface: drawing, DrvSendPage
//   DrvEndDoc (also after any failure once DrvStartDoc was called; ED_ABORTDOC then)
//   EndDocPrinter (AbortPrinter after a failure) -> DrvDisableSurface -> DrvDisablePDEV ->
//   DrvDisableDriver
//
// Drawing goes to the driver's hook when its device surface hooks the call (flHooks of
// EngAssociateSurface), else to the engine's Eng* service, always on the device surface.
// Coordinates: the page's (0, 0) is the top-left corner of the printable area (GDIINFO
// ptlPhysOffset from the paper's corner), in device pixels. In a band everything is translated
// so that the band's origin lands on (0, 0) of the band surface and clipped to the band and the
// page. Brush, halftone and dither origins handed to a hook stay in page coordinates (the driver
// adds the band origin itself); the engine's own services get them band-relative, so that
// patterns continue across bands when the engine draws.
//
// The driver module finds the Eng* services in this process: a program that hosts drivers links
// nx_gdihost, which exports the engine's services from the executable.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nx/gdi-engine.h"
#include "nx/gdi-types.h"

namespace nx::gdihost {

// A graphics driver module loaded with dlopen (RTLD_NOW | RTLD_LOCAL); unloaded on destruction.
class DriverModule {
 public:
  ~DriverModule();
  DriverModule(const DriverModule&) = delete;
  DriverModule& operator=(const DriverModule&) = delete;
  // nullptr with *error when the file cannot be loaded or exports no DrvEnableDriver.
  static std::unique_ptr<DriverModule> load(const std::string& path, std::string* error);
  PFN_DrvEnableDriver enable_driver() const { return enable_; }
  const std::string& path() const { return path_; }

 private:
  DriverModule() = default;
  void* handle_ = nullptr;
  PFN_DrvEnableDriver enable_ = nullptr;
  std::string path_;
};

// What an application's device context reports (GetDeviceCaps), from the driver's GDIINFO.
struct PageGeometry {
  LONG width = 0, height = 0;  // HORZRES, VERTRES: printable area, pixels
  LONG dpi_x = 0, dpi_y = 0;   // LOGPIXELSX, LOGPIXELSY
  POINTL offset{};             // PHYSICALOFFSETX/Y: printable area from the paper's corner
  SIZEL paper{};               // PHYSICALWIDTH/HEIGHT
  ULONG surface_format = 0;    // BMF_* of the device surface
};

// Settings a page asks for before it starts; empty members keep their values.
struct SettingsChange {
  std::optional<SHORT> paper;        // dmPaperSize
  std::optional<SHORT> orientation;  // 1 portrait, 2 landscape
  std::optional<SHORT> dpi;          // dmPrintQuality and dmYResolution
  std::optional<SHORT> copies;       // dmCopies
  bool empty() const { return !paper && !orientation && !dpi && !copies; }
};

// Applies a change to a settings record (DEVMODEW followed by the driver's part). False with
// *error when the record is too short to hold the public part.
bool apply_settings_change(const SettingsChange& change, std::vector<std::uint8_t>* record,
                           std::string* error);

struct Canvas;  // the page being drawn: geometry, the current band, the drawing calls

// A document being played: PDF pages, images or a drawing script.
class PageSource {
 public:
  virtual ~PageSource() = default;
  virtual int page_count() const = 0;
  // Settings wanted before page `page` (0-based) starts.
  virtual SettingsChange settings_before(int page) const {
    (void)page;
    return {};
  }
  // After DrvStartPage: escapes, and whatever the page needs for this device (objects, bitmaps).
  virtual bool start_page(int page, Canvas& canvas, std::string* error) = 0;
  // Draws everything of the page that touches canvas.band() (the whole page when not banding).
  virtual bool draw_band(Canvas& canvas, std::string* error) = 0;
  virtual void end_page() {}
};

struct JobSetup {
  std::u16string device_name = u"nxprint";  // pwszDeviceName and the logical address
  HANDLE printer = nullptr;                 // open spooler handle; nullptr = no spooler (tests)
  DWORD job_id = 0;                         // used without a printer
  std::u16string document_name;             // DrvStartDoc's and the spooler job's name
  std::vector<std::uint8_t> settings;       // job settings record; empty = none (DrvEnablePDEV gets nullptr)
};

struct JobReport {
  std::string error;     // what failed and what to do; empty on success
  bool aborted = false;  // EngCheckAbort became TRUE (job deleted or aborted)
  // The driver refused to start the document because a question it asked at the start (an
  // identifier, a password) was cancelled: DrvStartDoc failed with ERROR_CANCELLED.
  bool start_cancelled = false;
  DWORD job_id = 0;
  int pages = 0;              // pages completed (DrvSendPage or band loop finished)
  int bands = 0;              // bands drawn
  int resets = 0;             // DrvResetPDEV calls
  long hooked_calls = 0;      // drawing calls that went to the driver
  long engine_calls = 0;      // drawing calls the engine drew itself
  long skipped_calls = 0;     // drawing calls outside the band (not made)
  long failed_calls = 0;      // drawing calls the driver or engine answered FALSE (the page went on)
  std::string first_failure;  // which call failed first, with its script line where there is one
};

// Plays the whole document. True when every page was printed and the job was ended normally.
[[nodiscard]] bool print_document(const DriverModule& driver, const JobSetup& setup, PageSource& source,
                                  JobReport* report);

}  // namespace nx::gdihost
