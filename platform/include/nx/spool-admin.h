// Administration of the spooler substitute: installing and removing printers, changing their
// port, attributes and language monitor, and the despool step that sends an ended job to the
// printer.
//
// Where things live (all under the root's spool/ folder, folders 0700, files 0600):
//   printers/<folded name>/printer.kv  the printer record: "Name", "Port", "Driver",
//                                      "LanguageMonitor", "Comment", "Location", "Profile" (REG_SZ),
//                                      "Attributes", "Status" (REG_DWORD)
//   printers/<folded name>/data.kv     its printer data (GetPrinterData / SetPrinterData)
//   jobs/<id>.job                      a job record: "JobId", "Printer", "Document", "User",
//                                      "Machine", "Datatype", "OutputFile", "Status",
//                                      "TotalPages", "PagesPrinted", "OwnerPid" (the process
//                                      that started it) and "Submitted" (REG_QWORD,
//                                      milliseconds since 1970 UTC)
//   jobs/<id>.spl                      the job's data; the process that spools or despools the
//                                      job holds an flock on it, so a job whose owner is gone
//                                      can be told from one in progress
//   jobs/counter.kv                    "NextJobId": job ids are unique across processes
//   forms.kv                           the forms database (nx/forms.h)
// The folder of a printer is its name with ASCII letters folded to lower case and every byte
// other than [a-z0-9 ._-] written as %XX, so names that differ only in case are one printer.
//
// Despooling. EndDocPrinter despools the job in the calling process, one job at a time per
// port (an flock on a per-port lock file under spool/ports, held across the whole despool), through
// the despooler set with set_despooler(). A file is one port under every name that reaches it
// (FILE:<path>, an absolute path, an output file, "..", a relative path from the current folder).
// A job that waits for its port stops waiting, unprinted, when it is deleted. The
// built-in despooler, despool_to_port(), writes the job's data straight to the port:
//   "FILE:<path>" or a port name that is an absolute path  -> that file (an existing device or
//                  FIFO is written in place; a regular file is replaced atomically, so a failed or
//                  cancelled job leaves the old file untouched)
//   "NUL", "NUL:", "NULL"                                   -> discarded
//   a DOC_INFO_1 pOutputFile                                 -> that file, whatever the port
//   anything else                                            -> ERROR_UNKNOWN_PORT
// The port layer's despooler (nx/port-despool.h, installed with set_despooler() at program start)
// serves every port and routes the job through the printer's language monitor
// (DespoolJob::language_monitor, loaded with dlopen; InitializePrintMonitor) exactly as Windows
// does: OpenPortEx -> StartDocPort(job id, DOC_INFO_1) -> WritePort for each chunk of the data
// file (stopping when the job turns deleting) -> EndDocPort (after every successful StartDocPort,
// also on failure) -> ClosePort.
//
// After despooling the job record and its data file are removed. A job that was deleted (by any
// process) is not despooled; its files are removed. A job whose despool failed is kept with
// JOB_STATUS_ERROR and its data, so nothing is lost: it shows in EnumJobs and SetJob
// JOB_CONTROL_DELETE removes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "nx/spool.h"
#include "nx/wintypes.h"

