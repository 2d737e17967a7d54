// The page image chain of one page job up to the page on the paper: scaling and halftoning of
// gray pages, cropping to the output size, placement on the paper, and the routing of the page
// (sent now, composed into an N-up sheet, or stored for the booklet).
#include "nx/band.h"

#include <algorithm>

#include "nx/alloc.h"
#include "nx/booklet.h"
#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/nup.h"
#include "nx/pdev.h"
#include "nx/settings-record.h"
#include "nx/wm-file.h"

namespace {

// Cuts the page to at most width x height, keeping its top-left part. `gray`: one byte per
// pixel, else one bit. FALSE when memory is short.
bool crop_to(PageJob* lpJob, LONG width, LONG height, bool gray) {
  const LONG w = std::min(lpJob->fmWidth, width);
  const LONG h = std::min(lpJob->fmHeight, height);
  if (w <= 0 || h <= 0 || (w == lpJob->fmWidth && h == lpJob->fmHeight)) return true;
  const LONG lb = gray ? w : (w + 7) / 8;
  const SIZE_T bytes = static_cast<SIZE_T>(lb) * static_cast<SIZE_T>(h);
  BYTE* cut = static_cast<BYTE*>(MemAlloc(bytes));
  if (cut == nullptr) return false;
  Band_CropImage(lpJob->fmBits, lpJob->fmHeight, lpJob->fmWidthBytes, cut, h, lb);
  Dbg_Log("Band_CropImage", "%d x %d -> %d x %d", static_cast<int>(lpJob->fmWidth),
          static_cast<int>(lpJob->fmHeight), static_cast<int>(w), static_cast<int>(h));
  MemFree(lpJob->fmBits);
  lpJob->fmBits = cut;
  lpJob->fmWidth = w;
  lpJob->fmHeight = h;
  lpJob->fmWidthBytes = lb;
  lpJob->fmSize = bytes;
  return true;
}

BOOL fail(const char* message) {
  Dbg_LogError("Band_PrintOneBandProc", "%s", message);
  return FALSE;
}

}  // namespace

BOOL Band_PrintOneBandProc(PageJob* lpJob) {
  DbgScope scope("Band_PrintOneBandProc");
  if (lpJob == nullptr) return FALSE;
  lpJob->ContinueProc = 0;
  if (lpJob->fmBits == nullptr || lpJob->fmWidth <= 0 || lpJob->fmHeight <= 0)
    return fail("application image buffer null!");

  // The size the page may take.
  LONG out_w = lpJob->outXPhys;
  LONG out_h = lpJob->outYPhys;
  if (nx::is_booklet(lpJob->BookletMode) && lpJob->ScaleOption == 2) {
    out_w = std::min(out_w, lpJob->XPhys);
    out_h = std::min(out_h, lpJob->YPhys);
  }

  // Gray pages (8- and 24-bit surfaces) are zoomed first. The fax cover page still to be sent
  // is the exception: it comes from a 1-bit bitmap on the fax job's gray surface type, and zooming
  // or halftoning its bits as gray bytes (fit to page would do the first) would print noise; it
  // goes on as the 1-bit page it is.
  const bool cover_page = (lpJob->DriverFeature & nx::drv_feature::kFAX) && lpJob->CoverMode == 1;
  bool gray = !is_1bit_surface(lpJob->epType) && !cover_page && lpJob->fmWidthBytes == lpJob->fmWidth;
  if (gray) {
    Band_PreScalePage(lpJob);
    // A page that could not be zoomed goes on at its drawn size (logged by the step).
    (void)Band_ScalePage(lpJob);
    if (lpJob->SaveBmp && !Band_SavePage(lpJob, "save Band_ScalePage image"))
      return fail("Band_SavePage Fail!");
  }

  // Gray to 1 bit.
  if (gray) {
    if (lpJob->ImageProcType == 2) {
      if (!crop_to(lpJob, out_w, out_h, true)) return fail("MEMALLOC fail");
      if (!Band_BorderProc(lpJob)) return fail("Band_BorderProc Fail!");
      gray = false;
    }
    if (gray) {
      // A gray page cannot be sent as 1-bit data: without a threshold table the page fails
      // rather than going out as noise.
      if (!Band_Gray2Halftone(lpJob)) return fail("Band_Gray2Halftone Fail!");
      gray = false;
    }
  }

  // N-up (and booklet) pages carry the watermark as logical pages, before they go into a cell.
  if (lpJob->NUP > 1 && lpJob->WMMode != PAGEJOB_WM_NONE) WM_ApplyImageWaterMark(lpJob);
  // Booklet pages: each in its half-sheet cell into the booklet file; nothing is sent now.
  if (nx::is_booklet(lpJob->BookletMode)) {
    // Booklet halves are portrait: a landscape page is turned before it is placed on its half.
    if (lpJob->CurrentOri == DMORIENT_LANDSCAPE && !Band_RotatePage(lpJob, 0))
      return fail("rotate page fail!");
    if (!NUP_AdjustToWholePage(lpJob)) return fail("NUP_AdjustToWholePage fail!");
    if (!nx::booklet_store_page(lpJob)) return fail("write spool fail");
    Dbg_Log("Band_PrintOneBandProc", "write booklet page data %d", static_cast<int>(lpJob->epPageIndex));
    return TRUE;
  }
  if (lpJob->NUP < 2) {
    if (!gray && !crop_to(lpJob, out_w, out_h, false)) return fail("MEMALLOC fail");
    if (!Band_WholePageAdjust(lpJob)) return fail("Band_WholePageOut fail!");
    // With twin colour only the plane chosen for the watermark carries it.
    if (lpJob->WMMode != PAGEJOB_WM_NONE && (!lpJob->TwinColorEnable || lpJob->TwinIndex == lpJob->WMRed))
      WM_ApplyImageWaterMark(lpJob);
    lpJob->ContinueProc = 1;
    return TRUE;
  }
  // N-up: the page goes into its cell of the sheet; the sheet is sent when it is full.
  if (!NUP_PrintOneBand(lpJob)) return fail("NUP_PrintOneBand fail!");
  return TRUE;
}
