// Worker hand-off and the cancel check. The output thread and the image threads arrive with the
// worker module; until then no thread is started and every page is processed on the printing
// thread, as a job without worker threads is (the page still passes through its slot, so the
// slot wait and the page order counters behave as they will with workers).
#include "nx/thread.h"

#include <cstring>
#include <vector>

#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/misc-printerdata.h"
#include "nx/page.h"
#include "nx/prnt-output.h"
#include "nx/spool.h"

void Page_CreateProcThread(PDEV* lpDevice) {
  if (lpDevice == nullptr) return;
  Dbg_Log("Page_CreateProcThread", "jbig thread disable");
}

BOOL THREAD_PrintOneBand(PDEV* lpDevice, PageJob* lpJob) {
  DbgScope scope("THREAD_PrintOneBand");
  if (lpDevice == nullptr || lpJob == nullptr || lpDevice->ThreadJBIGMax == 0) return FALSE;
  const DWORD slot = lpDevice->m_JobData.m_CurPage % lpDevice->ThreadJBIGMax;
  Dbg_Log("THREAD_PrintOneBand", "Using %d memory", static_cast<int>(slot));
  PageJob& job = lpDevice->m_JobData.Slot[slot].Job;
  job = *lpJob;
  lpJob->fmBits = nullptr;  // the slot owns the bitmap now
  lpDevice->m_JobData.m_CurPage += 1;
  Dbg_Log("THREAD_PrintOneBand", "got new page, set page into %d buffer", static_cast<int>(slot));
  nx::run_page_steps_inline(lpDevice, &job);
  return TRUE;
}

void Page_TerminateThread(PDEV* lpDevice) {
  if (lpDevice == nullptr || !lpDevice->EnableThreadJBIG) return;
  Prnt_FlushAllFinishPage(lpDevice);
}

BOOL Page_IsJobCancel(PDEV* lpDevice, DWORD jobId) {
  if (lpDevice == nullptr) return FALSE;
  if (lpDevice->hPrinter != nullptr && jobId != 0) {
    DWORD needed = 0;
    GetJob(lpDevice->hPrinter, jobId, 1, nullptr, 0, &needed);
    if (needed >= sizeof(JOB_INFO_1)) {
      std::vector<BYTE> buf(needed);
      if (GetJob(lpDevice->hPrinter, jobId, 1, buf.data(), needed, &needed)) {
        JOB_INFO_1 info;
        std::memcpy(&info, buf.data(), sizeof info);
        if (info.Status & JOB_STATUS_DELETING) {
          Dbg_Log("Page_IsJobCancel", "Job cancel!!!");
          return TRUE;
        }
      }
    }
  }
  if (lpDevice->DriverFeature & nx::drv_feature::kFAX) {
    if (MISC_GetPrinterDataDWORD(lpDevice->hPrinter, u"FaxCancel", 0) == 1) {
      Dbg_Log("Page_IsJobCancel", "Fax Job cancel!!!");
      return TRUE;
    }
    Dbg_Log("Page_IsJobCancel", "Fax Job not cancel!!!");
  }
  return FALSE;
}