namespace nx::spool {

struct PrinterDataValue {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};
// Helpers for initial printer data: REG_SZ (UTF-16, terminated), REG_DWORD, REG_BINARY.
PrinterDataValue sz_value(std::u16string_view name, std::u16string_view text);
PrinterDataValue dword_value(std::u16string_view name, DWORD value);
PrinterDataValue binary_value(std::u16string_view name, std::vector<BYTE> data);

struct PrinterDefinition {
  std::u16string name;    // the queue name, at most 220 characters, no "," at the start
  std::u16string port;    // "USB001", "IP_192.168.1.20", "FILE:/tmp/out.prn", "NUL:", ...
  std::u16string driver;  // driver name (GetPrinter pDriverName)
  DWORD attributes = PRINTER_ATTRIBUTE_LOCAL;  // PRINTER_ATTRIBUTE_* bits
  std::u16string language_monitor;             // path of the language monitor module; empty: none
  std::u16string comment;
  std::u16string location;
  std::u16string profile;              // the profile it was installed from (nxprint printer repair uses it)
  std::vector<PrinterDataValue> data;  // initial printer data
};

struct PrinterSummary {
  PrinterDefinition definition;  // `data` left empty
  DWORD status = 0;              // PRINTER_STATUS_* as set with SetPrinter
  DWORD jobs = 0;                // jobs queued for it
};

// All return false with the last error set and, when `error` is given, a message that says what
// failed and what to do.
// Fails with ERROR_PRINTER_ALREADY_EXISTS when a printer of that name (in any case) exists.
[[nodiscard]] bool add_printer(const PrinterDefinition& printer, std::string* error = nullptr);
// Removes the printer, its printer data and its jobs (jobs in progress elsewhere are marked
// deleting and removed by their owners).
[[nodiscard]] bool delete_printer(std::u16string_view name, std::string* error = nullptr);
[[nodiscard]] bool get_printer(std::u16string_view name, PrinterSummary& out, std::string* error = nullptr);
// The state of a printer's printer data: whether it holds no value at all (a store found damaged
// starts empty), and the damaged copies kept beside it, newest first. False when there is no such
// printer or its data cannot be read.
struct PrinterDataHealth {
  bool empty = false;
  std::vector<std::filesystem::path> damaged_copies;
};
[[nodiscard]] bool printer_data_health(std::u16string_view name, PrinterDataHealth& out,
                                       std::string* error = nullptr);
// Installed printers, in name order.
std::vector<PrinterSummary> list_printers();
[[nodiscard]] bool set_port(std::u16string_view name, std::u16string_view port, std::string* error = nullptr);
[[nodiscard]] bool set_attributes(std::u16string_view name, DWORD attributes, std::string* error = nullptr);
[[nodiscard]] bool set_language_monitor(std::u16string_view name, std::u16string_view path,
                                        std::string* error = nullptr);

// One ended job, as handed to the despooler.
struct DespoolJob {
  DWORD job_id = 0;
  std::u16string printer_name;
  std::u16string port_name;
  std::u16string language_monitor;  // empty: the printer has none
  std::u16string document;
  std::u16string output_file;       // DOC_INFO_1 pOutputFile, empty when none
  std::filesystem::path data_file;  // the spooled data, complete
  HANDLE printer = nullptr;         // the handle the job was submitted on (GetJob/SetJob work on it)
};

// Sends the job to the printer. Returns false with the last error set and `error` saying what
// failed; ERROR_PRINT_CANCELLED when the job turned deleting meanwhile (check job_is_deleting
// between chunks).
using Despooler = bool (*)(const DespoolJob& job, std::string& error);
// nullptr restores the built-in despool_to_port.
void set_despooler(Despooler despooler);
[[nodiscard]] bool despool_to_port(const DespoolJob& job, std::string& error);

// Whether the job is deleting (or gone): what the drivers poll through GetJob, for despoolers.
bool job_is_deleting(DWORD job_id);
// Whether the job's record carries the deleting bit; false for a job the spooler does not know
// (for a port monitor, which may be driven without a spooler job).
bool job_marked_deleting(DWORD job_id);

// Jobs whose owning process is gone (it was killed, or stopped at once by a second interrupt)
// without ending them: nobody will end them any more. One that was being spooled or was deleted
// is removed with its data (its data is incomplete or unwanted); one that was being sent keeps its
// data and turns to JOB_STATUS_ERROR, as a failed despool does, so nothing is lost. Jobs a process
// still owns and jobs kept with an error are left as they are. Returns how many were removed.
std::size_t remove_abandoned_jobs();

// Sends a kept job again from its start, in this process, to the port its printer has now: a job
// that was not delivered, or that was interrupted while it was sent. It is removed once delivered
// (or deleted meanwhile) and kept with the new reason otherwise. False with `error` saying what
// failed and what to do; a job another process owns, one that is deleting and one whose data is
// incomplete (interrupted while it was made) are refused.
[[nodiscard]] bool retry_job(DWORD job_id, std::string& error);

// What the queue keeps of a job beyond JOB_INFO_1.
struct JobKeeping {
  std::uint64_t data_bytes = 0;  // size of its data file
  std::u16string failure;        // why it was not delivered; empty when it was not tried or is live
  bool interrupted = false;      // its process ended without ending it
  bool complete = true;          // its data is whole (false: interrupted while it was made)
};
// False when there is no such job.
bool job_keeping(DWORD job_id, JobKeeping& out);

// For a process that must end at once while it owns jobs (a second interrupt): removes the
// records and data of the jobs it started and what its despool has written so far under a
// temporary name, which the ordinary end of the jobs would have removed. Nothing else of the
// spooler may run in this process afterwards; the process ends.
void discard_own_jobs_at_exit();

// A file a despool writes under a temporary name until the job is complete, noted so that
// discard_own_jobs_at_exit() can remove it, and in the record of job `job_id` (when not 0) so that
// the next run removes it when this process is killed; forget_partial_output() when it is renamed
// or removed.
void note_partial_output(const std::string& path, DWORD job_id = 0);
void forget_partial_output(const std::string& path, DWORD job_id = 0);

// Message of the last spooler failure in this thread (empty when none): lets a program show why a
// call that only returns FALSE failed.
const std::string& last_spool_error();
// Forgets it: a caller about to start work whose failure it will explain clears what earlier
// calls (a printer looked up and not found, say) left behind.
void clear_last_spool_error();

}  // namespace nx::spool
