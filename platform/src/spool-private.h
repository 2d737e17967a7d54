// Shared parts of the spooler substitute's sources: printer handles, the printer and job stores
// and their record values. Layout of the files: nx/spool-admin.h.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nx/kvstore.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"

namespace nx::spool::detail {

// An open printer handle. The job fields are guarded by `mutex`: the render driver may write
// from its output thread while the printing thread polls the job.
struct PrinterHandle {
  std::u16string name;        // as installed (the printer record's spelling)
  std::filesystem::path dir;  // printers/<folded name>
  DWORD access = 0;

  std::mutex mutex;  // guards the fields below
  DWORD job_id = 0;  // 0: no document started
  int data_fd = -1;  // open data file of the job (holds the owner flock)
  bool in_page = false;
  DWORD pages = 0;
};

// The handle behind `h`, or nullptr (last error ERROR_INVALID_HANDLE).
std::shared_ptr<PrinterHandle> find_handle(HANDLE h);

// --- Text and record values ---
// UTF-16LE bytes of `text` with a terminator (the REG_SZ form).
std::vector<BYTE> sz_bytes(std::u16string_view text);
// The text of a REG_SZ value up to its first terminator.
std::u16string sz_text(const KvValue* v);
std::u16string sz_of(const KvMap& map, std::u16string_view name);
DWORD dword_of(const KvMap& map, std::u16string_view name, DWORD fallback = 0);
QWORD qword_of(const KvMap& map, std::u16string_view name, QWORD fallback = 0);
void set_sz(KvMap& map, std::u16string_view name, std::u16string_view text);
void set_dword(KvMap& map, std::u16string_view name, DWORD value);
void set_qword(KvMap& map, std::u16string_view name, QWORD value);

// --- Printers ---
// The folder of a printer name, or nullopt for a name that cannot be a printer (empty, too long,
// starts with ",") or when the printers' folder cannot be made (`folder_error` then says why).
// Does not check that the printer exists.
std::optional<std::filesystem::path> printer_dir(std::u16string_view name,
                                                 std::string* folder_error = nullptr);
KvStore printer_store(const std::filesystem::path& dir, std::u16string_view name);
KvStore data_store(const std::filesystem::path& dir, std::u16string_view name);
// Loads an installed printer's record; false (last error ERROR_INVALID_PRINTER_NAME or the store's
// error) when there is none. `error` gets a message.
bool load_printer(std::u16string_view name, KvMap& record, std::filesystem::path& dir, std::string& error);

// --- Jobs ---
std::filesystem::path jobs_dir();
// Whether the jobs folder exists or could be made; `error` says why not.
bool jobs_dir_ready(std::string& error);
std::filesystem::path job_record_path(DWORD id);
std::filesystem::path job_data_path(DWORD id);
// An empty file that says the job is deleting, for when its record cannot be rewritten.
std::filesystem::path job_deleting_path(DWORD id);
KvStore job_store(DWORD id);

struct JobRecord {
  DWORD id = 0;
  std::u16string printer, document, user, machine, datatype, output_file;
  DWORD status = 0;
  DWORD total_pages = 0;
  DWORD pages_printed = 0;
  QWORD submitted_ms = 0;         // since 1970, UTC
  DWORD owner_pid = 0;            // the process that started the job (0 in records of older versions)
  std::u16string failure;         // why the job was not delivered (kept with JOB_STATUS_ERROR), or empty
  DWORD interrupted = 0;          // kInterrupted*: its process ended without ending the job
  std::u16string partial_output;  // an output file its despool writes under a temporary name
};

// Values of "Interrupted": where the job was when its process went away.
inline constexpr DWORD kInterruptedMaking = 1;   // while it was spooled: its data is incomplete
inline constexpr DWORD kInterruptedSending = 2;  // while it was despooled: its data is complete
JobRecord job_from_map(const KvMap& map);
// Loads a job record; false when there is none (or it cannot be read).
bool load_job(DWORD id, JobRecord& out);
// Jobs of `printer` (all printers when empty), by id.
std::vector<JobRecord> list_jobs(std::u16string_view printer);
// ORs `set` into and clears `clear` from the job's status; false when the job is gone. A deletion
// that cannot be written into the record (no space left) is marked with job_deleting_path().
bool change_job_status(DWORD id, DWORD set, DWORD clear);
// Sets (or, with an empty text, removes) a text value of the job's record; false when the job is
// gone or the record cannot be written.
bool set_job_text(DWORD id, std::u16string_view name, std::u16string_view text);
// Removes a job's record and data file when no process owns it (holds the flock on its data
// file); returns whether it was removed.
bool remove_job_if_unowned(DWORD id);
// Removes a job's record and data file; the caller owns the job.
void remove_job_files(DWORD id);

// What became of a job sent to its port: delivered (its files go), deleted meanwhile (its files
// go), or kept with JOB_STATUS_ERROR, its data and the reason in "Failure".
enum class Outcome { Delivered, Deleted, Kept };
struct Sent {
  Outcome outcome = Outcome::Kept;
  DWORD code = 0;       // the error code when not delivered
  std::string message;  // what happened, when not delivered
};
// Sends a complete job to the port its printer has now and records the outcome in the job's
// status. The caller owns the job (holds the flock on its data file) and removes its files unless
// it was kept.
Sent send_owned_job(DWORD id, const std::u16string& printer_name, HANDLE printer_handle,
                    const JobRecord& job);

// Ends the handle's job without printing it (AbortPrinter, ClosePrinter). Caller holds h.mutex.
void abort_job_locked(PrinterHandle& h);

// --- Level records: fixed records first, their strings packed after them ---
inline size_t sz_size(std::u16string_view s) {
  return (s.size() + 1) * sizeof(WCHAR);
}
// Copies `s` with its terminator to buffer + offset, advances offset, returns the copy.
LPWSTR pack_sz(BYTE* buffer, size_t& offset, std::u16string_view s);

// Records a message for last_spool_error() and sets the last error; returns FALSE.
BOOL spool_fail(DWORD code, const std::string& message);

}  // namespace nx::spool::detail
