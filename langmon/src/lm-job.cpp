// The spooler's view of the current job: deleted or restarted meanwhile?
#include "lm-private.h"
#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/spool.h"

BOOL LM_GetJobStatus(DWORD* pStatus) {
  auto& m = nx::langmon::monitor_state();
  if (pStatus == nullptr) return FALSE;
  HANDLE h = nullptr;
  if (!OpenPrinter(m.printer_name, &h, nullptr)) return FALSE;
  // A job record with its strings fits here; a larger one is read into a block of its size.
  alignas(JOB_INFO_1) BYTE local[1024];
  BYTE* info = local;
  DWORD needed = 0;
  BOOL ok = GetJob(h, m.job_id, 1, info, sizeof local, &needed);
  if (!ok && needed > sizeof local) {
    info = static_cast<BYTE*>(MemAlloc(needed));
    ok = info != nullptr && GetJob(h, m.job_id, 1, info, needed, &needed);
  }
  if (ok) {
    *pStatus = reinterpret_cast<const JOB_INFO_1*>(info)->Status;
    Dbg_Log("LM_GetJobStatus", "Status = %u", *pStatus);
  }
  if (info != local) MemFree(info);
  ClosePrinter(h);
  return ok;
}

BOOL LM_IsJobCancel() {
  DWORD status = 0;
  if (!LM_GetJobStatus(&status) || (status & JOB_STATUS_DELETING) == 0) return FALSE;
  Dbg_Log("LM_IsJobCancel", "pc cancel job!");
  return TRUE;
}

BOOL LM_IsJobRestart() {
  DWORD status = 0;
  if (!LM_GetJobStatus(&status) || (status & JOB_STATUS_RESTART) == 0) return FALSE;
  Dbg_Log("LM_IsJobRestart", "pc restart job!");
  return TRUE;
}

namespace nx::langmon {

// LM_IsJobCancel() || LM_IsJobRestart() with one look at the job instead of two: the write path
// asks before every block.
bool job_stopped() {
  DWORD status = 0;
  if (!LM_GetJobStatus(&status)) return false;
  if (status & JOB_STATUS_DELETING) Dbg_Log("LM_IsJobCancel", "pc cancel job!");
  if (status & JOB_STATUS_RESTART) Dbg_Log("LM_IsJobRestart", "pc restart job!");
  return (status & (JOB_STATUS_DELETING | JOB_STATUS_RESTART)) != 0;
}

}  // namespace nx::langmon
