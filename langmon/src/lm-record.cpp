// Reading the printer's records: the status record into the status code list, the capability
// record into the section "Printer Capability" of the shared status file.
//
// Both records are outside input; the readers of nx/status-record.h check every size and offset
// against the bytes that arrived.
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "lm-private.h"
#include "nx/dbglog.h"
#include "nx/lm-status.h"
#include "nx/profile.h"
#include "nx/status-record.h"
#include "nx/strings.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// The printer's name of a stored job. The render driver writes job names in UTF-8 and the printer
// hands them back as it got them, so UTF-8 is tried first and the ANSI code page is the fallback
// (as for the job name in the job header, so that the two compare equal). A '|' would end the
// list token early: it becomes '/'.
std::u16string store_name(std::string_view bytes) {
  std::u16string name;
  if (!nx::utf8_to_utf16(bytes, name) && !nx::ansi_to_utf16(bytes, name)) name.clear();
  std::replace(name.begin(), name.end(), u'|', u'/');
  if (name.size() > 259) name.resize(259);
  return name;
}

// Appends "StoreName|<name>|" when it fits.
void append_store_name(LPWSTR pStatus, std::u16string_view name) {
  const std::u16string token = u"StoreName|" + std::u16string(name) + u"|";
  const std::size_t used = nx::u16len(pStatus);
  if (used + token.size() >= kStatusTextChars) {
    Dbg_LogError("LM_ParseStatus", "no room for the stored job's name in the status list");
    return;
  }
  token.copy(pStatus + used, token.size());
  pStatus[used + token.size()] = 0;
}

// The checks that fit the list to the element about to go out.
void apply_state_checks(LPWSTR pStatus, INT& count) {
  const auto& s = nx::langmon::job_state();
  const DWORD state = s.g_JobState;
  if (state == RASTER_IMAGE_CMD || state == RASTER_IMAGE_DATA_CMD || state == END_JOB_CMD) {
    if (s.g_IsAutoSelect) {
      LM_AutoSelectErrCheck();
      Dbg_Log("LM_ParseStatus", "Apply LM_AutoSelectErrCheck status = %s", nx::to_utf8(pStatus).c_str());
      Dbg_Log("LM_ParseStatus", "ErrCount = %x", count);
    }
    LM_ExceptionErrCheck(pStatus, &count);
    Dbg_Log("LM_ParseStatus", "Apply LM_ExceptionErrCheck status = %s", nx::to_utf8(pStatus).c_str());
    Dbg_Log("LM_ParseStatus", "ErrCount = %x", count);
    LM_ErrConflictCheck(pStatus, &count);
    Dbg_Log("LM_ParseStatus", "Apply LM_ErrConflictCheck status = %s", nx::to_utf8(pStatus).c_str());
    Dbg_Log("LM_ParseStatus", "ErrCount = %x", count);
    LM_MismatchTickCount(pStatus, &count);
    Dbg_Log("LM_ParseStatus", "Apply LM_MismatchTickCount status = %s", nx::to_utf8(pStatus).c_str());
    Dbg_Log("LM_ParseStatus", "ErrCount = %x", count);
  } else {
    // Before the job header nothing of the printer's hardware concerns the job yet.
    for (DWORD code : kHardwareCodes) LM_RemoveErrCode(pStatus, &count, code);
  }
  if (state == END_JOB_CMD) {
    // The end of job feeds no paper.
    LM_RemoveErrCode(pStatus, &count, N_STATUS_PAPER_MISMATCH);
    LM_RemoveErrCode(pStatus, &count, N_STATUS_MFP_PAPER_MISMATCH);
  }
}

}  // namespace

LONG GetStatusValue(const BYTE* pRecord, DWORD cbRecord, SHORT type, SHORT count, SHORT valueOrOffset,
                    INT index) {
  const Bytes record(pRecord, pRecord != nullptr ? cbRecord : 0);
  const LONG value = nx::status_element_value(record, type, count, valueOrOffset, index);
  if (value != 0) Dbg_Log("GetStatusValue", "data of index %d = %ld", index, static_cast<long>(value));
  return value;
}

