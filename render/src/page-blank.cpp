// Blank pages: completing an N-up sheet or a duplex sheet before the paper or the orientation
// changes, a long-paper job's leading page, and the blanks the end of the job adds.
#include <cstring>
#include <utility>

#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/enable.h"
#include "nx/lib-paper.h"
#include "nx/nup.h"
#include "nx/page.h"
#include "nx/paper-geometry.h"
#include "nx/thread.h"

namespace {

// The settings of one page that a paper or orientation change replaces.
struct PageSettings {
  SHORT orientation;
  SHORT dmPaperSize;
  SHORT WorkPaperSize;
  PAPERFORMAT curPaper;
  SHORT feeding;
};

PageSettings current(const PDEV* d) {
  return {d->orientation, d->dm.dm.dmPaperSize, d->WorkPaperSize, d->curPaper, d->feeding};
}

void apply(PDEV* d, const PageSettings& s, bool fixedSize) {
  d->orientation = s.orientation;
  d->dm.dm.dmPaperSize = s.dmPaperSize;
  if (!fixedSize) d->WorkPaperSize = s.WorkPaperSize;
  d->curPaper = s.curPaper;
  d->feeding = s.feeding;
}

void advance_sheet(PDEV* lpDevice) {
  lpDevice->NUPIndex = static_cast<LONG>((lpDevice->NUPIndex + 1) % static_cast<LONG>(NUP_RING_ENTRIES));
  NUP_Init(lpDevice);
}

}  // namespace

BOOL Page_CheckAndAddBlankPage(PDEV* lpDevice) {
  DbgScope scope("Page_CheckAndAddBlankPage");
  const bool duplex_booklet = lpDevice->DuplexEnable && nx::is_booklet(lpDevice->BookletMode);
  const bool paper_diff = !duplex_booklet && lpDevice->dm.dm.dmPaperSize != lpDevice->Last_dmPaperSize;
  // N-up sheets keep the job's orientation and turn a page of the other one into its cell (see
  // the sheet set-up), so an orientation change does not end the open sheet.
  const bool nup_sheet = lpDevice->NUP > 1 && !nx::is_booklet(lpDevice->BookletMode);
  const bool ori_diff = !duplex_booklet && !nup_sheet && lpDevice->orientation != lpDevice->Last_orientation;
  const bool fill_nup = !duplex_booklet && lpDevice->NUP != 1 && lpDevice->epPageCount % lpDevice->NUP != 0;
  const bool fixed = lpDevice->FixedPaperSize || lpDevice->ScaleOption == 1;
  if (!ori_diff && !(paper_diff && !fixed)) return TRUE;

  // The blanks belong to the previous page's sheet: they are made with its settings.
  const PageSettings saved = current(lpDevice);
  PageSettings previous{lpDevice->Last_orientation, lpDevice->Last_dmPaperSize, lpDevice->WorkPaperSize,
                        lpDevice->Last_curPaper, lpDevice->Last_feeding};
  if (!fixed) previous.WorkPaperSize = lpDevice->Last_dmPaperSize;
  apply(lpDevice, previous, fixed);
  Page_TerminateThread(lpDevice);

  bool nup_added = false;
  if (fill_nup) {
    const DWORD add = lpDevice->NUP - lpDevice->epPageCount % lpDevice->NUP;
    for (DWORD i = 0; i < add; ++i) Page_AddBlankNUP(lpDevice);
    Page_TerminateThread(lpDevice);
  }
  if (lpDevice->DuplexEnable && paper_diff && !fixed && lpDevice->ScaleOption != 1) {
    if (lpDevice->NUP > 1) {
      if (lpDevice->epPageCount % (2 * lpDevice->NUP) != 0) {
        for (DWORD i = 0; i < lpDevice->NUP; ++i) {
          if (lpDevice->epPageCount % lpDevice->NUP == 0) advance_sheet(lpDevice);
          Page_AddBlankNUP(lpDevice);
          Dbg_Log("Page_CheckAndAddBlankPage", "duplex add blank page, epPageCount = %d",
                  static_cast<int>(lpDevice->epPageCount));
        }
        nup_added = true;
      }
    } else if (lpDevice->epPageCount % 2 != 0) {
      for (int i = 0; i < lpDevice->ImageNumOfPage; ++i) Page_SendBlankPage(lpDevice, i);
    }
  }
  apply(lpDevice, saved, fixed);
  Page_TerminateThread(lpDevice);
  if (nup_added || fill_nup) advance_sheet(lpDevice);
  return TRUE;
}

