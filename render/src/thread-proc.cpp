// Starting the workers: the output thread of a job and one image thread per page.
#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/page.h"
#include "nx/sync.h"
#include "nx/thread.h"

void Page_CreateProcThread(PDEV* lpDevice) {
  if (lpDevice == nullptr) return;
  JobData& jd = lpDevice->m_JobData;
  if (!lpDevice->EnableThreadJBIG || lpDevice->FlushJobBuildData) {
    Dbg_Log("Page_CreateProcThread", "jbig thread disable");
    return;
  }
  if (jd.hJBIGThread != nullptr) {
    Dbg_Log("Page_CreateProcThread", "jbig thread is running");
    return;
  }
  // A cancelled or ending job gets no new output thread: it would stop at once, and the pages it
  // leaves are processed on the printing thread instead.
  if (jd.ExitAllThread || !(lpDevice->flags & PDEV_JOB_STARTED)) return;
  Dbg_Log("Page_CreateAllThread", ":: CreateThread, THREAD_JBIGProcThread");
  HANDLE h = CreateThread(nullptr, 0, THREAD_JBIGProcThread, lpDevice, 0, nullptr);
  if (h == nullptr) {
    Dbg_LogError("Page_CreateProcThread", "CreateThread for JBIG fail!");
    return;
  }
  SetThreadPriority(h, THREAD_PRIORITY_HIGHEST);
  jd.hJBIGThread = h;
}

BOOL THREAD_PrintOneBand(PDEV* lpDevice, PageJob* lpJob) {
  DbgScope scope("THREAD_PrintOneBand");
  if (lpDevice == nullptr || lpJob == nullptr || lpDevice->ThreadJBIGMax == 0) return FALSE;
  JobData& jd = lpDevice->m_JobData;
  const DWORD index = jd.m_CurPage % lpDevice->ThreadJBIGMax;
  Dbg_Log("THREAD_PrintOneBand", "Using %d memory", static_cast<int>(index));
  PageSlot& slot = jd.Slot[index];
  // The band loop waits for the slot before the application draws on, but blank, cover and N-up
  // completion pages arrive without that wait; filling a busy slot would overwrite a page that
  // is not written yet.
  if (nx::slot_is_busy(slot)) nx::wait_for_free_slot(lpDevice, index);
  if (nx::slot_is_busy(slot)) {
    Dbg_LogError("THREAD_PrintOneBand", "page slot %d still busy, job cancelled", static_cast<int>(index));
    return FALSE;
  }
  MemFree(slot.Job.fmBits);  // a free slot holds no bitmap; this only guards against a leak
  slot.Job = *lpJob;
  lpJob->fmBits = nullptr;  // the slot owns the bitmap now
  jd.m_CurPage += 1;
  Dbg_Log("THREAD_PrintOneBand", "got new page, set page into %d buffer", static_cast<int>(index));

  // Without an output thread (a job-build replay, or one that could not be started) nobody would
  // assemble the page: it is processed here, as without worker threads.
  if (jd.hJBIGThread == nullptr) {
    nx::run_page_steps_inline(lpDevice, &slot.Job);
    return TRUE;
  }
  slot.Job.flag = PAGEJOB_IMAGE_RUNNING;  // busy from now on, before the thread exists
  HANDLE h = CreateThread(nullptr, 0, THREAD_ImageProcThread, &slot, 0, nullptr);
  if (h == nullptr) {
    // The page is not lost: its image steps run here and the output thread takes it as usual.
    Dbg_LogError("THREAD_PrintOneBand", "hImgProcThread NULL");
    nx::page_image_steps(&slot.Job);
    return FALSE;
  }
  SetThreadPriority(h, THREAD_PRIORITY_HIGHEST);
  slot.hImgProcThread = h;
  return TRUE;
}

DWORD THREAD_ImageProcThread(LPVOID lpSlot) {
  auto* slot = static_cast<PageSlot*>(lpSlot);
  nx::page_image_steps(&slot->Job);
  return 0;
}
