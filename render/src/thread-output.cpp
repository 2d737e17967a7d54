// The output thread: takes the processed pages strictly in page order and assembles their records
// (or spool files). It never writes to the spooler; the printing thread does.
#include <chrono>

#include "nx/dbglog.h"
#include "nx/sync.h"
#include "nx/thread.h"

namespace {

constexpr DWORD kPollMs = 20;

}  // namespace

DWORD THREAD_JBIGProcThread(LPVOID lpDeviceParam) {
  auto* lpDevice = static_cast<PDEV*>(lpDeviceParam);
  JobData& jd = lpDevice->m_JobData;
  const DWORD count = lpDevice->ThreadJBIGMax == 0 ? 1 : lpDevice->ThreadJBIGMax;
  DWORD p = jd.PageCount;
  while (!jd.ExitAllThread) {
    // Pages the printing thread already wrote without this thread (pages marked finished at once)
    // are not waited for again.
    if (const DWORD written = jd.PageCount; written > p) p = written;
    PageSlot& slot = jd.Slot[p % count];
    // The page has not been handed over yet.
    if (slot.Job.flag == 0) {
      Dbg_Log("THREAD_JBIGProcThread", "wait page #%d create", static_cast<int>(p));
      Sleep(kPollMs);
      continue;
    }
    // Its image thread ends.
    if (HANDLE h = slot.hImgProcThread.exchange(nullptr); h != nullptr) {
      const auto start = std::chrono::steady_clock::now();
      WaitForSingleObject(h, INFINITE);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      Dbg_Log("THREAD_JBIGProcThread", "WaitForSingleObject using %4.2f second", took.count());
      CloseHandle(h);
    }
    // Not processed yet (its thread is still being started), or the slot still holds the page
    // one ring length earlier that is not written yet.
    const DWORD flag = slot.Job.flag;
    if (!(flag & PAGEJOB_IMAGE_DONE) || (flag & PAGEJOB_RECORD_READY)) {
      Sleep(kPollMs);
      continue;
    }
    nx::page_output_steps(lpDevice, &slot.Job);
    p += 1;
    Dbg_Log("THREAD_JBIGProcThread", "next page is #%d", static_cast<int>(p));
  }
  return 0;
}
