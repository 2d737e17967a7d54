// The language monitor: the spooler's entry points, the port and job records, and the frame that
// forwards every call to the port monitor underneath.
//
// The spooler loads the module, asks InitializePrintMonitor for the monitor table and routes every
// job of the printer's port through it: OpenPortEx -> StartDocPort -> WritePort* -> EndDocPort ->
// ClosePort. Only one document is open in the whole monitor at a time (the document gate),
// because the parse state behind WritePort exists once per process (nx/lm-stream.h).
#pragma once

#include <atomic>

#include "nx/port.h"
#include "nx/wintypes.h"

#define LM_EXPORT __attribute__((visibility("default")))

// ---- port types (LM_GetPortType) ----
inline constexpr DWORD LPT_PORT = 0;
inline constexpr DWORD USB_PORT = 1;
inline constexpr DWORD OTHER_PORT = 2;
inline constexpr DWORD IP_PORT = 3;
inline constexpr DWORD NUL_PORT = 4;

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;

// ---- records ----
inline constexpr DWORD kPortEntrySignature = 0x4F4A;
inline constexpr DWORD kPortDocumentOpen = 0x1;  // PortEntry::flags: a document is open on the port
inline constexpr DWORD kPortError = 0x100;       // PortEntry::flags: the last port write or query failed
inline constexpr DWORD kJobActive = 0x1;         // JobEntry::flags: the document is active

// One open document. Allocated zero-filled with room for the printer name behind it.
struct JobEntry {
  JobEntry* next;
  LPWSTR pPrinterName;  // points into the same allocation
  HANDLE hPrinter;      // spooler handle opened on the printer name at document start
  DWORD JobId;          // the spooler job id given to StartDocPort
  DWORD flags;          // kJobActive
};

// One opened port, in the process-wide list (newest first). Every field but `flags` is guarded by
// the monitor's critical section or written before the entry is handed out; `flags` is read by the
// spooler threads of the port and of ClosePort, hence atomic.
struct PortEntry {
  DWORD signature;           // kPortEntrySignature
  PortEntry* next;           // next entry of the port list
  LPWSTR pPortName;          // copy of the port name (owned)
  std::atomic<DWORD> flags;  // kPortDocumentOpen, kPortError
  JobEntry* pJobList;        // this port's documents, newest first
  HANDLE hPort;              // what the port monitor's OpenPort returned
  HANDLE hJobEvent;          // auto-reset, created signalled
  MONITOR PortMonitor;       // copy of the port monitor's table (all forwarding goes through it)
};

// ---- entry points ----
// The module's load step (process attach): the critical section and LM_Initialize. Always TRUE.
BOOL DllMain(HINSTANCE hModule, DWORD reason, LPVOID reserved);
// The table (size 144, seventeen slots) or nullptr: an empty or missing root (ERROR_INVALID_PARAMETER),
// or a registry key under HKEY_LOCAL_MACHINE that cannot be opened or given "EOJTimeout".
extern "C" LM_EXPORT MONITOREX* InitializePrintMonitor(LPWSTR pRegistryRoot);

BOOL PJLMonOpenPortEx(LPWSTR pPortName, LPWSTR pPrinterName, HANDLE* pHandle, MONITOR* pMonitor);
BOOL PJLMonStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
BOOL PL_WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
BOOL PJLMonReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
// Ends the document whatever happened; FALSE (ERROR_WRITE_FAULT, or the port monitor's own error)
// when a started document did not reach the port whole, so that the spooler keeps the job.
BOOL PJLMonEndDocPort(HANDLE hPort);
// Closes the port; a document still open on it is ended first (as by PJLMonEndDocPort).
BOOL PJLMonClosePort(HANDLE hPort);
BOOL PJLMonGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                  DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                  LPDWORD lpcbReturned);

// ---- the frame's own steps ----
// The port type of a port name (case-insensitive prefixes: LPT, USB, NUL, IP; else OTHER_PORT).
DWORD LM_GetPortType(LPCWSTR pPortName);
// Prepares the process-wide job state for a document; always TRUE.
BOOL PL_StartDocPort(PortEntry* pPort, LPCWSTR pPrinterName, DWORD JobId, DWORD Level);
// End-of-document handling (cancel decision, resets); always TRUE.
BOOL PL_EndDocPort(PortEntry* pPort);
// Finds the shared status file and clears the last status text.
void LM_Initialize();

namespace nx::langmon {

// The port entry behind a handle when it is an open port of this monitor (in the port list, with
// the signature), else nullptr.
PortEntry* port_from_handle(HANDLE hPort);

// The port type of the current document (USB_PORT until the first document sets it).
DWORD port_type();
// Whether the document gate is set (a document is open somewhere in the monitor).
bool document_gate_set();

}  // namespace nx::langmon
