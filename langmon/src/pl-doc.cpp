// The start and end of a document in the process-wide job state.
#include <cstdio>
#include <string_view>

#include "lm-private.h"
#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/debugout.h"
#include "nx/misc-path.h"
#include "nx/pjl-keywords.h"
#include "nx/profile.h"
#include "nx/strings.h"

namespace {

constexpr std::string_view kVersionMarker = "20150821";

// ESC "E", UEL, "@PJL CANCEL", "@PJL EOJ", UEL: ends a job the printer got only part of.
constexpr char kCancelBlock[] =
    "\x1b"
    "E\x1b%-12345X@PJL CANCEL\r\n@PJL EOJ\r\n\x1b%-12345X";
constexpr DWORD kCancelBlockSize = sizeof kCancelBlock - 1;
static_assert(kCancelBlockSize == 43);
static_assert(std::string_view(kCancelBlock).starts_with(nx::kEscE) &&
              std::string_view(kCancelBlock).substr(2).starts_with(nx::kUel) &&
              std::string_view(kCancelBlock).ends_with(nx::kUel));

// ESC "E", UEL, "@PJL EOJ", UEL: closes a job the printer itself cancelled.
constexpr char kEndBlock[] =
    "\x1b"
    "E\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X";
constexpr DWORD kEndBlockSize = sizeof kEndBlock - 1;
static_assert(kEndBlockSize == 30);

}  // namespace

BOOL PL_StartDocPort(PortEntry* pPort, LPCWSTR pPrinterName, DWORD JobId, DWORD /*Level*/) {
  DbgScope scope("PL_StartDocPort");
  auto& m = nx::langmon::monitor_state();
  auto& s = nx::langmon::job_state();
  OutputDebugStringA(kVersionMarker.data());
  // Names with a comma (server and port handles) are skipped there; an unknown printer keeps the
  // settings read before.
  Dbg_ReadSettings(DbgComponent::LM, pPrinterName);
  LM_Initialize();

  if (m.capture != nullptr) {  // left by a document that never reached its end
    std::fclose(m.capture);
    m.capture = nullptr;
  }
  if (Dbg_IsOn()) {
    WCHAR path[MAX_PATH] = {};
    if (MISC_GetPathName(path, MAX_PATH, MISC_PATH_COMMON_DOCUMENTS | MISC_PATH_SPL)) {
      const std::string file = nx::to_utf8(path);
      m.capture = std::fopen(file.c_str(), "wb");
      Dbg_Log("PL_StartDocPort", "save job data to %s", file.c_str());
    }
  }

  m.PortType = LM_GetPortType(pPort != nullptr ? pPort->pPortName : nullptr);
  if (m.status_file[0] != 0)
    m.LMSimulate =
        static_cast<INT>(GetPrivateProfileInt(u"Debug", u"LMSimulate", m.LMSimulate, m.status_file));
  nx::copy_to_field(m.printer_name,
                    pPrinterName != nullptr ? nx::u16view(pPrinterName) : std::u16string_view());
  m.job_id = JobId;

  // A fresh job state; only the pending cancel of an earlier document survives.
  MemFree(s.buffer);
  const BOOL need_cancel = s.g_NeedCancel;
  s = LmJobState{};
  s.g_NeedCancel = need_cancel;
  s.buffer_size = nx::langmon::next_buffer_size();
  s.buffer = static_cast<BYTE*>(MemAlloc(s.buffer_size));
  if (s.buffer == nullptr)
    Dbg_LogError("PL_StartDocPort", "no memory for the %u-byte job buffer: the document's writes will fail",
                 s.buffer_size);
  s.g_JobState = START_JOB_CMD;

  nx::langmon::write_job_start_keys();
  return TRUE;
}

BOOL PL_EndDocPort(PortEntry* pPort) {
  DbgScope scope("PL_EndDocPort");
  auto& m = nx::langmon::monitor_state();
  auto& s = nx::langmon::job_state();
  const bool stopped = nx::langmon::job_stopped();

  // The spooler has handed over the whole document. Bytes that never formed a recognisable
  // element (a raw job such as the printer's preheat request, data after the last end of job, a
  // stream cut short) are the printer's too: they go out as they are rather than being dropped
  // with the buffer. Only a cancelled job keeps them back, and the capability query command,
  // which the monitor answers itself, is never forwarded.
  if (nx::langmon::parses_stream() && s.buffer != nullptr && s.g_JobState != Capability_CMD && !stopped) {
    if (s.g_cpbIndex > 0) {
      Dbg_Log("PL_EndDocPort", "%u bytes left at the document end, forwarded as they are", s.g_cpbIndex);
      nx::langmon::forward_raw(pPort, s.g_cpbIndex);
    }
    // WritePort took these bytes from the spooler, so only the document end can tell it that they
    // never reached the printer (the port failed); PJLMonEndDocPort then fails and the job is kept.
    if (s.g_cpbIndex > 0) {
      s.undelivered = s.g_cpbIndex;
      Dbg_LogError("PL_EndDocPort", "%u bytes of the job never reached the port", s.undelivered);
    }
    // A document that never carried the job header is a raw job (or empty): it is done once all of
    // it went out, and no cancel command follows it.
    if ((s.g_StreamFlags & kStreamHeaderSeen) == 0 && s.g_cpbIndex == 0) s.g_JobDone = TRUE;
  }

  if (m.capture != nullptr) {
    std::fclose(m.capture);
    m.capture = nullptr;
  }
  MemFree(s.buffer);
  s.buffer = nullptr;
  s.start = 0;
  s.g_cpbIndex = 0;
  s.g_pIndex = 0;
  s.g_PageDataLen = 0;

  // A port that is passed through (LPT, FILE: and other ports) never sees the job's elements, so
  // "not done" cannot be told from the stream: sending the cancel command after every job would
  // cancel the job the printer is still printing. There the spooler's view decides.
  if (!nx::langmon::parses_stream()) s.g_JobDone = stopped ? FALSE : TRUE;
  if (s.g_JobState == Capability_CMD) s.g_JobDone = TRUE;
  if (!s.g_JobDone) {
    Dbg_Log("PL_EndDocPort", "not finish job!");
    s.g_NeedCancel = TRUE;
  }
  if (s.g_FwCancel) {
    Dbg_Log("PL_EndDocPort", "firmware cancel job!");
    s.g_NeedCancel = FALSE;
  }
  bool block_sent = false;
  DWORD written = 0;
  if (s.g_NeedCancel) {
    s.g_NeedCancel = FALSE;
    Dbg_Log("PL_EndDocPort", "send cancel command!");
    LM_WritePortNoAlignment(pPort, reinterpret_cast<const BYTE*>(kCancelBlock), kCancelBlockSize, &written);
    block_sent = true;
  } else if (s.g_FwCancel) {
    s.g_FwCancel = FALSE;
    Dbg_Log("PL_EndDocPort", "hardware cancel job!");
    LM_WritePortNoAlignment(pPort, reinterpret_cast<const BYTE*>(kEndBlock), kEndBlockSize, &written);
    block_sent = true;
  }

  nx::langmon::write_job_end_keys(block_sent);
  s.g_JobState = 0;
  s.g_IsSecurityJob = FALSE;
  s.g_MismatchTick = 0;
  s.g_StoreRenameShown = FALSE;
  s.g_StoreRenamePending = FALSE;
  nx::langmon::note_document_end();
  LM_CloseSM();
  Dbg_Log("PL_EndDocPort", "==========================END DOC=======================");
  return TRUE;
}
