// Cropping a page to the output size and placing it on the paper.
#include <algorithm>
#include <cstring>
#include <utility>

#include "band-private.h"
#include "nx/alloc.h"
#include "nx/band-bits.h"
#include "nx/band.h"
#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/nup.h"
#include "nx/paper-geometry.h"
#include "nx/settings-record.h"

namespace {

// Offset of one axis: 0, half or all of the free room, never negative.
LONG axis_offset(LONG room, int position) {
  const LONG offset = position == 1 ? room / 2 : position == 2 ? room : 0;
  return std::max<LONG>(offset, 0);
}

}  // namespace

namespace nx {

PlacementOffset placement_offset(LONG dstWidth, LONG dstHeight, LONG pageWidth, LONG pageHeight, int code) {
  if (code < 0 || code > 8) code = 0;
  PlacementOffset o{};
  o.x = axis_offset(dstWidth - pageWidth, code % 3) / 8 * 8;
  o.y = axis_offset(dstHeight - pageHeight, code / 3);
  return o;
}

void band_paper_size(const PageJob& job, LONG* width, LONG* height) {
  const int dpi = job.Print1200As600 ? 600 : static_cast<int>(job.resolutionID);
  const bool no_margin = (job.DriverFeature & (drv_feature::kFAX | drv_feature::kHeronLongPaper)) != 0;
  const LONG margin = no_margin ? 0 : static_cast<LONG>(job.PageMargin);
  Lres_CalPaperSize(job.PaperFormat, job.dmPaperSize, job.PaperWidth, job.PaperLength, dpi, job.DriverFeature,
                    margin, width, height);
}

}  // namespace nx

void Band_CropImage(const BYTE* src, LONG srcHeight, LONG srcLineBytes, BYTE* dst, LONG dstHeight,
                    LONG dstLineBytes) {
  if (src == nullptr || dst == nullptr || srcLineBytes <= 0 || dstLineBytes <= 0) return;
  const LONG lines = std::min(srcHeight, dstHeight);
  const SIZE_T bytes = static_cast<SIZE_T>(std::min(srcLineBytes, dstLineBytes));
  for (LONG y = 0; y < lines; ++y)
    std::memcpy(dst + static_cast<SIZE_T>(y) * static_cast<SIZE_T>(dstLineBytes),
                src + static_cast<SIZE_T>(y) * static_cast<SIZE_T>(srcLineBytes), bytes);
}

BOOL Band_WholePageAdjust(PageJob* lpJob) {
  DbgScope scope("Band_WholePageAdjust");
  if (lpJob == nullptr || lpJob->fmBits == nullptr) {
    Dbg_LogError("Band_WholePageAdjust", "application image buffer null!");
    return FALSE;
  }
  LONG dst_w = 0, dst_h = 0;
  nx::band_paper_size(*lpJob, &dst_w, &dst_h);
  // A page or N-up sheet that lies across the paper is placed on the paper turned.
  if (nx::nup_sheet_across(lpJob->NUP, lpJob->CurrentOri == DMORIENT_LANDSCAPE)) std::swap(dst_w, dst_h);
  if (dst_w <= 0 || dst_h <= 0) {
    // No paper size to place on (an unknown paper code): the page goes out as it was drawn.
    Dbg_LogError("Band_WholePageAdjust", "no paper size for paper %d", static_cast<int>(lpJob->dmPaperSize));
    return TRUE;
  }
  if (dst_w == lpJob->fmWidth && dst_h == lpJob->fmHeight) {
    Dbg_Log("Band_WholePageAdjust", "pass past");
    return TRUE;
  }
  const LONG dst_lb = (dst_w + 7) / 8;
  const SIZE_T bytes = static_cast<SIZE_T>(dst_lb) * static_cast<SIZE_T>(dst_h);
  BYTE* page = static_cast<BYTE*>(MemAlloc(bytes));
  if (page == nullptr) {
    Dbg_LogError("Band_WholePageAdjust", "lock hMem fail!");
    return FALSE;
  }
  std::memset(page, 0xFF, bytes);  // white in the drawing polarity
  const int code = lpJob->CenterImage ? 4 : 0;
  const nx::PlacementOffset o = nx::placement_offset(dst_w, dst_h, lpJob->fmWidth, lpJob->fmHeight, code);
  const LONG lines = std::min(dst_h - o.y, lpJob->fmHeight);
  // Only the bytes that hold pixels are copied, and the bits after the last pixel are made white:
  // the rest of a row is padding (a rotated page's is clear, a cover bitmap's rows are padded to 4
  // bytes with zeros), and copying it whole would print a black stripe along the page's right
  // edge.
  const LONG pixel_bytes = std::min((lpJob->fmWidth + 7) / 8, lpJob->fmWidthBytes);
  const LONG row_bytes = std::min(dst_lb - o.x / 8, pixel_bytes);
  const BYTE pad_white = (row_bytes == pixel_bytes && lpJob->fmWidth % 8 != 0)
                             ? static_cast<BYTE>(0xFF >> (lpJob->fmWidth % 8))
                             : BYTE{0};
  for (LONG y = 0; y < lines && row_bytes > 0; ++y) {
    BYTE* out =
        page + static_cast<SIZE_T>(o.y + y) * static_cast<SIZE_T>(dst_lb) + static_cast<SIZE_T>(o.x / 8);
    std::memcpy(out, lpJob->fmBits + static_cast<SIZE_T>(y) * static_cast<SIZE_T>(lpJob->fmWidthBytes),
                static_cast<SIZE_T>(row_bytes));
    out[row_bytes - 1] = static_cast<BYTE>(out[row_bytes - 1] | pad_white);
  }
  Dbg_Log("Band_WholePageAdjust", "%d x %d at (%d, %d) on %d x %d", static_cast<int>(lpJob->fmWidth),
          static_cast<int>(lpJob->fmHeight), static_cast<int>(o.x), static_cast<int>(o.y),
          static_cast<int>(dst_w), static_cast<int>(dst_h));
  MemFree(lpJob->fmBits);
  lpJob->fmBits = page;
  lpJob->fmWidth = dst_w;
  lpJob->fmHeight = dst_h;
  lpJob->fmWidthBytes = dst_lb;
  lpJob->fmSize = bytes;
  return TRUE;
}
