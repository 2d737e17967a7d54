// The engine's call sequence for one document: enable, document, pages (banded or whole),
// settings changes between pages, end of document and disable.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "nx/devmode.h"
#include "nx/gdihost-canvas.h"
#include "nx/gdihost.h"
#include "nx/lasterror.h"
#include "nx/spool.h"
#include "nx/strings.h"

namespace nx::gdihost {

namespace {

// A driver that never reports the end of its page must not keep the host busy for ever.
constexpr int kMaxBandsPerPage = 1 << 20;
// bRepeatThisBand TRUE asks for the same band again; a driver asking endlessly is an error.
constexpr int kMaxBandRepeats = 64;

// The entry points the sequence uses (from the driver's DrvEnableDriver table).
struct Entries {
  // Each pointer is null when the driver's table has no entry for that index. enable_driver
  // requires only four of them; every other one is tested before it is called.
  PFN_DrvEnablePDEV enable_pdev = nullptr;
  PFN_DrvCompletePDEV complete_pdev = nullptr;
  PFN_DrvResetPDEV reset_pdev = nullptr;
  PFN_DrvDisablePDEV disable_pdev = nullptr;
  PFN_DrvEnableSurface enable_surface = nullptr;
  PFN_DrvDisableSurface disable_surface = nullptr;
  PFN_DrvDisableDriver disable_driver = nullptr;
  PFN_DrvStartDoc start_doc = nullptr;
  PFN_DrvEndDoc end_doc = nullptr;
  PFN_DrvStartPage start_page = nullptr;
  PFN_DrvSendPage send_page = nullptr;
  PFN_DrvStartBanding start_banding = nullptr;
  PFN_DrvNextBand next_band = nullptr;
  PFN_DrvQueryPerBandInfo query_per_band_info = nullptr;
  // The drawing entry points are passed to each page's Canvas by make_canvas.
  DriverHooks hooks;
};

template <typename T>
T entry(const DRVENABLEDATA& ded, ULONG index) {
  for (ULONG i = 0; i < ded.c; ++i) {
    if (ded.pdrvfn[i].iFunc == index) return reinterpret_cast<T>(ded.pdrvfn[i].pfn);
  }
  return nullptr;
}

Entries read_entries(const DRVENABLEDATA& ded) {
  Entries e;
  e.enable_pdev = entry<PFN_DrvEnablePDEV>(ded, INDEX_DrvEnablePDEV);
  e.complete_pdev = entry<PFN_DrvCompletePDEV>(ded, INDEX_DrvCompletePDEV);
  e.reset_pdev = entry<PFN_DrvResetPDEV>(ded, INDEX_DrvResetPDEV);
  e.disable_pdev = entry<PFN_DrvDisablePDEV>(ded, INDEX_DrvDisablePDEV);
  e.enable_surface = entry<PFN_DrvEnableSurface>(ded, INDEX_DrvEnableSurface);
  e.disable_surface = entry<PFN_DrvDisableSurface>(ded, INDEX_DrvDisableSurface);
  e.disable_driver = entry<PFN_DrvDisableDriver>(ded, INDEX_DrvDisableDriver);
  e.start_doc = entry<PFN_DrvStartDoc>(ded, INDEX_DrvStartDoc);
  e.end_doc = entry<PFN_DrvEndDoc>(ded, INDEX_DrvEndDoc);
  e.start_page = entry<PFN_DrvStartPage>(ded, INDEX_DrvStartPage);
  e.send_page = entry<PFN_DrvSendPage>(ded, INDEX_DrvSendPage);
  e.start_banding = entry<PFN_DrvStartBanding>(ded, INDEX_DrvStartBanding);
  e.next_band = entry<PFN_DrvNextBand>(ded, INDEX_DrvNextBand);
  e.query_per_band_info = entry<PFN_DrvQueryPerBandInfo>(ded, INDEX_DrvQueryPerBandInfo);
  DriverHooks& h = e.hooks;
  h.bit_blt = entry<PFN_DrvBitBlt>(ded, INDEX_DrvBitBlt);
  h.copy_bits = entry<PFN_DrvCopyBits>(ded, INDEX_DrvCopyBits);
  h.stretch_blt = entry<PFN_DrvStretchBlt>(ded, INDEX_DrvStretchBlt);
  h.plg_blt = entry<PFN_DrvPlgBlt>(ded, INDEX_DrvPlgBlt);
  h.alpha_blend = entry<PFN_DrvAlphaBlend>(ded, INDEX_DrvAlphaBlend);
  h.gradient_fill = entry<PFN_DrvGradientFill>(ded, INDEX_DrvGradientFill);
  h.transparent_blt = entry<PFN_DrvTransparentBlt>(ded, INDEX_DrvTransparentBlt);
  h.fill_path = entry<PFN_DrvFillPath>(ded, INDEX_DrvFillPath);
  h.stroke_path = entry<PFN_DrvStrokePath>(ded, INDEX_DrvStrokePath);
  h.stroke_and_fill_path = entry<PFN_DrvStrokeAndFillPath>(ded, INDEX_DrvStrokeAndFillPath);
  h.line_to = entry<PFN_DrvLineTo>(ded, INDEX_DrvLineTo);
  h.paint = entry<PFN_DrvPaint>(ded, INDEX_DrvPaint);
  h.text_out = entry<PFN_DrvTextOut>(ded, INDEX_DrvTextOut);
  h.escape = entry<PFN_DrvEscape>(ded, INDEX_DrvEscape);
  return e;
}

// The code is added only when it is nonzero, so callers clear the last error with SetLastError(0)
// before each call, and an old code is not blamed on that call.
std::string with_error(std::string message) {
  const DWORD code = GetLastError();
  if (code != 0) message += " (error " + std::to_string(code) + ")";
  return message;
}

// One enabled driver context: the engine device, the driver's context and its surface.
struct Context {
  HDEV hdev = nullptr;
  DHPDEV dhpdev = nullptr;
  HSURF hsurf = nullptr;
  SURFOBJ* pso = nullptr;
  // Both are filled by DrvEnablePDEV: make_canvas takes page geometry, palette and graphics caps
  // from them.
  GDIINFO gdiinfo{};
  DEVINFO devinfo{};
  HSURF patterns[HS_DDI_MAX]{};
  // enable_context passes a DEVMODEW pointer into this vector, so the vector lives as long as the
  // context that was enabled with it.
  std::vector<std::uint8_t> settings;  // the record the driver was enabled with (kept alive)
};

// One Session drives one print_document call. The destructor calls shut_down, so the driver and
// context are disabled on every return path.
class Session {
 public:
  Session(const DriverModule& driver, const JobSetup& setup, PageSource& source, JobReport* report)
      : driver_(driver), setup_(setup), source_(source), report_(report) {}
  ~Session() { shut_down(); }

