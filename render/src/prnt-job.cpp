// Opening and closing the job stream: the job header once per job (again at the next page start
// when it could not be written) and the trailer at the end.
#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/misc-printerdata.h"
#include "nx/pjl-job.h"
#include "nx/prnt-output.h"
#include "nx/prnt-pagedata.h"
#include "nx/thread.h"

namespace {

using namespace nx::drv_feature;

bool collecting_for_job_build(const PDEV* lpDevice) {
  return lpDevice->JobBuildEnable && !lpDevice->FlushJobBuildData;
}

// Writes the header of the job's variant and marks it written. A job collected for job build is
// not sent now: nothing is written and the mark stays clear.
bool write_job_header(PDEV* lpDevice) {
  if (collecting_for_job_build(lpDevice)) return true;
  BOOL ok = FALSE;
  if (lpDevice->DriverFeature & kFAX) {
    ok = PJL_WriteStartJobCmdType3(lpDevice);
  } else if (lpDevice->DriverFeature & kGDI) {
    ok = PJL_WriteStartJobCmdType2(lpDevice);
  } else {
    // The other page languages' binary job block is not part of this driver.
    Dbg_LogError("Prnt_OpenJob", "no job header for this driver class (DriverFeature %08x)",
                 static_cast<unsigned>(lpDevice->DriverFeature));
  }
  if (ok) lpDevice->flags |= PDEV_HEADER_WRITTEN;
  return ok != FALSE;
}

}  // namespace

BOOL Prnt_OpenJob(PDEV* lpDevice) {
  DbgScope scope("Prnt_OpenJob");
  if (lpDevice == nullptr) return FALSE;
  (void)nx::bit_count_table();  // built once, before the first page counts black dots
  // The engine's page starts call this for every page; the header of a job is written once, and
  // again only after the trailer closed it (a new copy job).
  if (lpDevice->flags & PDEV_HEADER_WRITTEN) return TRUE;
  // A header that cannot be written now is written at the next page start.
  if (!write_job_header(lpDevice)) Dbg_LogError("Prnt_OpenJob", "PJL_WriteStartJobCmd fail!");
  return TRUE;
}

BOOL Prnt_StartPage(PDEV* lpDevice) {
  DbgScope scope("Prnt_StartPage");
  if (lpDevice == nullptr) return FALSE;
  if (lpDevice->flags & PDEV_HEADER_WRITTEN) return TRUE;
  if (!write_job_header(lpDevice)) {
    Dbg_LogError("Prnt_StartPage", "PJL_WriteStartJobCmd fail!");
    return FALSE;
  }
  return TRUE;
}

BOOL Prnt_CloseJob(PDEV* lpDevice) {
  DbgScope scope("Prnt_CloseJob");
  if (lpDevice == nullptr) return FALSE;
  if (Page_IsJobCancel(lpDevice, lpDevice->JobId)) {
    lpDevice->m_JobData.ExitAllThread = 1;
    return FALSE;
  }
  if (!(lpDevice->flags & PDEV_HEADER_WRITTEN) && !collecting_for_job_build(lpDevice)) {
    Dbg_Log("Prnt_CloseJob", "pass close command");
    Dbg_Log("Prnt_CloseJob", "JobID = %d",
            static_cast<int>(MISC_GetPrinterDataDWORD(lpDevice->hPrinter, u"JobID", 0)));
    Dbg_Log("Prnt_CloseJob", "resend job end cmd");
  }
  const BOOL ok = PJL_WriteCloseJobCmd(lpDevice);
  lpDevice->flags &= ~PDEV_HEADER_WRITTEN;
  Dbg_Log("Prnt_CloseJob", "JobSize = %u, JobChecksum = %08x", static_cast<unsigned>(lpDevice->JobSize),
          static_cast<unsigned>(lpDevice->JobChecksum));
  return ok;
}
