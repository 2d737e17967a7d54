// One imposed booklet side out: the sheet becomes an ordinary two-sided landscape page.
#include <cstring>

#include "nx/alloc.h"
#include "nx/booklet.h"
#include "nx/dbglog.h"
#include "nx/page.h"
#include "nx/thread.h"

// Copies the current N-up ring sheet into a new 1-bit page job, sends it through Page_PrintOneBand
// as one whole page at 100 % without a watermark, then frees the copy. A cancelled job sets
// ExitAllThread and returns FALSE. The booklet caller reads that flag to stop, and goes on after
// other failures. On a duplex booklet device the sheet goes out landscape on the work paper.
BOOL Page_FlushNUP(PDEV* lpDevice) {
  DbgScope scope("Page_FlushNUP");
  if (Page_IsJobCancel(lpDevice, lpDevice->JobId)) {
    lpDevice->m_JobData.ExitAllThread = 1;
    return FALSE;
  }
  // A negative index is read as entry 0, and the modulo keeps any index inside the ring.
  const LONG index = lpDevice->NUPIndex < 0 ? 0 : lpDevice->NUPIndex;
  const NUPSheet& sheet = lpDevice->NUPRing[static_cast<std::size_t>(index) % NUP_RING_ENTRIES];
  if (sheet.hBuf == nullptr) {
    Dbg_LogError("Page_FlushNUP", "n-up sheet buffer is NULL!");
    return FALSE;
  }
  const SIZE_T bytes = static_cast<SIZE_T>(sheet.LineBytes) * sheet.Height;
  auto* bits = static_cast<BYTE*>(MemAlloc(bytes));
  if (bits == nullptr) {
    Dbg_LogError("Page_FlushNUP", "MEMALLOC fail!");
    return FALSE;
  }
  // The job owns this copy and frees it after printing, so the ring sheet itself is never freed
  // here.
  std::memcpy(bits, sheet.hBuf, bytes);
  lpDevice->epPageCount += 1;
  PageJob job;
  Page_GetPageSetting(lpDevice, &job);
  job.imgScale = 1000;
  // The width is eight pixels per line byte: for example, 600 line bytes give 4800 pixels, so any
  // padding bits count as page width.
  job.outXPhys = static_cast<LONG>(sheet.LineBytes * 8);
  job.outYPhys = static_cast<LONG>(sheet.Height);
  job.epType = DEV_1BPP;
  job.NUP = 1;
  job.WMMode = PAGEJOB_WM_NONE;
  job.negative = lpDevice->negative;
  if (lpDevice->DuplexEnable && nx::is_booklet(lpDevice->DuplexMode)) {
    job.CurrentOri = DMORIENT_LANDSCAPE;
    job.dmOrientation = DMORIENT_LANDSCAPE;
    job.dmPaperSize = lpDevice->WorkPaperSize;
    job.BookletMode = 0;
    job.DuplexMode = static_cast<WORD>(DMDUP_DUPLEX_BOOKLET);
    if (lpDevice->SaveBmp >= 2) Dbg_Log("Page_FlushNUP", "DMDUP_DUPLEX_WITH_BOOKLET");
  }
  job.fmBits = bits;
  job.fmWidth = job.outXPhys;
  job.fmHeight = job.outYPhys;
  job.fmWidthBytes = static_cast<LONG>(sheet.LineBytes);
  job.fmSize = bytes;
  job.epNband = job.TotalBand;
  Page_PrintOneBand(lpDevice, &job);
  nx::free_page_bitmap(&job);
  return TRUE;
}
