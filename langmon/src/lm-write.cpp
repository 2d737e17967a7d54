// The forwarding loop: recognised blocks go to the port in packets, with the status step before
// each; the queued-jobs block after the end of job.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lm-private.h"
#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/pjl-keywords.h"
#include "nx/spool.h"

namespace {

constexpr DWORD kNoProgressPauseMs = 20;
constexpr DWORD kReadyPollMs = 200;
// The status code list of a failed port write, as the status monitor reads it ("%4d|").
constexpr WCHAR kWriteErrorStatus[] = u" 117|";

// Appends what went out to the capture file.
void capture_bytes(const BYTE* data, DWORD size) {
  auto& m = nx::langmon::monitor_state();
  if (m.capture != nullptr && size > 0) std::fwrite(data, 1, size, m.capture);
}

// Sends the first `size` buffered bytes in packets of at most kMaxPacket that never cross the end
// of the current page block. Returns the bytes sent; `failed` tells whether a port write failed.
DWORD send_block(PortEntry* port, LmJobState& s, DWORD size, bool& failed) {
  failed = false;
  DWORD sent = 0;
  while (sent < size) {
    DWORD packet = size - sent;
    if (s.g_PageDataLen != 0) packet = static_cast<DWORD>(std::min<std::uint64_t>(packet, s.g_PageDataLen));
    packet = std::min(packet, kMaxPacket);
    Dbg_Log("LM_ParseAndWrite", "dwPacketLen = %u", packet);
    DWORD n = 0;
    if (!port->PortMonitor.pfnWritePort(port->hPort, s.data() + sent, packet, &n)) {
      Dbg_LogError("LM_ParseAndWrite", "write error, cancel job!!");
      LM_CallSM(WM_SM_PSTATUS, kWriteErrorStatus);
      failed = true;
      break;
    }
    n = std::min(n, packet);  // a port that claims more than it was given took only that
    if (n > 0) {
      sent += n;
      if (s.g_PageDataLen != 0) {
        s.g_PageDataLen -= std::min<std::uint64_t>(n, s.g_PageDataLen);
        if (s.g_PageDataLen == 0) break;
      }
    } else {
      nx::langmon::pause(kNoProgressPauseMs);
    }
  }
  return sent;
}

// Removes the first `sent` bytes from the buffer.
void drop_front(LmJobState& s, DWORD sent) {
  s.start = s.g_cpbIndex == sent ? 0 : s.start + sent;
  s.g_pIndex -= std::min(sent, s.g_pIndex);
  s.g_cpbIndex -= sent;
}

}  // namespace

namespace nx::langmon {

void capture(const BYTE* data, DWORD size) {
  capture_bytes(data, size);
}

DWORD forward_raw(PortEntry* pPort, DWORD size) {
  auto& s = job_state();
  size = std::min(size, s.g_cpbIndex);
  DWORD total = 0;
  // Packets stop at the end of a page block that is still going out; the bytes after it follow.
  while (total < size) {
    bool failed = false;
    const DWORD sent = send_block(pPort, s, size - total, failed);
    capture_bytes(s.data(), sent);
    drop_front(s, sent);
    total += sent;
    if (failed || sent == 0) break;
  }
  return total;
}

}  // namespace nx::langmon

