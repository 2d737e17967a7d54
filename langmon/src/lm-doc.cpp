// Documents: the document gate, the job entries, and the start and end of a document on a port.
#include <new>

#include "lm-private.h"
#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/lasterror.h"
#include "nx/spool.h"
#include "nx/strings.h"

namespace {

constexpr DWORD kGatePollMs = 500;

// Takes the document gate, waiting while another document (of any port) holds it.
void enter_gate() {
  auto& gate = nx::langmon::monitor_state().gate;
  while (gate.exchange(true)) Sleep(kGatePollMs);
}

void leave_gate() {
  nx::langmon::monitor_state().gate.store(false);
}

BOOL fail_and_leave_gate(DWORD error) {
  leave_gate();
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL PJLMonStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  DbgScope scope("PJLMonStartDocPort");
  enter_gate();

  PortEntry* port = nx::langmon::port_from_handle(hPort);
  if (port == nullptr || pDocInfo == nullptr || pPrinterName == nullptr || *pPrinterName == 0)
    return fail_and_leave_gate(ERROR_INVALID_PARAMETER);
  if (Level != 1) return fail_and_leave_gate(ERROR_INVALID_LEVEL);
  if (port->flags.load() & kPortDocumentOpen) return fail_and_leave_gate(ERROR_BUSY);

  const std::u16string_view printer = nx::u16view(pPrinterName);
  void* block = MemAlloc(sizeof(JobEntry) + (printer.size() + 1) * sizeof(WCHAR));
  if (block == nullptr) {
    Dbg_LogError("PJLMonStartDocPort", "no memory for the job entry");
    return fail_and_leave_gate(ERROR_NOT_ENOUGH_MEMORY);
  }
  JobEntry* job = new (block) JobEntry{};
  job->pPrinterName = reinterpret_cast<LPWSTR>(static_cast<BYTE*>(block) + sizeof(JobEntry));
  printer.copy(job->pPrinterName, printer.size());
  if (!OpenPrinter(job->pPrinterName, &job->hPrinter, nullptr)) {
    const DWORD error = GetLastError();
    Dbg_LogError("PJLMonStartDocPort", "OpenPrinter failed for %s, last error %d",
                 nx::to_utf8(printer).c_str(), static_cast<int>(error));
    MemFree(block);
    return fail_and_leave_gate(error);
  }

  port->flags.fetch_or(kPortDocumentOpen);
  if (!port->PortMonitor.pfnStartDocPort(port->hPort, pPrinterName, JobId, 1, pDocInfo)) {
    const DWORD error = GetLastError();
    port->flags.fetch_and(~kPortDocumentOpen);
    Dbg_LogError("PJLMonStartDocPort", "(pfnStartDocPort) ERR %d", static_cast<int>(error));
    ClosePrinter(job->hPrinter);
    MemFree(block);
    return fail_and_leave_gate(error);  // the port monitor's reason stays
  }

  PL_StartDocPort(port, pPrinterName, JobId, 1);

  job->flags |= kJobActive;
  job->JobId = JobId;
  EnterCriticalSection(nx::langmon::lock());
  job->next = port->pJobList;
  port->pJobList = job;
  LeaveCriticalSection(nx::langmon::lock());
  // The gate already keeps a second document out, so this returns at once in normal operation.
  WaitForSingleObject(port->hJobEvent, INFINITE);
  return TRUE;  // the gate stays set until PJLMonEndDocPort
}

BOOL PJLMonEndDocPort(HANDLE hPort) {
  DbgScope scope("PJLMonEndDocPort");
  PortEntry* port = nx::langmon::port_from_handle(hPort);
  if (port == nullptr) return fail_and_leave_gate(ERROR_INVALID_PARAMETER);

  PL_EndDocPort(port);
  const bool had_job = port->pJobList != nullptr;
  if (!had_job) Dbg_Log("PJLMonEndDocPort", "No jobs?");
  BOOL port_ended = TRUE;
  DWORD port_error = 0;
  if (port->PortMonitor.pfnEndDocPort != nullptr) {
    port_ended = port->PortMonitor.pfnEndDocPort(port->hPort);
    if (!port_ended) port_error = GetLastError();
  }

  // Release the newest document's job: the oldest entry with its job id and every entry after it.
  EnterCriticalSection(nx::langmon::lock());
  if (JobEntry* newest = port->pJobList; newest != nullptr) {
    JobEntry** cut = nullptr;
    for (JobEntry** link = &port->pJobList; *link != nullptr; link = &(*link)->next) {
      if ((*link)->JobId == newest->JobId) cut = link;
    }
    JobEntry* job = *cut;
    *cut = nullptr;
    while (job != nullptr) {
      JobEntry* next = job->next;
      SetJob(job->hPrinter, job->JobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
      ClosePrinter(job->hPrinter);
      MemFree(job);
      job = next;
    }
  }
  LeaveCriticalSection(nx::langmon::lock());

  port->flags.fetch_and(~kPortDocumentOpen);
  SetEvent(port->hJobEvent);
  leave_gate();

  // A document whose bytes did not all reach the printer (the port failed after WritePort had
  // taken them, or the port could not complete the document) is not reported as printed: the
  // spooler then keeps the job instead of deleting data the printer never got. Without a job
  // (no document was started) the end succeeds whatever the port monitor answers.
  if (had_job && nx::langmon::job_state().undelivered > 0) {
    Dbg_LogError("PJLMonEndDocPort", "the job did not reach the printer whole");
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  if (had_job && !port_ended) {
    Dbg_LogError("PJLMonEndDocPort", "(pfnEndDocPort) ERR %d", static_cast<int>(port_error));
    SetLastError(port_error != 0 ? port_error : ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}
