// Gray pages to 1 bit: the ordered-dither halftone and the quality filter that keeps dark text and
// lines solid.
#include <algorithm>
#include <cstring>

#include "nx/alloc.h"
#include "nx/band.h"
#include "nx/bitmap-filter.h"
#include "nx/dbglog.h"
#include "nx/halftone.h"
#include "nx/sync.h"

namespace {

constexpr DWORD kFaxClass = 0x200;  // driver class word bit of the fax driver
// Work budget of one block of gray lines, bytes.
constexpr SIZE_T kBlockBudget = 6451200;
// Edge kernel of the quality filter (244 is -12 as a signed byte) and its line-art threshold.
constexpr BYTE kBorderKernel[9] = {2, 1, 2, 1, 244, 1, 2, 1, 2};
constexpr int kBorderThreshold = 220;

// Computes the 1-bit edge mask of the gray page into `mask` (maskLineBytes per row), block by
// block: each block is filtered with the gray line above and below it, so the blocks join
// seamlessly. FALSE when memory is short.
bool edge_mask(const PageJob& job, BYTE* mask, LONG maskLineBytes) {
  const LONG w = job.fmWidth;
  const LONG h = job.fmHeight;
  const SIZE_T lb = static_cast<SIZE_T>(job.fmWidthBytes);
  const LONG block = std::max<LONG>(1, static_cast<LONG>(kBlockBudget / lb) - 2);
  BYTE* work = static_cast<BYTE*>(MemAlloc(static_cast<SIZE_T>(std::min(block, h) + 2) * lb));
  if (work == nullptr) return false;
  bool ok = true;
  for (LONG s = 0; s < h && ok; s += block) {
    const LONG e = std::min(h, s + block);
    const LONG above = s > 0 ? 1 : 0;
    const LONG below = e < h ? 1 : 0;
    const LONG first = s - above;
    const LONG copied = (e - s) + above + below;
    std::memcpy(work, job.fmBits + static_cast<SIZE_T>(first) * lb, static_cast<SIZE_T>(copied) * lb);
    // Filter the line above too (its result is dropped) so that the block's first line sees the
    // real line above it; the line below is only read.
    const int filtered = static_cast<int>(above + (e - s));
    ok = iBitmap_ApplyFilter3x3(nullptr, work, static_cast<int>(lb), static_cast<int>(copied), filtered, 8,
                                kBorderKernel, 3) == filtered;
    BYTE* lines = work + static_cast<SIZE_T>(above) * lb;
    ok = ok && iBitmap_GrayToLineart(nullptr, lines, static_cast<int>(maskLineBytes), static_cast<int>(w),
                                     static_cast<int>(e - s), kBorderThreshold);
    if (ok)
      std::memcpy(mask + static_cast<SIZE_T>(s) * static_cast<SIZE_T>(maskLineBytes), lines,
                  static_cast<SIZE_T>(e - s) * static_cast<SIZE_T>(maskLineBytes));
  }
  MemFree(work);
  return ok;
}

}  // namespace

BOOL Band_Gray2Halftone(PageJob* lpJob) {
  DbgScope scope("Band_Gray2Halftone");
  if (lpJob == nullptr || lpJob->fmBits == nullptr || lpJob->fmWidth <= 0 || lpJob->fmHeight <= 0)
    return FALSE;
  DWORD tw = 0, th = 0;
  BYTE* custom = MISC_ReadHalftoneFile(lpJob->hPrinter, &tw, &th);
  const BYTE* table = custom != nullptr ? custom : lpJob->Halftone_tbl;
  if (custom == nullptr) {
    tw = lpJob->ClusterWidth;
    th = lpJob->ClusterHeight;
  } else {
    Dbg_Log("Band_Gray2Halftone", "using custom halftone");
  }
  if (table == nullptr || tw == 0 || th == 0) {
    MemFree(custom);
    Dbg_LogError("Band_Gray2Halftone", "halftone table null!");
    return FALSE;
  }
  const int dpi = (lpJob->DriverClass & kFaxClass) ? static_cast<int>(lpJob->Faxdpi) : lpJob->PrintQuality;
  Dbg_Log("Band_Gray2Halftone", "%d x %d, %d dpi, table %d x %d", static_cast<int>(lpJob->fmWidth),
          static_cast<int>(lpJob->fmHeight), dpi, static_cast<int>(tw), static_cast<int>(th));
  const BOOL ok =
      iBitmap_GrayToHalftone(nullptr, lpJob->fmBits, table, static_cast<int>(tw), static_cast<int>(th), 0,
                             static_cast<int>(lpJob->fmWidth), static_cast<int>(lpJob->fmHeight));
  MemFree(custom);
  if (!ok) return FALSE;
  // The 1-bit page fills the start of the gray block; the rest of the block is no longer used.
  lpJob->fmWidthBytes = (lpJob->fmWidth + 7) / 8;
  lpJob->fmSize = static_cast<SIZE_T>(lpJob->fmWidthBytes) * static_cast<SIZE_T>(lpJob->fmHeight);
  return TRUE;
}

BOOL Band_BorderProc(PageJob* lpJob) {
  DbgScope scope("Band_BorderProc");
  if (lpJob == nullptr || lpJob->fmBits == nullptr || lpJob->fmWidth <= 0 || lpJob->fmHeight <= 0)
    return FALSE;
  const DWORD start = GetTickCount();
  const LONG mask_lb = (lpJob->fmWidth + 7) / 8;
  const SIZE_T mask_bytes = static_cast<SIZE_T>(mask_lb) * static_cast<SIZE_T>(lpJob->fmHeight);
  BYTE* mask = static_cast<BYTE*>(MemAlloc(mask_bytes));
  if (mask == nullptr) {
    Dbg_LogError("Band_BorderProc", "MEMALLOC fail");
    return FALSE;
  }
  Dbg_Log("Band_BorderProc", "do Quality process");
  if (!edge_mask(*lpJob, mask, mask_lb)) {
    MemFree(mask);
    Dbg_LogError("Band_BorderProc", "quality filter fail");
    return FALSE;
  }
  if (!Band_Gray2Halftone(lpJob)) {
    MemFree(mask);
    return FALSE;
  }
  // A set mask bit is a dark edge area: its page pixel becomes black (clear in the drawing
  // polarity).
  const SIZE_T bytes = std::min(mask_bytes, lpJob->fmSize);
  for (SIZE_T i = 0; i < bytes; ++i) lpJob->fmBits[i] = static_cast<BYTE>(lpJob->fmBits[i] & ~mask[i]);
  MemFree(mask);
  Dbg_Log("Band_BorderProc", "using %f seconds", static_cast<double>(GetTickCount() - start) / 1000.0);
  return TRUE;
}
