// The signals to the status monitor through the shared status file: the message, the status code
// list and the tick that marks a new list; the job keys at document start and end.
//
// The status monitor polls the file; nothing here waits for it or knows whether it runs. Every
// write is tried up to three times; one that still fails is dropped, because the next signal
// writes the keys again anyway.
#include <string>

#include "lm-private.h"
#include "nx/dbglog.h"
#include "nx/profile.h"
#include "nx/strings.h"
#include "nx/sync.h"

namespace {

constexpr const char16_t* kPrinterSection = u"Printer Information";
constexpr const char16_t* kJobSection = u"Job Information";

bool write_key(const char16_t* section, const char16_t* key, std::u16string_view value) {
  const auto& m = nx::langmon::monitor_state();
  if (m.status_file[0] == 0) return false;
  const std::u16string v(value);
  for (int attempt = 0; attempt < 3; ++attempt)
    if (WritePrivateProfileString(section, key, v.c_str(), m.status_file)) return true;
  Dbg_LogError("LM_CallSM", "cannot write %s of the shared status file", nx::to_utf8(key).c_str());
  return false;
}

std::u16string number(long long v) {
  return nx::to_utf16(std::to_string(v));
}

}  // namespace

BOOL LM_CallSM(DWORD message, LPCWSTR statusText) {
  Dbg_Log("LM_CallSM", "through ini: %u", message);
  // The order matters: the status monitor reads "Status" only after it saw a new "LastMsg".
  write_key(kPrinterSection, u"Message", number(message));
  write_key(kPrinterSection, u"Status", statusText != nullptr ? nx::u16view(statusText) : u"");
  write_key(kPrinterSection, u"LastMsg", number(static_cast<long long>(GetTickCount())));
  return TRUE;
}

BOOL LM_CloseSM() {
  Dbg_Log("LM_CloseSM", "using ini");
  return LM_CallSM(WM_SM_EXIT, u"");
}

namespace nx::langmon {

void write_job_start_keys() {
  const auto& m = monitor_state();
  write_key(kJobSection, u"JobID", number(m.job_id));
  write_key(kJobSection, u"dwLevel", u"1");
  write_key(kJobSection, u"PageNo", u"0");
  write_key(kJobSection, u"LMRun", u"1");
  write_key(kPrinterSection, u"ContinuePrint", u"0");
  // The job's printer, so that the status monitor's Delete and its spooler status reach the
  // printer whose job this is: nobody else names it, and a job number alone names no job.
  write_key(kPrinterSection, u"PrinterName", nx::u16view(m.printer_name));
  write_key(kPrinterSection, u"Message", u"0");
  write_key(kPrinterSection, u"Status", u"0");
  write_key(kPrinterSection, u"LastMsg", u"0");
}

void write_job_end_keys(bool cancel_block_sent) {
  auto& m = monitor_state();
  if (cancel_block_sent) write_key(kJobSection, u"JobCancel", u"0");
  write_key(kJobSection, u"LMRun", u"0");
  write_key(kJobSection, u"JobID", u"0");
  write_key(kJobSection, u"PageNo", u"0");
  write_key(kPrinterSection, u"Message", u"");
  write_key(kPrinterSection, u"Status", u"");
  m.last_status[0] = 0;
  LM_CallSM(WM_SM_PSTATUS, u"");
}

}  // namespace nx::langmon
