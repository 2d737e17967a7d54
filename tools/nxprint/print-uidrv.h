// The job's settings record built through the user-interface driver, as the spooler and the
// application do: the caller's record and the finished one are both put to the driver's job check
// before anything is printed.
#pragma once

#include <string>
#include <vector>

#include "print-settings.h"
#include "uidrv-host.h"

namespace nx::cli {

// Builds `settings` from the driver's defaults, the caller's record file (`record_file`, may be
// empty) and the user's --set values, each record checked by DevQueryPrintEx. Returns an exit
// code; a refusal is reported with the driver's reason.
int job_settings_through_uidrv(const UiDriver& uidrv, HANDLE printer, std::u16string_view printer_name,
                               const std::string& record_file, const std::vector<OfferedPaper>& offered,
                               const std::vector<std::string>& sets, JobSettings& settings);

}  // namespace nx::cli
