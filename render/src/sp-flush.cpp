// Output of the stored pages: copies (each its own PJL job with the copy-index feature), reverse
// order, and the hand-over to the two-sided outputs.
#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/misc-printerdata.h"
#include "nx/page.h"
#include "nx/prnt-output.h"
#include "nx/sp.h"
#include "nx/thread.h"

BOOL SP_FlushFile(PDEV* lpDevice, DWORD firstPage) {
  DbgScope scope("SP_FlushFile");
  if (lpDevice == nullptr) return FALSE;
  if (lpDevice->cCopies == 0) {
    Dbg_LogError("SP_FlushFile", "lpDevice->cCopies is zero!");
    return FALSE;
  }
  JobData& jd = lpDevice->m_JobData;
  const bool duplex = lpDevice->DuplexEnable != 0;
  const bool quick = (lpDevice->flags & PDEV_QUICK2PAGE_ONECOPY) != 0;
  const bool replay = lpDevice->JobBuildEnable && lpDevice->FlushJobBuildData;
  // The pages to output.
  DWORD pages = 0;
  if (duplex && quick) {
    pages = firstPage + 2;
  } else {
    pages = lpDevice->JobBuildEnable ? static_cast<DWORD>(MISC_SP_GetPageCount(lpDevice->SpoolFile))
                                     : static_cast<DWORD>(jd.WrittenPages);
    lpDevice->PageStartCount = 0;
    const DWORD sheet = 2u * (lpDevice->ImageNumOfPage == 0 ? 1u : lpDevice->ImageNumOfPage);
    if (duplex && !lpDevice->JobBuildEnable && pages % sheet != 0 && !replay) {
      Dbg_Log("SP_FlushFile", "Add blank page");
      for (int i = 0; i < lpDevice->ImageNumOfPage; ++i) Page_SendBlankPage(lpDevice, i);
      Page_TerminateThread(lpDevice);
      pages = jd.WrittenPages;
    }
    if (!duplex && quick) pages = firstPage + 1;
  }
  if (lpDevice->JobBuildEnable && !lpDevice->FlushJobBuildData) {
    Dbg_Log("SP_FlushFile", "JobBuildEnable = %d, exit", static_cast<int>(lpDevice->JobBuildEnable));
    return TRUE;
  }
  if ((duplex && pages >= 2) || (replay && duplex && pages > 0)) {
    if (lpDevice->DuplexMode == static_cast<WORD>(DMDUP_MANUAL))
      return SP_ManualDuplexOut(lpDevice, lpDevice->cCopies, pages);
    return SP_HardwareDuplexOut(lpDevice, lpDevice->cCopies, pages);
  }
  const DWORD copies = quick ? 1 : lpDevice->cCopies;
  const bool copy_jobs = (lpDevice->DriverFeature & nx::drv_feature::kPJLCopyIndex) != 0;
  // With the copy-index feature every copy is a PJL job of its own. The first copy may already be
  // out, sent sheet by sheet while the job was drawn and counted off cCopies since: the remaining
  // copies then start a new job, and the job names count all copies, so that the last one is
  // still named the last.
  const DWORD copies_asked = lpDevice->cCopies;
  const bool after_early_copy =
      copy_jobs && !quick && !duplex && !replay && firstPage == 0 && jd.LastDuplexOut > 0;
  if (after_early_copy) {
    lpDevice->cCopies = lpDevice->cCopiesIndex + 1u + copies;
    lpDevice->cCopiesIndex += 1;
    Prnt_CloseJob(lpDevice);
    Prnt_OpenJob(lpDevice);
  }
  struct RestoreCopies {
    PDEV* d;
    DWORD value;
    bool active;
    ~RestoreCopies() {
      if (active) d->cCopies = value;
    }
  } restore{lpDevice, copies_asked, after_early_copy};
  for (DWORD c = 0; c < copies; ++c) {
    if (lpDevice->epPageReverse) {
      for (DWORD i = pages; i-- > 0;) {
        if (!SP_OutputOnePage(lpDevice, i)) {
          Dbg_LogError("SP_FlushFile", "SP_OutputOnePage fail!");
          return FALSE;
        }
      }
    } else {
      for (DWORD i = firstPage; i < pages; ++i) {
        if (!SP_OutputOnePage(lpDevice, i)) {
          Dbg_LogError("SP_FlushFile", "SP_OutputOnePage fail!");
          return FALSE;
        }
      }
    }
    if (copy_jobs && c + 1 < copies) {
      lpDevice->cCopiesIndex += 1;
      Prnt_CloseJob(lpDevice);
      Prnt_OpenJob(lpDevice);
    }
  }
  return TRUE;
}
