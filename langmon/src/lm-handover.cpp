// The hand-over at the end of every status step: the status monitor's signal when the list
// changed, and the last-status file that `nxprint status` reads.
#include <filesystem>
#include <string>

#include "lm-private.h"
#include "nx/dbglog.h"
#include "nx/last-status.h"
#include "nx/lm-status.h"
#include "nx/strings.h"

namespace {

// What was last written to the last-status file, so that a held element, which repeats its status
// step every quarter of a second, rewrites the file only when something changed.
struct Recorded {
  std::filesystem::path file;  // another root (a test's) is another file
  std::u16string printer, status;
  DWORD job_id = 0;
  INT errors = -1;
  bool held = false;
};
Recorded& recorded() {
  static Recorded r;
  return r;
}

}  // namespace

namespace nx::langmon {
namespace {

// Writes the last-status file when it would change.
void record(std::u16string_view text, INT errors, bool held, DWORD job_id) {
  // A printer that is never asked (a network or NUL port) has no status to keep: an empty list
  // would read as "ready" when nothing is known.
  const auto& m = monitor_state();
  if (m.PortType != USB_PORT && m.LMSimulate == 0) return;
  auto& r = recorded();
  const std::u16string printer(nx::u16view(monitor_state().printer_name));
  if (printer.empty()) return;
  const std::filesystem::path file = nx::last_status_path(printer);
  if (r.file == file && r.printer == printer && r.status == text && r.errors == errors && r.held == held &&
      r.job_id == job_id)
    return;
  nx::LastStatusRecord rec{printer, job_id, errors, held, std::u16string(text)};
  std::string error;
  if (!nx::write_last_status(rec, &error)) {
    Dbg_LogError("hand_over_status", "the last status is not kept: %s", error.c_str());
    return;
  }
  r = Recorded{file, printer, std::u16string(text), job_id, errors, held};
}

}  // namespace

void hand_over_status(LPCWSTR pStatus, INT errors, bool held) {
  auto& m = monitor_state();
  const std::u16string_view text = nx::u16view(pStatus);
  if (text != nx::u16view(m.last_status)) {
    Dbg_Log("LM_UpdateDeviceStatus", "update status");
    nx::copy_to_field(m.last_status, text);
    if (errors > 0)
      LM_CallSM(WM_SM_PSTATUS, pStatus);
    else
      LM_CloseSM();
  }
  record(text, errors, held, m.job_id);
}

void note_document_end() {
  const Recorded r = recorded();
  if (r.errors < 0 || r.printer != nx::u16view(monitor_state().printer_name) ||
      r.file != nx::last_status_path(r.printer))
    return;
  record(r.status, r.errors, false, 0);
}

}  // namespace nx::langmon