  bool run();

 private:
  // The first error wins: later failures, often follow-on effects, do not overwrite it. report_ is
  // never null, because print_document supplies a local report when the caller gives none.
  bool fail(std::string message) {
    if (report_->error.empty()) report_->error = std::move(message);
    return false;
  }
  // A driver call in the middle of a job failed. When the job was deleted meanwhile the driver's
  // write was refused for that reason: the job was cancelled, not broken.
  bool driver_failed(std::string message) {
    // The code is read first, because deleted_now queries the spooler, which can change the last
    // error.
    const bool refused_as_deleted = GetLastError() == ERROR_PRINT_CANCELLED;
    message = with_error(std::move(message));
    return fail(refused_as_deleted || deleted_now() ? std::string("the job was cancelled")
                                                    : std::move(message));
  }
  // Asks the spooler itself, not the engine's abort flag (which looks at most every 100 ms and so
  // can miss a deletion that came just before the failed call). A job no longer there was deleted.
  bool deleted_now();
  bool enable_driver();
  bool enable_context(const std::vector<std::uint8_t>& settings, Context* ctx);
  bool enable_surface(Context* ctx);
  void disable_surface(Context* ctx);
  void disable_context(Context* ctx);
  bool start_doc();
  bool reset_context(const std::vector<std::uint8_t>& settings, int page);
  bool play_page(int page);
  bool play_bands(Canvas& canvas, int page);
  bool aborted();
  void end_doc(bool ok);
  void shut_down();
  Canvas make_canvas(int page);

