// Scaling of gray pages: the cut before an enlargement and the zoom itself.
#include <algorithm>
#include <cstring>
#include <utility>

#include "band-private.h"
#include "nx/alloc.h"
#include "nx/band.h"
#include "nx/bitmap-scale.h"
#include "nx/dbglog.h"
#include "nx/imaging-context.h"
#include "nx/paper-geometry.h"
#include "nx/settings-record.h"

namespace {

constexpr LONG kMaxScale = 4000;    // "MAX_SCALE": 400 %, in 1/1000
constexpr DWORD kFaxClass = 0x200;  // driver class word bit of the fax driver

// Replaces a gray page by a new white one of width x height and returns the new block, or
// nullptr when memory is short (the page is then unchanged).
BYTE* new_white_gray(SIZE_T bytes) {
  BYTE* p = static_cast<BYTE*>(MemAlloc(bytes));
  if (p != nullptr) std::memset(p, 0xFF, bytes);
  return p;
}

void take_bitmap(PageJob* lpJob, BYTE* bits, LONG width, LONG height, LONG lineBytes, SIZE_T bytes) {
  MemFree(lpJob->fmBits);
  lpJob->fmBits = bits;
  lpJob->fmWidth = width;
  lpJob->fmHeight = height;
  lpJob->fmWidthBytes = lineBytes;
  lpJob->fmSize = bytes;
}

}  // namespace

void Band_PreScalePage(PageJob* lpJob) {
  DbgScope scope("Band_PreScalePage");
  if (lpJob == nullptr || lpJob->fmBits == nullptr) return;
  if (lpJob->ScaleOption == 1 || lpJob->imgScale <= 1000 ||
      lpJob->BookletMode == static_cast<WORD>(DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION))
    return;
  LONG w = 0, h = 0;
  nx::band_paper_size(*lpJob, &w, &h);
  // The page was drawn in its own orientation: a landscape page is cut to the paper turned, or
  // its right part would be lost.
  if (lpJob->CurrentOri == DMORIENT_LANDSCAPE) std::swap(w, h);
  const LONG cut_w =
      std::min<LONG>(lpJob->fmWidth, static_cast<LONG>(static_cast<long long>(w) * 1000 / lpJob->imgScale));
  const LONG cut_h =
      std::min<LONG>(lpJob->fmHeight, static_cast<LONG>(static_cast<long long>(h) * 1000 / lpJob->imgScale));
  if (cut_w <= 0 || cut_h <= 0 || (cut_w == lpJob->fmWidth && cut_h == lpJob->fmHeight)) return;
  const SIZE_T bytes = static_cast<SIZE_T>(cut_w) * static_cast<SIZE_T>(cut_h);
  BYTE* cut = static_cast<BYTE*>(MemAlloc(bytes));
  if (cut == nullptr) {
    Dbg_LogError("Band_PreScalePage", "MEMALLOC fail");
    return;
  }
  Band_CropImage(lpJob->fmBits, lpJob->fmHeight, lpJob->fmWidthBytes, cut, cut_h, cut_w);
  Dbg_Log("Band_PreScalePage", "%d x %d -> %d x %d", static_cast<int>(lpJob->fmWidth),
          static_cast<int>(lpJob->fmHeight), static_cast<int>(cut_w), static_cast<int>(cut_h));
  take_bitmap(lpJob, cut, cut_w, cut_h, cut_w, bytes);
}