BOOL LM_ParseAndWrite(PortEntry* pPort) {
  DbgScope scope("LM_ParseAndWrite");
  auto& s = nx::langmon::job_state();
  BOOL result = FALSE;
  for (;;) {
    if (s.g_cpbIndex == 0) {
      if (s.g_JobState == DONE_JOB_CMD) {
        // Once per document: a document of several PJL jobs would otherwise get the block after
        // each job whose end happened to empty the buffer, depending on how the spooler cut the
        // stream.
        if (!s.queued_jobs_sent) {
          s.queued_jobs_sent = true;
          LM_WriteExtraInfo(pPort);
          s.g_JobDone = TRUE;
          while (!LM_UpdateDeviceStatus(pPort) && !nx::langmon::job_stopped()) {
            Dbg_Log("LM_ParseAndWrite", "Wait Ready");
            nx::langmon::pause(kReadyPollMs);
          }
        }
        s.g_JobDone = TRUE;
      }
      return result;
    }
    Dbg_Log("LM_ParseAndWrite", "----------------------------------------------");
    Dbg_Log("LM_ParseAndWrite", "g_cpbIndex = %u", s.g_cpbIndex);
    Dbg_Log("LM_ParseAndWrite", "g_PageCount = %d", s.g_PageCount);
    if (nx::langmon::job_stopped()) return result;  // the buffered data stays

    if (s.g_pIndex == 0 && !LM_ParseCommandEx(s)) return TRUE;

    if (!LM_UpdateDeviceStatus(pPort)) {
      Dbg_Log("LM_ParseAndWrite", "status error!");
      result = TRUE;
      continue;  // the same block is checked again
    }

    if (s.g_JobState == Capability_CMD) {
      // The command is answered by the status step and never forwarded.
      LM_WriteExtraInfo(pPort);
      return TRUE;
    }

    bool failed = false;
    const DWORD sent = send_block(pPort, s, s.g_pIndex, failed);
    if (sent > 0) {
      result = TRUE;
      capture_bytes(s.data(), sent);
    }
    drop_front(s, sent);
    Dbg_Log("LM_ParseAndWrite", "sent = %u, g_pIndex = %u, g_cpbIndex = %u", sent, s.g_pIndex, s.g_cpbIndex);
    // A block none of which went out keeps its state, so its status step is taken again.
    if (sent > 0) {
      if (s.g_JobState == RASTER_IMAGE_CMD) s.g_JobState = RASTER_IMAGE_DATA_CMD;
      if (s.g_JobState == END_JOB_CMD) s.g_JobState = DONE_JOB_CMD;
    }
    // A failed write ends this pass; the unsent bytes stay buffered for the next WritePort call.
    // (A block that went out without a failure always moved something; the test keeps a block of
    // no bytes, which recognition never makes, from turning this loop into a spin.)
    if (failed || sent == 0) return result;
  }
}

namespace nx::langmon {

// The queries to the printer are not part of the job: the capture file keeps the job as the
// printer received it, so they are written past it.
BOOL write_query(PortEntry* pPort, const BYTE* pData, DWORD size) {
  if (size == 0) return TRUE;
  if (pPort == nullptr || pPort->PortMonitor.pfnWritePort == nullptr) return FALSE;
  DWORD written = 0;
  const BOOL ok = pPort->PortMonitor.pfnWritePort(pPort->hPort, const_cast<BYTE*>(pData), size, &written);
  return ok && written >= size;
}

}  // namespace nx::langmon

BOOL LM_WritePortNoAlignment(PortEntry* pPort, const BYTE* pData, DWORD size, DWORD* pcbWritten) {
  if (pcbWritten != nullptr) *pcbWritten = 0;
  if (size == 0) return TRUE;
  if (pPort == nullptr || pPort->PortMonitor.pfnWritePort == nullptr) return FALSE;
  DWORD written = 0;
  BOOL ok = pPort->PortMonitor.pfnWritePort(pPort->hPort, const_cast<BYTE*>(pData), size, &written);
  if (pcbWritten != nullptr) *pcbWritten = written;
  if (ok && written > 0) capture_bytes(pData, std::min(written, size));
  return ok && written >= size;
}

BOOL LM_WriteExtraInfo(PortEntry* pPort) {
  DbgScope scope("LM_WriteExtraInfo");
  auto& m = nx::langmon::monitor_state();
  HANDLE h = nullptr;
  if (!OpenPrinter(m.printer_name, &h, nullptr)) return TRUE;
  DWORD needed = 0;
  GetPrinter(h, 2, nullptr, 0, &needed);
  BYTE* info = needed > 0 ? static_cast<BYTE*>(MemAlloc(needed)) : nullptr;
  if (info != nullptr && GetPrinter(h, 2, info, needed, &needed)) {
    const DWORD jobs = reinterpret_cast<const PRINTER_INFO_2*>(info)->cJobs;
    // The jobs queued besides this one; a queue that no longer lists this job gives 0, not -1.
    char line[64];
    const int length = std::snprintf(line, sizeof line, "@PJL SET SPOOLERJOB = %03d\r\n",
                                     jobs > 0 ? static_cast<int>(jobs - 1) : 0);
    const std::string_view uel = nx::kUel;
    DWORD written = 0;
    if (!LM_WritePortNoAlignment(pPort, reinterpret_cast<const BYTE*>(uel.data()), uel.size(), &written) ||
        !LM_WritePortNoAlignment(pPort, reinterpret_cast<const BYTE*>(line), static_cast<DWORD>(length),
                                 &written) ||
        !LM_WritePortNoAlignment(pPort, reinterpret_cast<const BYTE*>(uel.data()), uel.size(), &written)) {
      Dbg_LogError("LM_WriteExtraInfo", "write err 3");
    }
  }
  MemFree(info);
  ClosePrinter(h);
  return TRUE;
}
