// The status step taken before each element of the job goes out.
#include "nx/lm-status.h"

#include "lm-private.h"
#include "nx/dbglog.h"
#include "nx/profile.h"
#include "nx/status-record.h"

namespace {

// The reply area: the longest reply read and the zero byte put after it.
constexpr std::size_t kStatusArea = nx::kStatusReplyMax + 1;

// Asks for the status and converts it; the number of codes (0 when the query failed: a printer
// that does not answer never holds the job).
INT query_and_parse(PortEntry* pPort, LPWSTR pStatus) {
  BYTE record[kStatusArea] = {};
  DWORD length = 0;
  if (!LM_QueryStatus(pPort, record, &length)) return 0;
  return LM_ParseStatus(record, length, pStatus);
}

}  // namespace

BOOL LM_NeedContinueJob() {
  auto& m = nx::langmon::monitor_state();
  if (m.status_file[0] == 0) return FALSE;
  if (GetPrivateProfileInt(u"Printer Information", u"ContinuePrint", 0, m.status_file) == 0) return FALSE;
  Dbg_Log("LM_NeedContinueJob", "check ini ok, got continue");
  for (int attempt = 0; attempt < 3; ++attempt)
    if (WritePrivateProfileString(u"Printer Information", u"ContinuePrint", u"0", m.status_file)) break;
  Dbg_Log("LM_NeedContinueJob", "got need continue signal");
  nx::langmon::job_state().g_StoreRenamePending = FALSE;
  return TRUE;
}

BOOL LM_UpdateDeviceStatus(PortEntry* pPort) {
  DbgScope scope("LM_UpdateDeviceStatus");
  auto& s = nx::langmon::job_state();
  auto& m = nx::langmon::monitor_state();
  const BOOL need_continue = LM_NeedContinueJob();
  WCHAR status[kStatusTextChars] = {};
  INT errors = 0;
  BOOL result = FALSE;
  switch (s.g_JobState) {
    case RASTER_IMAGE_CMD:
      Dbg_Log("LM_UpdateDeviceStatus", "RASTER_IMAGE_CMD");
      Dbg_Log("LM_UpdateDeviceStatus", "g_PageCount = %d", s.g_PageCount);
      Dbg_Log("LM_UpdateDeviceStatus", "g_IsDuplexJob = %d", s.g_IsDuplexJob);
      // The front side of a two-sided sheet: the printer is asked before the back side only.
      if ((s.g_PageCount % 2) != 0 && s.g_IsDuplexJob && !s.g_IsSecurityJob) {
        Dbg_Log("LM_UpdateDeviceStatus", "PASS query status");
        result = TRUE;
        break;
      }
      errors = query_and_parse(pPort, status);
      result = errors == 0;
      break;
    case START_JOB_CMD:
    case END_JOB_CMD:
      Dbg_Log("LM_UpdateDeviceStatus", s.g_JobState == START_JOB_CMD ? "START_JOB_CMD" : "END_JOB_CMD");
      errors = query_and_parse(pPort, status);
      result = errors == 0;
      break;
    case RASTER_IMAGE_DATA_CMD:
      Dbg_Log("LM_UpdateDeviceStatus", "RASTER_IMAGE_DATA_CMD");
      result = TRUE;
      break;
    case DONE_JOB_CMD:
      Dbg_Log("LM_UpdateDeviceStatus", "DONE_JOB_CMD");
      result = TRUE;
      break;
    case Capability_CMD: {
      BYTE record[nx::kCapabilityReplyMax] = {};
      DWORD length = 0;
      if (LM_QueryCapabilityInfo(pPort, record, &length))
        LM_ParseCapability(record, length);
      else
        Dbg_Log("LM_UpdateDeviceStatus", "LM_QueryCapabilityInfo Fail");
      result = TRUE;
      break;
    }
    default:
      result = FALSE;
      break;
  }
  if (need_continue) {
    s.g_MismatchTick += kMismatchGraceMs;  // unsigned: see LM_MismatchTickCount
    status[0] = 0;
    m.last_status[0] = 0;
    errors = 0;
  }
  nx::langmon::hand_over_status(status, errors, result == FALSE);
  return result;
}