BOOL Band_ScalePage(PageJob* lpJob) {
  DbgScope scope("Band_ScalePage");
  if (lpJob == nullptr || lpJob->fmBits == nullptr || lpJob->fmWidth <= 0 || lpJob->fmHeight <= 0)
    return FALSE;
  // Above 400 % the zoom is held at 400 %, the largest the pipeline offers.
  if (lpJob->imgScale > kMaxScale) lpJob->imgScale = static_cast<WORD>(kMaxScale);
  const long long page_w = lpJob->fmWidth;
  const long long page_h = lpJob->fmHeight;
  LONG trg_w = 0, trg_h = 0;
  if (lpJob->ScaleOption == 1 || lpJob->imgScale < 1000) {
    trg_w = static_cast<LONG>(page_w * lpJob->imgScale / 1000 / 32 * 32);
    trg_h = static_cast<LONG>(page_h * lpJob->imgScale / 32000 * 32);
    const double ratio = std::min(static_cast<double>(trg_w) / static_cast<double>(page_w),
                                  static_cast<double>(trg_h) / static_cast<double>(page_h));
    lpJob->imgScale = static_cast<WORD>(1000.0 * ratio + 1e-6);
    Dbg_Log("Band_ScalePage", "update imgScale = %d", static_cast<int>(lpJob->imgScale));
  } else if (lpJob->DriverClass & kFaxClass) {
    // The fax page (1728 x 2208), on which the page is placed; the physical size is the drawn page's.
    nx::band_paper_size(*lpJob, &trg_w, &trg_h);
  } else {
    trg_w = lpJob->XPhys;
    trg_h = lpJob->YPhys;
  }
  float xr = static_cast<float>(lpJob->imgScale) / 1000.0f;
  float yr = xr;
  if (lpJob->DriverClass & kFaxClass) {
    xr = static_cast<float>(trg_w) / static_cast<float>(page_w);
    yr = static_cast<float>(trg_h + 1) / static_cast<float>(page_h);
  }
  // A fax page is drawn at the printer's resolution and must come down to the fax raster even at
  // 100 %: held to the rule of the other classes (no scaling at a scale of 1000), it was cut to
  // its top-left 1728 x 2208 pixels, about a third of the page, and the rest of it was lost.
  const bool fax_raster = (lpJob->DriverClass & kFaxClass) != 0 && (trg_w != page_w || trg_h != page_h);
  Dbg_Log("Band_ScalePage", "class %d, %d x %d to %d x %d, ratios %f x %f",
          static_cast<int>(lpJob->DriverClass), static_cast<int>(page_w), static_cast<int>(page_h),
          static_cast<int>(trg_w), static_cast<int>(trg_h), static_cast<double>(xr), static_cast<double>(yr));
  if (!fax_raster && (lpJob->imgScale == 1000 || trg_w == page_w || trg_h == page_h)) return TRUE;
  if (trg_w <= 0 || trg_h <= 0) return TRUE;

  // The scaler writes trunc(page height x ratio) lines, which float rounding (or the fax ratio's
  // extra line) can put one or two beyond the target: the block has room for them, and only the
  // target's lines are kept.
  const int room = std::max<int>(trg_h, nx::scale_max_lines(static_cast<int>(page_h), yr));
  BYTE* scaled = new_white_gray(static_cast<SIZE_T>(trg_w) * static_cast<SIZE_T>(room));
  if (scaled == nullptr) {
    Dbg_LogError("Band_ScalePage", "MEMALLOC fail");
    return FALSE;
  }
  nx::ImagingContext* ctx = nx::new_imaging_context();
  if (ctx == nullptr) {
    MemFree(scaled);
    Dbg_LogError("Band_ScalePage", "MEMALLOC fail");
    return FALSE;
  }
  // The whole page as one block, one byte per pixel; then the stream is released.
  const int lines =
      iBitmap_ScaleProcess(ctx, lpJob->fmBits, static_cast<int>(page_w), static_cast<int>(page_h),
                           static_cast<int>(page_h), scaled, trg_w, xr, yr, 8);
  iBitmap_ScaleProcess(ctx, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 8);
  nx::delete_imaging_context(ctx);
  if (lines <= 0) {
    // The scaler could not get its tables: the page stays at its drawn size rather than going
    // out white.
    MemFree(scaled);
    Dbg_LogError("Band_ScalePage", "scale fail, page kept at %d x %d", static_cast<int>(page_w),
                 static_cast<int>(page_h));
    return FALSE;
  }
  Dbg_Log("Band_ScalePage", "%d x %d -> %d x %d (%d lines)", static_cast<int>(page_w),
          static_cast<int>(page_h), static_cast<int>(trg_w), static_cast<int>(trg_h), lines);
  take_bitmap(lpJob, scaled, trg_w, trg_h, trg_w, static_cast<SIZE_T>(trg_w) * static_cast<SIZE_T>(trg_h));
  return TRUE;
}
