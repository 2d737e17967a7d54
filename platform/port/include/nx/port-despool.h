// The despooler of the port layer: sends an ended job to its port through the printer's language
// monitor, exactly as the Windows spooler routes a job, or straight to the port monitor when the
// printer has none.
//
// With a language monitor (PrinterDefinition::language_monitor, the path of its module) the
// module is loaded once per process with dlopen and asked for its table with
// InitializePrintMonitor (registry root "SYSTEM\CurrentControlSet\Control\Print\Monitors\<module
// file name>"); the job then goes OpenPortEx -> StartDocPort(job id, level 1, DOC_INFO_1 with the
// document name) -> WritePort for the job's data, re-offering whatever a call did not take ->
// EndDocPort (after every successful StartDocPort, also when the job was deleted or a write
// failed) -> ClosePort. Without one the same sequence runs on the port monitor with OpenPort.
// A job with an output file (DOC_INFO_1 pOutputFile) bypasses port and monitor, as on Windows.
//
// Between two WritePort calls the job's deleting bit is read; a deleted job stops there and its
// EndDocPort lets the language monitor send the printer its cancel command. A port that takes no
// data at all for kStallLimitMs ends the despool with an error (the job is kept by the spooler).
#pragma once

#include <string>

#include "nx/spool-admin.h"
#include "nx/wintypes.h"

namespace nx::port {

// Bytes read from the job's data file and offered per WritePort call. The language monitor
// parses what it is given and waits 50 ms whenever a call leaves an element incomplete, so the
// chunk is as large as its buffer: a job of up to 10 MiB is then taken in one call and forwarded
// without any such wait (measured by bench_langmon).
inline constexpr DWORD kDespoolChunk = 10u << 20;
inline constexpr DWORD kStallLimitMs = 5 * 60 * 1000;

// Installs despool_job as the spooler's despooler (idempotent). A host calls it once at start.
void install_despooler();

// The despooler itself (what install_despooler registers).
[[nodiscard]] bool despool_job(const nx::spool::DespoolJob& job, std::string& error);

}  // namespace nx::port
