// The WritePort entry: buffer and parse, or pass through.
#include <algorithm>
#include <cstring>

#include "lm-private.h"
#include "nx/dbglog.h"
#include "nx/lasterror.h"
#include "nx/spool.h"

BOOL PL_WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  DbgScope scope("PL_WritePort");
  if (pcbWritten != nullptr) *pcbWritten = 0;
  PortEntry* port = nx::langmon::port_from_handle(hPort);
  if (port == nullptr || pcbWritten == nullptr || (pBuffer == nullptr && cbBuf > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }

  if (nx::langmon::parses_stream()) {
    auto& s = nx::langmon::job_state();
    // The buffer belongs to the document open on this port; writes outside it would mix two
    // documents' bytes.
    if ((port->flags.load() & kPortDocumentOpen) == 0) {
      Dbg_LogError("PL_WritePort", "no document is open on this port");
      SetLastError(ERROR_SPL_NO_STARTDOC);
      return FALSE;
    }
    if (s.buffer == nullptr) {
      Dbg_LogError("PL_WritePort", "no job buffer");
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    Dbg_Log("PL_WritePort", "%u bytes in", cbBuf);
    Dbg_Log("PL_WritePort", "%u bytes in temp buffer", s.g_cpbIndex);
    const DWORD take = std::min(cbBuf, s.buffer_size - s.g_cpbIndex);
    if (s.start > 0 && s.start + s.g_cpbIndex + take > s.buffer_size) {
      std::memmove(s.buffer, s.data(), s.g_cpbIndex);  // the remaining bytes move down to make room
      s.start = 0;
    }
    if (take > 0) std::memcpy(s.data() + s.g_cpbIndex, pBuffer, take);
    s.g_cpbIndex += take;
    *pcbWritten = take;
    Dbg_Log("PL_WritePort", "%u bytes written", take);
    if (LM_ParseAndWrite(port)) {
      Dbg_Log("PL_WritePort", "clean error flag");
      port->flags.fetch_and(~kPortError);
    } else {
      port->flags.fetch_or(kPortError);
    }
    return TRUE;
  }

  Dbg_Log("PL_WritePort", "NOT USB_PORT");
  if (port->PortMonitor.pfnWritePort(port->hPort, pBuffer, cbBuf, pcbWritten)) {
    port->flags.fetch_and(~kPortError);
    return TRUE;
  }
  // A parallel port's monitor retries on its own; its failures are not passed up.
  if (nx::langmon::port_type() == LPT_PORT) {
    port->flags.fetch_and(~kPortError);
    return TRUE;
  }
  port->flags.fetch_or(kPortError);
  return FALSE;
}
