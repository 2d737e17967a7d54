// Flushing the workers and, at the end of a job (or on a cancel), stopping them.
#include "nx/dbglog.h"
#include "nx/prnt-output.h"
#include "nx/sync.h"
#include "nx/thread.h"

namespace {

constexpr DWORD kPollMs = 20;

bool any_slot_busy(PDEV* lpDevice, DWORD count) {
  bool busy = false;
  for (DWORD i = 0; i < count; ++i) {
    PageSlot& slot = lpDevice->m_JobData.Slot[i];
    nx::reap_idle_image_thread(slot);
    if (nx::slot_is_busy(slot)) busy = true;
  }
  return busy;
}

}  // namespace

namespace nx {

void reap_idle_image_thread(PageSlot& slot) {
  if (slot.Job.flag.load() != 0) return;
  if (HANDLE h = slot.hImgProcThread.exchange(nullptr); h != nullptr) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
}

}  // namespace nx

void Page_TerminateThread(PDEV* lpDevice) {
  if (lpDevice == nullptr || !lpDevice->EnableThreadJBIG) return;
  DbgScope scope("Page_TerminateThread");
  JobData& jd = lpDevice->m_JobData;
  const DWORD count = lpDevice->ThreadJBIGMax == 0 ? 1 : lpDevice->ThreadJBIGMax;
  // Every finished page is written, in order, until nothing is in flight.
  for (;;) {
    Prnt_FlushAllFinishPage(lpDevice);
    if (!any_slot_busy(lpDevice, count)) break;
    // A record that could not be written stays in its slot: nothing after it can go out.
    if (jd.WriteFailed) break;
    // Nothing can finish without an output thread (it was stopped, or never ran).
    if (jd.hJBIGThread == nullptr) break;
    Dbg_Log("Page_TerminateThread", "wait page %d do image process", static_cast<int>(jd.PageCount.load()));
    if (Page_IsJobCancel(lpDevice, lpDevice->JobId)) {
      Dbg_Log("Page_TerminateThread", "Job cancel!");
      break;
    }
    Sleep(kPollMs);
    if (jd.ExitAllThread) break;
  }
  // Every worker ends before anything they use is freed: the output thread at its next look at
  // the stop flag, image threads after the page they are on (they cannot be stopped midway, and a
  // page left running would go on writing into a slot the job is about to free).
  if (!jd.ExitAllThread) return;
  if (jd.hJBIGThread != nullptr) {
    Dbg_Log("Page_TerminateThread", "Terminate All Thread start!");
    WaitForSingleObject(jd.hJBIGThread, INFINITE);
    CloseHandle(jd.hJBIGThread);
    jd.hJBIGThread = nullptr;
    Dbg_Log("Page_TerminateThread", "Terminate All Thread end!");
  }
  for (PageSlot& slot : jd.Slot) {
    if (HANDLE h = slot.hImgProcThread.exchange(nullptr); h != nullptr) {
      WaitForSingleObject(h, INFINITE);
      CloseHandle(h);
    }
  }
}