INT LM_ParseStatus(const BYTE* pRecord, DWORD cbRecord, LPWSTR pStatus) {
  DbgScope scope("LM_ParseStatus");
  auto& s = nx::langmon::job_state();
  auto& t = nx::langmon::tray_state();
  Dbg_Log("LM_ParseStatus", "cbBuf = %u", cbRecord);
  pStatus[0] = 0;
  if (s.g_IsAutoSelect) {
    const INT trays = std::clamp(t.TrayCount, 0, kStatusTrays);
    std::fill_n(t.TrayPaper, trays, 0);
    std::fill_n(t.TrayQuantity, trays, 0);
    std::fill_n(t.TrayOpen, trays, 0);
  }
  const Bytes record(pRecord, pRecord != nullptr ? cbRecord : 0);
  const int entries = nx::status_record_entries(record, nx::kStatusRecordTag);
  if (entries == 0 && !nx::status_record_accepted(record, nx::kStatusRecordTag)) return 0;

  INT count = 0;
  INT last_tag = 0;
  for (int i = 0; i < entries; ++i) {
    const auto e = nx::status_record_entry(record, i);
    if (!e) break;
    Dbg_Log("LM_ParseStatus", "tag = %d", e->tag);
    Dbg_Log("LM_ParseStatus", "type = %d", e->type);
    Dbg_Log("LM_ParseStatus", "count = %d", e->count);
    Dbg_Log("LM_ParseStatus", "data = %d", e->value_or_offset);
    last_tag = e->tag;
    if (e->type == nx::kElementText) {
      if (e->tag != nx::kStoreJobNameTag) continue;
      Dbg_Log("LM_ParseStatus", "eFW_STORE_JOBNAME occur");
      if (e->value_or_offset != 0) {
        Dbg_Log("LM_ParseStatus", "eFW_STORE_JOBNAME has name");
        const std::u16string name = store_name(nx::status_record_text(record, e->value_or_offset));
        nx::copy_to_field(s.g_Sec_JobName, name);
        append_store_name(pStatus, name);
      } else if (s.g_StoreRenamePending) {
        Dbg_Log("LM_ParseStatus", "g_Sec_JobName = %s", nx::to_utf8(s.g_Sec_JobName).c_str());
        append_store_name(pStatus, nx::u16view(s.g_Sec_JobName));
      }
      continue;
    }
    for (INT index = 0; index < e->count; ++index) {
      const LONG value = GetStatusValue(pRecord, cbRecord, e->type, e->count, e->value_or_offset, index);
      DWORD code = 0;
      if (ConvertStatus(e->tag, index, value, &code) && nx::langmon::append_code(pStatus, code)) count += 1;
    }
  }

  if (s.g_FwCancel) {
    Dbg_Log("LM_ParseStatus", "firmware return name is = %s", nx::to_utf8(s.g_Sec_JobName).c_str());
    Dbg_Log("LM_ParseStatus", "driver create name is %s!", nx::to_utf8(s.g_JobName).c_str());
    if (nx::u16view(s.g_Sec_JobName) != nx::u16view(s.g_JobName)) {
      s.g_FwCancel = FALSE;
      LM_RemoveErrCode(pStatus, &count, N_STATUS_JOB_CANCELED);
      Dbg_Log("LM_ParseStatus", "Cancel name incorrect!");
    }
  }
  Dbg_Log("LM_ParseStatus", "error tag = %d", last_tag);
  Dbg_Log("LM_ParseStatus", "raw status = %s", nx::to_utf8(pStatus).c_str());
  apply_state_checks(pStatus, count);
  Dbg_Log("LM_ParseStatus", "status = %s", nx::to_utf8(pStatus).c_str());
  Dbg_Log("LM_ParseStatus", "ErrCount = %x", count);
  return count;
}

BOOL LM_ParseCapability(const BYTE* pRecord, DWORD cbRecord) {
  DbgScope scope("LM_ParseCapability");
  Dbg_Log("LM_ParseCapability", "cbBuf = %u", cbRecord);
  const auto& m = nx::langmon::monitor_state();
  const Bytes record(pRecord, pRecord != nullptr ? cbRecord : 0);
  if (!nx::status_record_accepted(record, nx::kCapabilityRecordTag)) {
    Dbg_LogError("LM_ParseCapability", "not a capability record");
    return FALSE;
  }
  const int entries = std::min<int>(nx::status_record_entries(record, nx::kCapabilityRecordTag),
                                    static_cast<int>(nx::kCapabilityItemCount));
  for (int i = 0; i < entries; ++i) {
    const auto e = nx::status_record_entry(record, i);
    if (!e) break;
    std::string text;
    for (INT index = 0; index < e->count; ++index) {
      char token[16];
      const int n = std::snprintf(
          token, sizeof token, "%4ld|",
          static_cast<long>(nx::status_element_value(record, e->type, e->count, e->value_or_offset, index)));
      if (text.size() + static_cast<std::size_t>(n) > 259) break;  // values that no longer fit are left out
      text.append(token, static_cast<std::size_t>(n));
    }
    const std::u16string key = nx::to_utf16(nx::kCapabilityRecordItemNames[i]);
    const std::u16string value = nx::to_utf16(text);
    if (m.status_file[0] != 0)
      (void)WritePrivateProfileString(u"Printer Capability", key.c_str(), value.c_str(), m.status_file);
  }
  return TRUE;
}
