// Whether the job was cancelled: the spooler's deleting bit, or for a fax driver printer data
// "FaxCancel".
#include <cstring>
#include <vector>

#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/misc-printerdata.h"
#include "nx/spool.h"
#include "nx/thread.h"

BOOL Page_IsJobCancel(PDEV* lpDevice, DWORD jobId) {
  if (lpDevice == nullptr) return FALSE;
  // A job whose records cannot be written any more ends as a cancelled one does: every loop that
  // waits for pages stops (DrvEndDoc then reports the failure).
  if (lpDevice->m_JobData.WriteFailed) return TRUE;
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
