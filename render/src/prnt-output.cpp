// Job stream hand-off. The PJL job header and trailer and the assembly of page records arrive
// with the output stream module; until then nothing is written to the printer, and only the page
// bookkeeping that the page order depends on is kept here: which record is finished, the page
// counter of the next page to write, and the release of written pages.
#include "nx/prnt-output.h"

#include "nx/alloc.h"
#include "nx/dbglog.h"

BOOL Prnt_OpenJob(PDEV* lpDevice) {
  DbgScope scope("Prnt_OpenJob");
  // The job header arrives with the output stream module; the header flag stays clear until a
  // header has really been written.
  return lpDevice != nullptr ? TRUE : FALSE;
}

BOOL Prnt_StartPage(PDEV* lpDevice) {
  DbgScope scope("Prnt_StartPage");
  return lpDevice != nullptr ? TRUE : FALSE;
}

BOOL Prnt_CloseJob(PDEV* lpDevice) {
  DbgScope scope("Prnt_CloseJob");
  return lpDevice != nullptr ? TRUE : FALSE;
}

BOOL Prnt_WriteOneBandData(PageJob* lpJob, DWORD writtenIndex, float* jbigTimer) {
  DbgScope scope("Prnt_WriteOneBandData");
  // Compression, encryption, the page record header and spool storage arrive with the output
  // stream module: no record is made yet (DataPresent stays 0).
  (void)writtenIndex;
  (void)jbigTimer;
  return lpJob != nullptr ? TRUE : FALSE;
}

BOOL Prnt_FlushPage(PDEV* lpDevice, PageJob* lpJob) {
  DbgScope scope("Prnt_FlushPage");
  if (lpDevice == nullptr || lpJob == nullptr) return FALSE;
  if (!(lpJob->flag & PAGEJOB_RECORD_READY)) {
    Dbg_Log("Prnt_FlushPage", "page %d, not yet!", static_cast<int>(lpJob->epPageIndex));
    return FALSE;
  }
  // Writing the record to the printer arrives with the output stream module.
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
