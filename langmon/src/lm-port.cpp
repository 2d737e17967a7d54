// Ports: opening and closing them, the port type, and the calls forwarded unchanged.
#include <new>

#include "lm-private.h"
#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/lasterror.h"
#include "nx/spool.h"
#include "nx/strings.h"

namespace {

PortEntry* g_PortList = nullptr;  // newest first; guarded by nx::langmon::lock()

void free_port_entry(PortEntry* p) {
  if (p == nullptr) return;
  if (p->hJobEvent != nullptr) CloseHandle(p->hJobEvent);
  MemFree(p->pPortName);
  p->~PortEntry();
  MemFree(p);
}

// Takes `p` out of the port list. Caller holds the lock.
void unlink_locked(PortEntry* p) {
  for (PortEntry** link = &g_PortList; *link != nullptr; link = &(*link)->next) {
    if (*link == p) {
      *link = p->next;
      return;
    }
  }
}

}  // namespace

namespace nx::langmon {

// A handle is a port of this monitor only while it is in the list: a closed (freed) entry is never
// read through a stale handle.
PortEntry* port_from_handle(HANDLE hPort) {
  if (hPort == nullptr) return nullptr;
  EnterCriticalSection(lock());
  PortEntry* found = nullptr;
  for (PortEntry* p = g_PortList; p != nullptr; p = p->next) {
    if (p == hPort && p->signature == kPortEntrySignature) {
      found = p;
      break;
    }
  }
  LeaveCriticalSection(lock());
  return found;
}

}  // namespace nx::langmon

DWORD LM_GetPortType(LPCWSTR pPortName) {
  std::u16string_view name = pPortName ? nx::u16view(pPortName) : std::u16string_view();
  if (name.size() < 3) {
    Dbg_Log("LM_GetPortType", "Unknown PORT to printer, %s", nx::to_utf8(name).c_str());
    return OTHER_PORT;
  }
  if (nx::u16starts_with_ci(name, u"LPT")) return LPT_PORT;
  if (nx::u16starts_with_ci(name, u"USB")) return USB_PORT;
  if (nx::u16starts_with_ci(name, u"NUL")) return NUL_PORT;  // "NUL", "NUL:", "NULL"
  if (nx::u16starts_with_ci(name, u"IP")) return IP_PORT;
  return OTHER_PORT;
}

BOOL PJLMonOpenPortEx(LPWSTR pPortName, LPWSTR pPrinterName, HANDLE* pHandle, MONITOR* pMonitor) {
  DbgScope scope("PJLMonOpenPortEx");
  (void)pPrinterName;
  if (pMonitor == nullptr || pMonitor->pfnOpenPort == nullptr || pMonitor->pfnStartDocPort == nullptr ||
      pMonitor->pfnWritePort == nullptr || pMonitor->pfnReadPort == nullptr ||
      pMonitor->pfnClosePort == nullptr) {
    Dbg_LogError("PJLMonOpenPortEx", "Invalid port monitors passed to OpenPortEx");
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return FALSE;
  }
  if (pPortName == nullptr || pHandle == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pHandle = nullptr;
  const std::u16string_view name = nx::u16view(pPortName);

  EnterCriticalSection(nx::langmon::lock());
  for (PortEntry* p = g_PortList; p != nullptr; p = p->next) {
    if (!name.empty() && p->pPortName != nullptr && nx::u16eq_ci(nx::u16view(p->pPortName), name)) {
      LeaveCriticalSection(nx::langmon::lock());
      Dbg_LogError("PJLMonOpenPortEx", "ERROR_BUSY");
      SetLastError(ERROR_BUSY);
      return FALSE;
    }
  }
  void* block = MemAlloc(sizeof(PortEntry));
  PortEntry* entry = block ? new (block) PortEntry{} : nullptr;
  if (entry != nullptr) {
    entry->signature = kPortEntrySignature;
    entry->pPortName = static_cast<LPWSTR>(MemAlloc((name.size() + 1) * sizeof(WCHAR)));
    if (entry->pPortName != nullptr) name.copy(entry->pPortName, name.size());
    entry->hJobEvent = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  }
  if (entry == nullptr || entry->pPortName == nullptr || entry->hJobEvent == nullptr) {
    LeaveCriticalSection(nx::langmon::lock());
    free_port_entry(entry);
    Dbg_LogError("PJLMonOpenPortEx", "no memory for the port entry");
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  entry->next = g_PortList;
  g_PortList = entry;
  LeaveCriticalSection(nx::langmon::lock());

  if (!pMonitor->pfnOpenPort(pPortName, &entry->hPort)) {
    const DWORD error = GetLastError();
    Dbg_LogError("PJLMonOpenPortEx", "OpenPort Failed");
    EnterCriticalSection(nx::langmon::lock());
    unlink_locked(entry);
    LeaveCriticalSection(nx::langmon::lock());
    free_port_entry(entry);
    SetLastError(error);  // the port monitor's reason stays
    return FALSE;
  }
  entry->PortMonitor = *pMonitor;
  *pHandle = entry;
  return TRUE;
}

BOOL PJLMonReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  PortEntry* port = nx::langmon::port_from_handle(hPort);
  if (port == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return port->PortMonitor.pfnReadPort(port->hPort, pBuffer, cbBuffer, pcbRead);
}

BOOL PJLMonClosePort(HANDLE hPort) {
  DbgScope scope("PJLMonClosePort");
  PortEntry* port = nx::langmon::port_from_handle(hPort);
  if (port == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A port closed while its document is still open (its EndDocPort never came) ends that document
  // first: the document gate would otherwise stay set and hold every later document of every port
  // forever, and the printer would be left inside a job it got only part of.
  if (port->flags.load() & kPortDocumentOpen) {
    Dbg_LogError("PJLMonClosePort", "the port is closed with its document open: the document is ended");
    (void)PJLMonEndDocPort(hPort);
  }
  port->flags.fetch_and(~kPortDocumentOpen);
  SetEvent(port->hJobEvent);
  if (port->PortMonitor.pfnClosePort != nullptr) port->PortMonitor.pfnClosePort(port->hPort);
  EnterCriticalSection(nx::langmon::lock());
  unlink_locked(port);
  for (JobEntry* job = port->pJobList; job != nullptr;) {
    JobEntry* next = job->next;
    if (job->hPrinter != nullptr) ClosePrinter(job->hPrinter);
    MemFree(job);
    job = next;
  }
  port->pJobList = nullptr;
  port->signature = 0;
  free_port_entry(port);
  LeaveCriticalSection(nx::langmon::lock());
  return TRUE;
}

// Requests by value name (control id 0) are refused: only the port monitor's own queries pass.
BOOL PJLMonGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                  DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                  LPDWORD lpcbReturned) {
  PortEntry* port = nx::langmon::port_from_handle(hPort);
  if (port == nullptr || ControlID == 0 || port->PortMonitor.pfnGetPrinterDataFromPort == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return port->PortMonitor.pfnGetPrinterDataFromPort(port->hPort, ControlID, pValueName, lpInBuffer,
                                                     cbInBuffer, lpOutBuffer, cbOutBuffer, lpcbReturned);
}
