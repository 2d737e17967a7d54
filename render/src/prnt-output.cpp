// Writing finished page records strictly in page order, and releasing their slots.
#include "nx/prnt-output.h"

#include <span>
#include <string>

#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/prnt-write.h"

BOOL Prnt_FlushPage(PDEV* lpDevice, PageJob* lpJob) {
  DbgScope scope("Prnt_FlushPage");
  if (lpDevice == nullptr || lpJob == nullptr) return FALSE;
  // Pages finish out of order; only a finished record is written, once the output thread has
  // left it.
  if (!(lpJob->flag & PAGEJOB_RECORD_READY) || (lpJob->flag & PAGEJOB_OUTPUT_RUNNING)) {
    Dbg_Log("Prnt_FlushPage", "page %d, not yet!", static_cast<int>(lpJob->epPageIndex));
    return FALSE;
  }
  // Spooled pages were stored when they were built; only records with data go out now.
  if (!lpJob->fMySpool && lpJob->DataPresent && lpJob->fmBits != nullptr) {
    const std::span<const BYTE> record(lpJob->fmBits, lpJob->CurPageDataLen);
    DWORD written = 0;
    if (!nx::write_job_bytes(lpDevice, record, true, &written)) {
      Dbg_LogError("Prnt_FlushPage", "Prnt_WritePortNoAlignment fail!");
      Dbg_LogError("Prnt_FlushPage", "Written = %d!", static_cast<int>(written));
      Dbg_LogError("Prnt_FlushPage", "outLen = %d!", static_cast<int>(record.size()));
      return FALSE;
    }
    nx::write_pay_print_record(lpDevice, record);
  }
  // Written: the next page in order may go, and the slot is freed.
  lpDevice->m_JobData.PageCount += 1;
  Dbg_Log("Prnt_FlushPage", "g_PageCount = %d", static_cast<int>(lpDevice->m_JobData.PageCount.load()));
  Dbg_Log("Prnt_FlushPage", "free page %d memory", static_cast<int>(lpJob->epPageIndex));
  MemFree(lpJob->fmBits);
  lpJob->fmBits = nullptr;
  lpJob->fmSize = 0;
  lpJob->flag = 0;
  lpJob->DataPresent = 0;
  return TRUE;
}

void Prnt_FlushAllFinishPage(PDEV* lpDevice) {
  if (lpDevice == nullptr || lpDevice->ThreadJBIGMax == 0) return;
  for (DWORD n = 0; n < lpDevice->ThreadJBIGMax; ++n) {
    PageSlot& slot = lpDevice->m_JobData.Slot[lpDevice->m_JobData.PageCount % lpDevice->ThreadJBIGMax];
    if (!Prnt_FlushPage(lpDevice, &slot.Job)) break;
  }
}
