// The job's settings record through the user-interface driver's job check.
#include "print-uidrv.h"

#include "cli-support.h"
#include "commands.h"
#include "nx/strings.h"

namespace nx::cli {
namespace {

constexpr std::string_view kCmd = "print";

// A driver refusal is reported as bad input (kExitBadInput), like a malformed setting, and the
// message says nothing was printed.
int refused(std::u16string_view printer, const std::string& reason) {
  report_error(kCmd, "the driver of \"" + to_utf8(printer) + "\" refuses the job: " + reason +
                         "; nothing was printed");
  return kExitBadInput;
}

}  // namespace

// The job check runs at most twice. The first check is on the starting record: the record file,
// else the user's saved settings, else the printer's saved defaults. This check is skipped when
// neither saved set exists. The second check is always on the finished record from
// build_job_settings.
int job_settings_through_uidrv(const UiDriver& uidrv, HANDLE printer, std::u16string_view printer_name,
                               const std::string& record_file, const std::vector<OfferedPaper>& offered,
                               const std::vector<std::string>& sets, JobSettings& settings) {
  std::string error, reason;
  std::vector<BYTE> callers;
  if (!record_file.empty()) {
    if (!read_settings_record(record_file, callers, error)) {
      report_error(kCmd, error);
      return kExitBadInput;
    }
    if (!uidrv.query_print(printer, callers, reason)) return refused(printer_name, reason);
  } else {
    // The settings saved with nxprint settings: the user's own, else the printer's defaults.
    callers = read_saved_settings(printer, printer_name, SavedSettings::User);
    if (callers.empty()) callers = read_saved_settings(printer, printer_name, SavedSettings::PrinterDefaults);
    if (!callers.empty() && !uidrv.query_print(printer, callers, reason))
      return refused(printer_name, reason);
  }
  if (!build_job_settings(printer_name, offered, sets, settings, error, callers)) {
    report_error(kCmd, error);
    return kExitBadInput;
  }
  // The finished record is passed to the check as its raw bytes, sizeof(ENVIRONMENT) long.
  const auto* raw = reinterpret_cast<const BYTE*>(&settings.record);
  if (!uidrv.query_print(printer, std::span<const BYTE>(raw, sizeof settings.record), reason))
    return refused(printer_name, reason);
  return kExitOk;
}

}  // namespace nx::cli