  const DriverModule& driver_;
  const JobSetup& setup_;
  PageSource& source_;
  JobReport* report_;

  // Filled by DrvEnableDriver; fn_ and the engine device both take their entry points from it.
  DRVENABLEDATA ded_{};
  bool driver_enabled_ = false;
  Entries fn_;
  // The current context. reset_context replaces it between pages, after a new one is fully
  // enabled.
  Context ctx_;
  std::u16string device_name_;  // mutable copies: the driver gets LPWSTR
  std::u16string doc_name_;
  // Set by StartDocPrinter when there is a printer handle, otherwise taken from the setup.
  // deleted_now uses it to query the spooler.
  DWORD job_id_ = 0;
  bool spool_job_ = false;    // StartDocPrinter succeeded
  bool doc_started_ = false;  // DrvStartDoc was called
};

// driver_enabled_ is set right after DrvEnableDriver succeeds, so shut_down calls DrvDisableDriver
// even when the checks below fail. The table pointer is checked before read_entries reads it.
bool Session::enable_driver() {
  SetLastError(0);
  if (!driver_.enable_driver()(ENGINE_VERSION, sizeof(DRVENABLEDATA), &ded_)) {
    return fail(with_error("the driver " + driver_.path() + " refused to start (DrvEnableDriver failed)"));
  }
  driver_enabled_ = true;
  if (ded_.pdrvfn == nullptr && ded_.c != 0) return fail("the driver's function table is missing");
  fn_ = read_entries(ded_);
  // These four are called unconditionally by enable_context, enable_surface, disable_surface and
  // disable_context.
  if (!fn_.enable_pdev || !fn_.disable_pdev || !fn_.enable_surface || !fn_.disable_surface) {
    return fail("the driver lacks DrvEnablePDEV, DrvDisablePDEV, DrvEnableSurface or DrvDisableSurface");
  }
  return true;
}

// The settings are copied into the context first, so the DEVMODEW pointer handed to the driver
// stays valid. Empty settings pass a null pointer. On failure the partly built context is left for
// the caller to disable.
bool Session::enable_context(const std::vector<std::uint8_t>& settings, Context* ctx) {
  ctx->settings = settings;
  ctx->hdev = nx::gdi::create_device();
  if (ctx->hdev == nullptr || !nx::gdi::device_set_driver(ctx->hdev, ded_)) {
    return fail(with_error("the engine could not create a device for the driver"));
  }
  auto* pdm = ctx->settings.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(ctx->settings.data());
  // A second mutable copy of the device name, because the driver receives both strings as LPWSTR.
  std::u16string address = device_name_;
  SetLastError(0);
  ctx->dhpdev =
      fn_.enable_pdev(pdm, address.data(), HS_DDI_MAX, ctx->patterns, sizeof(GDIINFO), &ctx->gdiinfo,
                      sizeof(DEVINFO), &ctx->devinfo, ctx->hdev, device_name_.data(), setup_.printer);
  if (ctx->dhpdev == nullptr) {
    return fail(
        with_error("the driver could not set up the printer for these settings (DrvEnablePDEV failed)"));
  }
  if (!nx::gdi::device_set_pdev(ctx->hdev, ctx->dhpdev, ctx->gdiinfo, ctx->devinfo)) {
    return fail(with_error("the engine could not take the driver's device capabilities"));
  }
  // DrvCompletePDEV is optional and its result is not checked.
  if (fn_.complete_pdev) fn_.complete_pdev(ctx->dhpdev, ctx->hdev);
  return true;
}

// The surface is locked to obtain the SURFOBJ every later driver call takes. If the lock fails,
// hsurf stays set, so disable_surface still releases it.
bool Session::enable_surface(Context* ctx) {
  SetLastError(0);
  ctx->hsurf = fn_.enable_surface(ctx->dhpdev);
  if (ctx->hsurf == nullptr) {
    return fail(
        with_error("the driver could not create its drawing surface (DrvEnableSurface failed); "
                   "is there enough memory?"));
  }
  ctx->pso = EngLockSurface(ctx->hsurf);
  if (ctx->pso == nullptr) return fail("the driver's surface cannot be used by the engine");
  return true;
}

// Unlocks before the driver disables the surface, and clears both fields so a second call does
// nothing.
void Session::disable_surface(Context* ctx) {
  if (ctx->pso != nullptr) EngUnlockSurface(ctx->pso);
  ctx->pso = nullptr;
  if (ctx->hsurf != nullptr) fn_.disable_surface(ctx->dhpdev);
  ctx->hsurf = nullptr;
}

// Tears down in the reverse order of creation: surface, then driver context, then engine device.
// Null checks make it safe to call on a partly enabled context.
void Session::disable_context(Context* ctx) {
  disable_surface(ctx);
  if (ctx->dhpdev != nullptr) fn_.disable_pdev(ctx->dhpdev);
  ctx->dhpdev = nullptr;
  if (ctx->hdev != nullptr) nx::gdi::delete_device(ctx->hdev);
  ctx->hdev = nullptr;
}

// EngCheckAbort needs a locked surface, so before enable_surface this always reports not aborted.
bool Session::aborted() {
  if (ctx_.pso != nullptr && EngCheckAbort(ctx_.pso)) {
    report_->aborted = true;
    return true;
  }
  return false;
}

// Without a printer handle or job id this can only report the engine's abort flag. The first
// GetJob asks for the size. If it fails with nothing needed and ERROR_INVALID_PARAMETER, the job
// is gone. If enough is needed, the record is read and the job counts as deleted while it is being
// deleted.
bool Session::deleted_now() {
  if (aborted()) return true;
  if (setup_.printer == nullptr || job_id_ == 0) return false;
  const DWORD saved = GetLastError();
  DWORD needed = 0;
  bool deleted = false;
  if (!GetJob(setup_.printer, job_id_, 1, nullptr, 0, &needed) && needed == 0) {
    deleted = GetLastError() == ERROR_INVALID_PARAMETER;  // no such job any more
  } else if (needed >= sizeof(JOB_INFO_1)) {
    std::vector<BYTE> buf(needed);
    if (GetJob(setup_.printer, job_id_, 1, buf.data(), needed, &needed)) {
      JOB_INFO_1 info;
      std::memcpy(&info, buf.data(), sizeof info);
      deleted = (info.Status & JOB_STATUS_DELETING) != 0;
    } else {
      deleted = GetLastError() == ERROR_INVALID_PARAMETER;
    }
  }
  // Restores the caller's last error, so a query made while judging a failure does not replace the
  // driver's code.
  SetLastError(saved);
  if (deleted) report_->aborted = true;
  return deleted;
}

// With a printer handle a RAW spool job is opened; otherwise the job id comes from the setup.
// doc_started_ is set before DrvStartDoc, so end_doc sends DrvEndDoc with ED_ABORTDOC even when
// DrvStartDoc fails. ERROR_CANCELLED is reported as a cancelled question, not as a driver failure.
bool Session::start_doc() {
  if (setup_.printer != nullptr) {
    DOC_INFO_1 info{doc_name_.data(), nullptr, const_cast<LPWSTR>(u"RAW")};
    SetLastError(0);
    job_id_ = StartDocPrinter(setup_.printer, 1, &info);
    if (job_id_ == 0) return fail(with_error("the spooler refused the job (StartDocPrinter failed)"));
    spool_job_ = true;
  } else {
    job_id_ = setup_.job_id;
  }
  report_->job_id = job_id_;
  nx::gdi::device_set_job(ctx_.hdev, setup_.printer, job_id_);
  if (fn_.start_doc == nullptr) return true;
  doc_started_ = true;
  SetLastError(0);
  if (!fn_.start_doc(ctx_.pso, doc_name_.data(), job_id_)) {
    if (GetLastError() == ERROR_CANCELLED) {
      report_->start_cancelled = true;
      return fail("the job was cancelled before its first page: a question the driver asked was cancelled");
    }
    return fail(with_error("the driver could not start the document (DrvStartDoc failed)"));
  }
  return true;
}

// Between pages the application changed its settings: the engine enables a new context with
// them, hands the old one's job to it (DrvResetPDEV) and retires the old context. The driver
// moves its job buffers into the new context; disabling the old one must leave them alone, which
// is the driver's part of the bargain.
bool Session::reset_context(const std::vector<std::uint8_t>& settings, int page) {
  // The new context is built completely before ctx_ is touched: enable, DrvResetPDEV from old to
  // new, then the surface. Any failure disables only the new context and leaves ctx_ as it was. A
  // driver without DrvResetPDEV counts as refusing.
  Context next;
  if (!enable_context(settings, &next)) {
    disable_context(&next);
    return false;
  }
  SetLastError(0);
  if (fn_.reset_pdev == nullptr || !fn_.reset_pdev(ctx_.dhpdev, next.dhpdev)) {
    disable_context(&next);
    return fail(with_error("the driver refused the new settings before page " + std::to_string(page + 1) +
                           " (DrvResetPDEV failed)"));
  }
  // resets counts accepted DrvResetPDEV calls, even when the new surface then fails.
  ++report_->resets;
  if (!enable_surface(&next)) {
    disable_context(&next);
    return false;
  }
  // The old context is disabled only after the new one holds the job, so the driver can move its
  // buffers first.
  disable_context(&ctx_);
  ctx_ = std::move(next);
  nx::gdi::device_set_job(ctx_.hdev, setup_.printer, job_id_);
  // The new context inherited the started job; DrvStartDoc tells it which surface the document
  // now uses (the driver answers at once).
  if (fn_.start_doc != nullptr && !fn_.start_doc(ctx_.pso, doc_name_.data(), job_id_)) {
    return fail(
        with_error("the driver could not continue the document with the new settings (DrvStartDoc failed)"));
  }
  return true;
}

// The band starts as the whole surface, which is what a page drawn without banding uses;
// play_bands replaces it for each band. ctx_.pso must be locked before this is called.
Canvas Session::make_canvas(int page) {
  Canvas c;
  c.hdev = ctx_.hdev;
  c.surface = ctx_.pso;
  c.hooks = nx::gdi::surface_hooks(ctx_.hsurf);
  c.fn = fn_.hooks;
  const GDIINFO& g = ctx_.gdiinfo;
  c.geometry.width = static_cast<LONG>(g.ulHorzRes);
  c.geometry.height = static_cast<LONG>(g.ulVertRes);
  c.geometry.dpi_x = static_cast<LONG>(g.ulLogPixelsX);
  c.geometry.dpi_y = static_cast<LONG>(g.ulLogPixelsY);
  c.geometry.offset = g.ptlPhysOffset;
  c.geometry.paper = g.szlPhysSize;
  c.geometry.surface_format = ctx_.pso->iBitmapFormat;
  c.device_palette = ctx_.devinfo.hpalDefault;
  c.graphics_caps = ctx_.devinfo.flGraphicsCaps;
  c.banding = nx::gdi::surface_is_banding(ctx_.hsurf);
  c.band = RECTL{0, 0, ctx_.pso->sizlBitmap.cx, ctx_.pso->sizlBitmap.cy};
  c.page = page;
  c.report = report_;
  return c;
}

// DrvStartBanding gives the first band origin and DrvNextBand each following one, until both
// coordinates are -1. The band rectangle is the origin plus the reported band size: origin (0,
// 1000) with size 4960 x 500 gives {0, 1000, 4960, 1500}. The page is drawn again for each band,
// and again for each repeat the driver asks for.
bool Session::play_bands(Canvas& canvas, int page) {
  const std::string where = " on page " + std::to_string(page + 1);
  std::string error;
  POINTL origin{};
  SetLastError(0);
  if (fn_.start_banding == nullptr || fn_.next_band == nullptr) {
    return fail("the driver marked its surface for banding but has no DrvStartBanding/DrvNextBand");
  }
  if (!fn_.start_banding(ctx_.pso, &origin)) {
    return driver_failed("the driver could not start banding" + where + " (DrvStartBanding failed)");
  }
  for (int bands = 0; !(origin.x == -1 && origin.y == -1); ++bands) {
    if (bands == kMaxBandsPerPage) return fail("the driver never ended its band loop" + where);
    for (int repeat = 0;; ++repeat) {
      if (repeat == kMaxBandRepeats) return fail("the driver asks for the same band again and again" + where);
      // Defaults used when the driver has no DrvQueryPerBandInfo: the band is the whole surface,
      // at the device resolution, with no repeat.
      PERBANDINFO info{FALSE, ctx_.pso->sizlBitmap, ctx_.gdiinfo.ulHorzRes, ctx_.gdiinfo.ulVertRes};
      if (fn_.query_per_band_info != nullptr &&
          fn_.query_per_band_info(ctx_.pso, &info) == static_cast<ULONG>(-1)) {
        return fail(
            with_error("the driver could not describe its band" + where + " (DrvQueryPerBandInfo failed)"));
      }
      canvas.band = RECTL{origin.x, origin.y, origin.x + info.szlBand.cx, origin.y + info.szlBand.cy};
      if (!source_.draw_band(canvas, &error)) return fail(error + where);
      ++report_->bands;
      if (aborted()) return fail("the job was cancelled");
      if (!info.bRepeatThisBand) break;
    }
    SetLastError(0);
    if (!fn_.next_band(ctx_.pso, &origin)) {
      return driver_failed("the driver could not finish a band" + where + " (DrvNextBand failed)");
    }
  }
  return true;
}

// Pages after the first may carry a settings change. It is applied to a copy, and the context is
// reset only if the resulting bytes differ, so a change that ends up the same costs nothing. Page
// 0's change is applied by run before the first context exists.
bool Session::play_page(int page) {
  const std::string where = " page " + std::to_string(page + 1);
  if (page > 0) {
    const SettingsChange change = source_.settings_before(page);
    if (!change.empty()) {
      std::vector<std::uint8_t> settings = ctx_.settings;
      std::string error;
      if (!apply_settings_change(change, &settings, &error)) return fail(error);
      if (settings != ctx_.settings && !reset_context(settings, page)) return false;
    }
  }
  if (aborted()) return fail("the job was cancelled");
  // A spool page is opened before DrvStartPage, so the driver's output for this page lands inside
  // it.
  if (spool_job_ && !StartPagePrinter(setup_.printer)) {
    // Deleted between the look above and this page: the job was cancelled, not refused.
    if (GetLastError() == ERROR_PRINT_CANCELLED) {
      report_->aborted = true;
      return fail("the job was cancelled");
    }
    return fail(with_error("the spooler refused a new page"));
  }
  SetLastError(0);
  if (fn_.start_page != nullptr && !fn_.start_page(ctx_.pso)) {
    return driver_failed("the driver could not start" + where + " (DrvStartPage failed)");
  }
  Canvas canvas = make_canvas(page);
  std::string error;
  if (!source_.start_page(page, canvas, &error)) return fail(error);
  bool ok;
  if (canvas.banding) {
    ok = play_bands(canvas, page);
  } else {
    ok = source_.draw_band(canvas, &error);
    // ok is already false here; fail only records the message.
    if (!ok) fail(error + " on" + where);
    if (ok && aborted()) ok = fail("the job was cancelled");
    if (ok) ++report_->bands;
    SetLastError(0);
    if (ok && fn_.send_page != nullptr && !fn_.send_page(ctx_.pso)) {
      ok = driver_failed("the driver could not finish" + where + " (DrvSendPage failed)");
    }
  }
  // end_page is called whenever start_page succeeded, even after a failure, so the source can
  // close the page. EndPagePrinter and the page count are done only for a finished page.
  source_.end_page();
  if (!ok) return false;
  if (spool_job_) EndPagePrinter(setup_.printer);
  ++report_->pages;
  return true;
}

// On failure the driver is told to abort the document, and a failing DrvEndDoc is reported only
// when the job had succeeded. The spool job is then ended, or aborted when anything failed.
// spool_job_ is cleared first, so a second call does nothing.
void Session::end_doc(bool ok) {
  if (doc_started_ && fn_.end_doc != nullptr && ctx_.pso != nullptr) {
    if (!fn_.end_doc(ctx_.pso, ok ? 0 : ED_ABORTDOC) && ok) {
      driver_failed("the driver could not finish the document (DrvEndDoc failed)");
      ok = false;
    }
  }
  doc_started_ = false;
  if (spool_job_) {
    spool_job_ = false;
    if (ok && !EndDocPrinter(setup_.printer)) {
      fail(with_error("the spooler could not finish the job (EndDocPrinter failed)"));
    } else if (!ok) {
      AbortPrinter(setup_.printer);
    }
  }
}

// Runs from the destructor. disable_context ignores parts that were never enabled.
void Session::shut_down() {
  disable_context(&ctx_);
  if (driver_enabled_ && fn_.disable_driver != nullptr) fn_.disable_driver();
  driver_enabled_ = false;
}

// The names are copied into mutable strings because the driver receives LPWSTR pointers to them.
bool Session::run() {
  device_name_ = setup_.device_name;
  doc_name_ = setup_.document_name;
  if (!enable_driver()) return false;
  std::vector<std::uint8_t> settings = setup_.settings;
  if (!settings.empty()) {
    // The driver reads dmSize + dmDriverExtra bytes: the record must hold them.
    DEVMODEW dm{};
    // A short record fills only the front of dm and leaves the rest zero. The test rejects, for
    // example, a 220-byte record that claims dmSize 220 plus 100 driver bytes, since 320 > 220.
    std::memcpy(&dm, settings.data(), std::min(settings.size(), sizeof dm));
    if (settings.size() < offsetof(DEVMODEW, dmFields) || dm.dmSize < offsetof(DEVMODEW, dmFields) ||
        std::size_t{dm.dmSize} + dm.dmDriverExtra > settings.size()) {
      return fail("the job settings record is damaged: " + std::to_string(settings.size()) +
                  " bytes, but it says " + std::to_string(dm.dmSize) + " + " +
                  std::to_string(dm.dmDriverExtra));
    }
  }
  if (source_.page_count() > 0) {
    std::string error;
    // Page 0's settings are applied before the first context, so the first page never needs
    // DrvResetPDEV.
    if (!apply_settings_change(source_.settings_before(0), &settings, &error)) return fail(error);
  }
  if (!enable_context(settings, &ctx_) || !enable_surface(&ctx_)) return false;
  // end_doc runs even when start_doc or a page fails, so the driver and the spool job are always
  // closed or aborted. The result is also false when end_doc recorded an error although every page
  // succeeded.
  bool ok = start_doc();
  for (int page = 0; ok && page < source_.page_count(); ++page) ok = play_page(page);
  end_doc(ok);
  return ok && report_->error.empty();
}

}  // namespace

// The report is optional and is cleared before the run, so counts and error start empty. The
// Session's destructor disables the driver before this returns.
bool print_document(const DriverModule& driver, const JobSetup& setup, PageSource& source,
                    JobReport* report) {
  JobReport local;
  JobReport* r = report != nullptr ? report : &local;
  *r = JobReport{};
  Session session(driver, setup, source, r);
  return session.run();
}

}  // namespace nx::gdihost
