// The band loop: the engine draws a band, the driver takes it into the page buffer and announces
// the next one, and after the last band hands the page over.
#include <cstdio>

#include "nx/bitmap-scale.h"
#include "nx/dbglog.h"
#include "nx/debugout.h"
#include "nx/drv-entry.h"
#include "nx/enable.h"
#include "nx/feature.h"
#include "nx/page.h"
#include "nx/prnt-output.h"
#include "nx/sp.h"
#include "nx/sync.h"
#include "nx/thread.h"

namespace {

using namespace nx::drv_feature;

// Releases a page's scaling stream so that the next page starts a new one.
void flush_scale_stream(nx::ImagingContext* ctx) {
  if (ctx != nullptr) iBitmap_ScaleProcess(ctx, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 8);
}

// Early output of spooled sheets while the job is still drawn.
void output_early_sheets(PDEV* lpDevice) {
  JobData& jd = lpDevice->m_JobData;
  const DWORD nup = lpDevice->NUP == 0 ? 1 : lpDevice->NUP;
  const DWORD sheets = jd.WrittenPages / nup;
  if (lpDevice->DuplexEnable && (lpDevice->flags & PDEV_QUICK2PAGE_ONECOPY)) {
    if (sheets > jd.LastDuplexOut + 1) {
      SP_FlushFile(lpDevice, jd.LastDuplexOut);
      jd.LastDuplexOut += 2;
    }
  } else if (lpDevice->fMySpool && !lpDevice->DuplexEnable && !lpDevice->epPageReverse &&
             !lpDevice->JobBuildEnable && !lpDevice->BookletMode && jd.LastDuplexOut < sheets) {
    // Single sheets go out early only for one-sided jobs: a two-sided job without the early
    // duplex output (manual duplex, or no duplex unit) needs all its pages before its order is
    // known, and flushing it sheet by sheet would print the wrong sides.
    lpDevice->flags |= PDEV_QUICK2PAGE_ONECOPY;
    SP_FlushFile(lpDevice, jd.LastDuplexOut);
    jd.LastDuplexOut += 1;
  }
}

}  // namespace

namespace nx {

void wait_for_free_slot(PDEV* lpDevice, DWORD slot) {
  if (lpDevice->ThreadJBIGMax == 0) return;
  PageSlot& s = lpDevice->m_JobData.Slot[slot % lpDevice->ThreadJBIGMax];
  reap_idle_image_thread(s);
  while (slot_is_busy(s)) {
    if (lpDevice->m_JobData.ExitAllThread) return;
    char line[96];
    std::snprintf(line, sizeof line, "wait %d addr for next page for application", static_cast<int>(slot));
    OutputDebugStringA(line);
    Prnt_FlushAllFinishPage(lpDevice);
    Sleep(20);
    reap_idle_image_thread(s);
    if (Page_IsJobCancel(lpDevice, lpDevice->JobId)) {
      Dbg_Log("wait_for_free_slot", "Job cancel!");
      lpDevice->m_JobData.ExitAllThread = 1;
    }
  }
}

}  // namespace nx

BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
  DbgScope scope("DrvStartBanding");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(pso);
  if (lpDevice == nullptr) return FALSE;
  if (pso->iType != STYPE_BITMAP) {
    Dbg_LogError("DrvStartBanding", "Invalid surface type %ld passed???", static_cast<long>(pso->iType));
    return FALSE;
  }
  return DrvNextBand(pso, pptl);
}

BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
  DbgScope scope("DrvNextBand");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(pso);
  if (lpDevice == nullptr) return FALSE;
  lpDevice->WorkPaperSize = Page_PaperSizeCheck(lpDevice);
  if (pso->iType != STYPE_BITMAP) {
    Dbg_LogError("DrvNextBand", "Invalid surface type %ld passed???", static_cast<long>(pso->iType));
    return FALSE;
  }
  BOOL result = TRUE;
  POINTL origin{};
  if (lpDevice->epNband == 0) {
    // The first band of a page.
    if (lpDevice->epPageCount > 0) {
      Page_CheckAndAddBlankPage(lpDevice);
    } else {
      lpDevice->m_PaperID = lpDevice->dm.dm.dmPaperSize;
      lpDevice->m_PaperWidth = lpDevice->dm.dm.dmPaperWidth;
      lpDevice->m_PaperLength = lpDevice->dm.dm.dmPaperLength;
    }
    lpDevice->Last_dmPaperSize = lpDevice->dm.dm.dmPaperSize;
    lpDevice->Last_orientation = lpDevice->orientation;
    lpDevice->Last_curPaper = lpDevice->curPaper;
    lpDevice->Last_feeding = lpDevice->feeding;
    Page_Initializ(lpDevice);
    Dbg_Log("DrvNextBand", "job start");
    Page_UpdateBandCoord(lpDevice, &origin);
    lpDevice->fTimeColor = 0;
    lpDevice->fTimeScale = 0;
  } else {
    // A band is finished.
    if ((lpDevice->DriverFeature & kFAX) && lpDevice->enableCoverPage == 1) lpDevice->enableCoverPage = 3;
    if (!is_1bit_surface(lpDevice->epType)) {
      Page_24BitProcessRedColor(lpDevice);
      for (int i = 0; i < lpDevice->ImageNumOfPage && result; ++i)
        if (!Page_24BitProcessAndSave(lpDevice, i)) result = FALSE;
    } else {
      Page_1BitProcessAndSave(lpDevice);
    }
    if (result && lpDevice->epNband == lpDevice->TotalBand) {
      lpDevice->epPageCount += 1;
      lpDevice->PageCountBak = lpDevice->epPageCount;
      Dbg_Log("DrvNextBand", "last band epPageCount = %d", static_cast<int>(lpDevice->epPageCount));
      if ((lpDevice->DriverFeature & kHeronLongPaper) && !lpDevice->FlushJobBuildData &&
          lpDevice->epPageCount == 1)
        Page_SendBlankPage(lpDevice, 0);
      flush_scale_stream(lpDevice->GraphSurf);
      flush_scale_stream(lpDevice->GraphSurf_Twin);
      if (!Page_SendOnePage(lpDevice)) result = FALSE;
      const float seconds = static_cast<float>(GetTickCount() - lpDevice->m_JobData.PageStartTick) / 1000.0f;
      lpDevice->m_JobData.fImageCreateTime += seconds;
      Dbg_Log("DrvNextBand", "draw page %d using %f", static_cast<int>(lpDevice->epPageCount),
              static_cast<double>(seconds));
      Page_UpdateBandCoord(lpDevice, &origin);
    } else if (result) {
      Page_UpdateBandCoord(lpDevice, &origin);
    }
  }
  if (pptl != nullptr) *pptl = origin;

  // The next page's slot must be free before the application draws on.
  Page_CreateProcThread(lpDevice);
  if (lpDevice->ThreadJBIGMax > 0)
    nx::wait_for_free_slot(
        lpDevice, (lpDevice->m_JobData.m_CurPage + lpDevice->ImageNumOfPage - 1) % lpDevice->ThreadJBIGMax);
  output_early_sheets(lpDevice);
  return result;
}