BOOL Page_SendBlankPage(PDEV* lpDevice, int twinIndex) {
  DbgScope scope("Page_SendBlankPage");
  lpDevice->epPageCount += 1;
  PageJob job;
  Page_GetPageSetting(lpDevice, &job);
  LONG x = 0, y = 0;
  const DEVMODEW& dm = lpDevice->dm.dm;
  const LONG margin = static_cast<LONG>(lpDevice->PageMargin);
  Lres_CalPaperSize(lpDevice->PaperFormat, lpDevice->WorkPaperSize, dm.dmPaperWidth, dm.dmPaperLength,
                    lpDevice->Print1200As600 ? 600 : static_cast<int>(lpDevice->resolutionID),
                    lpDevice->DriverFeature, margin, &x, &y);
  if (lpDevice->orientation == DMORIENT_LANDSCAPE) std::swap(x, y);
  job.XPhys = job.outXPhys = x;
  job.YPhys = job.outYPhys = y;
  job.imgScale = 1000;
  job.NUP = 1;
  job.WMMode = PAGEJOB_WM_NONE;
  job.negative = 0;
  job.FitToPage = 0;
  job.epType = DEV_1BPP;
  if (lpDevice->TwinColorEnable) {
    TwinBuf& t = lpDevice->TwinRing[lpDevice->TwinBufIdx % NUP_RING_ENTRIES];
    job.pTwinBuf = &t;
    if (twinIndex == 0) {
      // The pair buffer is sized for the blank as its processing leaves it, turned onto the sheet
      // where its page is turned, as for a drawn page. Sized unturned, a landscape blank met a
      // buffer of the wrong shape, was cut when copied into it, and the blank back differed in
      // size from the front it pads. The turn follows this record's own values (its N-up is 1).
      const bool rotate = Lib_IsNeedRotate(job.feeding, job.CurrentOri, job.NUP) != 0;
      const LONG lines = rotate ? x : y;
      const LONG lb = ((rotate ? y : x) + 7) / 8;
      MemFree(t.hBuf);
      t = TwinBuf{};
      t.hBuf = static_cast<BYTE*>(MemAlloc(2 * static_cast<SIZE_T>(lb) * static_cast<SIZE_T>(lines)));
      if (t.hBuf != nullptr) {
        t.InUse = 1;
        t.LineBytes = static_cast<DWORD>(lb);
        t.Height = static_cast<DWORD>(lines);
      }
    } else {
      lpDevice->TwinBufIdx = (lpDevice->TwinBufIdx + 1) % NUP_RING_ENTRIES;
    }
  }
  const LONG line_bytes = (x + 7) / 8;
  const SIZE_T bytes = static_cast<SIZE_T>(line_bytes) * static_cast<SIZE_T>(y > 0 ? y : 0);
  job.fmBits = static_cast<BYTE*>(MemAlloc(bytes));
  if (job.fmBits == nullptr) {
    Dbg_LogError("Page_SendBlankPage", "MEMALLOC fail!");
    return TRUE;
  }
  std::memset(job.fmBits, 0xFF, bytes);  // white while drawing
  job.fmWidth = x;
  job.fmHeight = y;
  job.fmWidthBytes = line_bytes;
  job.fmSize = bytes;
  // The page counts as complete: its band counter is the record's, not the context's, so a blank
  // sent at the first band of a new page does not end that page's band loop.
  job.epNband = job.TotalBand;
  job.TwinIndex = static_cast<DWORD>(twinIndex);
  Page_PrintOneBand(lpDevice, &job);
  nx::free_page_bitmap(&job);
  return TRUE;
}

BOOL Page_AddBlankNUP(PDEV* lpDevice) {
  DbgScope scope("Page_AddBlankNUP");
  if (Page_IsJobCancel(lpDevice, lpDevice->JobId)) {
    lpDevice->m_JobData.ExitAllThread = 1;
    return FALSE;
  }
  const LONG w = lpDevice->curPaper.outXPhys;
  const LONG h = lpDevice->curPaper.outYPhys;
  const LONG line_bytes = (w + 7) / 8;
  const SIZE_T bytes = static_cast<SIZE_T>(line_bytes) * static_cast<SIZE_T>(h > 0 ? h : 0);
  auto* bits = static_cast<BYTE*>(MemAlloc(bytes));
  if (bits == nullptr) {
    Dbg_LogError("Page_AddBlankNUP", "MEMALLOC fail!");
    return FALSE;
  }
  std::memset(bits, 0xFF, bytes);
  lpDevice->epPageCount += 1;
  PageJob job;
  Page_GetPageSetting(lpDevice, &job);
  job.epType = DEV_1BPP;
  job.NUPBorder = 0;
  job.WMMode = PAGEJOB_WM_NONE;
  job.negative = lpDevice->negative;
  job.epNband = job.TotalBand;
  job.fmBits = bits;
  job.fmWidth = w;
  job.fmHeight = h;
  job.fmWidthBytes = line_bytes;
  job.fmSize = bytes;
  if (lpDevice->ThreadJBIGMax > 0)
    nx::wait_for_free_slot(lpDevice, lpDevice->m_JobData.m_CurPage % lpDevice->ThreadJBIGMax);
  Page_PrintOneBand(lpDevice, &job);
  nx::free_page_bitmap(&job);
  return TRUE;
}
