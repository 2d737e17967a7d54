// Job submission: StartDocPrinter ... EndDocPrinter and the job id counter.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "nx/lasterror.h"
#include "nx/strings.h"
#include "spool-private.h"

using namespace nx::spool::detail;

namespace nx::spool::detail {
// spool-despool.cpp
bool despool_job(const DespoolJob& job, std::string& error);
}  // namespace nx::spool::detail

namespace {

// Upper end of the id range. allocate_job_id wraps to 1 past it, so ids stay in 1..0x7FFFFFFF and
// 0 stays free to mean failure.
constexpr DWORD kMaxJobId = 0x7FFFFFFF;

// The next free job id, unique across processes: a counter in a store of its own, advanced
// under its exclusive lock; ids still in use (after a wrap) are skipped.
DWORD allocate_job_id(std::string& error) {
  nx::KvStore counter(jobs_dir() / "counter.kv", "job id counter");
  DWORD id = 0;
  nx::KvStatus s = counter.update([&](nx::KvMap& map) {
    // A fresh store starts the counter at 1, and at most 100000 ids are probed from there. For
    // example, a stored 0x7FFFFFFF that is free is handed out and 0x80000000 is stored; the next
    // call wraps that to 1 at the check below.
    DWORD next = dword_of(map, u"NextJobId", 1);
    for (DWORD tries = 0; tries < 100000; ++tries) {
      if (next == 0 || next > kMaxJobId) next = 1;
      // An id counts as taken when either its record or its data file exists, so leftover data
      // without a record still blocks reuse.
      if (!std::filesystem::exists(job_record_path(next)) && !std::filesystem::exists(job_data_path(next))) {
        id = next;
        // Only the id actually handed out advances the stored counter.
        set_dword(map, u"NextJobId", next + 1);
        return nx::KvStatus::Ok;
      }
      ++next;
    }
    // TooLarge is used here to mean that 100000 consecutive ids were in use; the caller turns it
    // into its own message.
    return nx::KvStatus::TooLarge;
  });
  if (s != nx::KvStatus::Ok) {
    error = s == nx::KvStatus::TooLarge ? "no free job id: remove old jobs from the spool folder"
                                        : counter.error();
    // 0 is never a valid id, so it doubles as the failure result, with the reason in error.
    return 0;
  }
  return id;
}

// Falls back to "uid<n>" when the passwd lookup fails or does not fit the 4096-byte buffer, so the
// record always gets a user name.
std::u16string user_name() {
  struct passwd pw {};
  struct passwd* result = nullptr;
  char buf[4096];
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_name)
    return nx::to_utf16(result->pw_name);
  return nx::to_utf16("uid" + std::to_string(::geteuid()));
}

std::u16string machine_name() {
  char buf[256] = {};
  // The last byte is kept out of the call, so the zero-filled buffer stays terminated even when
  // the name is truncated.
  if (::gethostname(buf, sizeof buf - 1) != 0) return u"localhost";
  return nx::to_utf16(buf);
}

// Wall-clock milliseconds since the Unix epoch, stored as the job's Submitted time.
QWORD now_ms() {
  return static_cast<QWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
}

// Returns the handle to its no-document state; callers hold h.mutex. The files are removed before
// the descriptor is closed, so they are gone while the owner lock is still held. With remove
// false, the files stay on disk for retry_job.
void end_job_locked(PrinterHandle& h, bool remove) {
  if (remove) remove_job_files(h.job_id);
  if (h.data_fd >= 0) ::close(h.data_fd);  // drops the owner flock
  h.data_fd = -1;
  h.job_id = 0;
  h.in_page = false;
  h.pages = 0;
}

// StartDocPrinter's failure result: job id 0.
DWORD fail_job(DWORD code, const std::string& message) {
  spool_fail(code, message);
  return 0;
}

// A missing record counts as cancelled, just as the DELETING status bit does.
bool job_cancelled(DWORD id) {
  JobRecord j;
  return !load_job(id, j) || (j.status & JOB_STATUS_DELETING);
}

}  // namespace

namespace nx::spool::detail {
// Discards the handle's open job together with its record and data; h.mutex must be held.
void abort_job_locked(PrinterHandle& h) {
  end_job_locked(h, true);
}

// Sends a job whose data file the caller holds locked and returns one of three outcomes. Delivered
// means it was sent. Deleted means it was cancelled while being sent. Kept means it stays in the
// spool with ERROR status and a Failure text. Callers remove the files for every outcome except
// Kept.
Sent send_owned_job(DWORD id, const std::u16string& printer_name, HANDLE printer_handle,
                    const JobRecord& job) {
  nx::KvMap printer;
  std::filesystem::path dir;
  std::string error;
  // A GetLastError of 0 is turned into ERROR_WRITE_FAULT, so a kept job never reports success.
  const auto keep = [&](DWORD code, const std::string& why) {
    (void)change_job_status(id, JOB_STATUS_ERROR,
                            JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING | JOB_STATUS_PRINTED);
    (void)set_job_text(id, u"Failure", nx::to_utf16(why));
    return Sent{
        Outcome::Kept, code ? code : ERROR_WRITE_FAULT,
        "job " + std::to_string(id) + " was not delivered: " + why + " (the job is kept with its data)"};
  };
  // A printer that can no longer be loaded keeps the job. Otherwise the status is switched to
  // PRINTING, clearing SPOOLING, ERROR and PRINTED, before delivery.
  if (!load_printer(printer_name, printer, dir, error)) return keep(GetLastError(), error);
  (void)change_job_status(id, JOB_STATUS_PRINTING,
                          JOB_STATUS_SPOOLING | JOB_STATUS_ERROR | JOB_STATUS_PRINTED);
  nx::spool::DespoolJob despool;
  despool.job_id = id;
  despool.printer_name = printer_name;
  // Port and language monitor come from the printer's current settings, not from the job, so a job
  // sent again goes wherever the printer now points.
  despool.port_name = sz_of(printer, u"Port");
  despool.language_monitor = sz_of(printer, u"LanguageMonitor");
  despool.document = job.document;
  despool.output_file = job.output_file;
  despool.data_file = job_data_path(id);
  despool.printer = printer_handle;
  if (despool_job(despool, error)) return Sent{Outcome::Delivered, 0, {}};
  // Read at once, before job_cancelled can change the last error.
  const DWORD code = GetLastError();
  // A failure on a job that was cancelled meanwhile is reported as a deletion and is not kept for
  // retry.
  if (job_cancelled(id))
    return Sent{Outcome::Deleted, ERROR_PRINT_CANCELLED,
                "job " + std::to_string(id) + " was deleted while printing"};
  // Nothing is lost: the queue shows the job as not delivered, with its data, until it is sent
  // again or deleted.
  return keep(code, "it could not be sent to port \"" + nx::to_utf8(despool.port_name) + "\": " + error);
}
}  // namespace nx::spool::detail

// Returns the new job id, or 0 with the last error set. A handle carries at most one open document
// at a time.
DWORD StartDocPrinter(HANDLE hPrinter, DWORD Level, const DOC_INFO_1* pDocInfo) {
  auto h = find_handle(hPrinter);
  if (!h) return 0;
  if (Level != 1) return fail_job(ERROR_INVALID_LEVEL, "StartDocPrinter supports level 1 only");
  if (!pDocInfo) return fail_job(ERROR_INVALID_PARAMETER, "StartDocPrinter needs a DOC_INFO_1");
  // Held for the rest of the call, which serialises this against page, write and end calls on the
  // same handle.
  std::lock_guard lock(h->mutex);
  if (h->job_id)
    return fail_job(ERROR_INVALID_PRINTER_STATE,
                    "a document is already started on this handle (job " + std::to_string(h->job_id) + ")");
  nx::KvMap printer;
  std::filesystem::path dir;
  std::string error;
  if (!load_printer(h->name, printer, dir, error)) return fail_job(GetLastError(), error);
  if (!jobs_dir_ready(error)) return fail_job(ERROR_PATH_NOT_FOUND, error);
  // Ids come from the shared counter, so processes starting documents at the same time get
  // different ids.
  DWORD id = allocate_job_id(error);
  if (!id) return fail_job(ERROR_WRITE_FAULT, error);
  // The data file is created and locked before the record exists, so that nobody can take the
  // new job for one whose owner is gone.
  std::filesystem::path data = job_data_path(id);
  (void)::unlink(job_deleting_path(id).c_str());  // a marker left by a job of the same id long ago
  // O_EXCL makes creation fail if a data file for this id appeared after the id was chosen. Mode
  // 0600 limits the file to its owner.
  int fd = ::open(data.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return fail_job(ERROR_WRITE_FAULT,
                    "cannot create the job file " + data.string() + ": " + std::strerror(errno));
  // The lock is tried without waiting. On failure, the file just created is removed so that the id
  // is free again.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before close and unlink can overwrite errno.
    int e = errno;
    ::close(fd);
    ::unlink(data.c_str());
    return fail_job(ERROR_WRITE_FAULT, "cannot lock the job file " + data.string() + ": " + std::strerror(e));
  }
  nx::KvStore record = job_store(id);
  nx::KvStatus s = record.update([&](nx::KvMap& map) {
    // Clearing first means nothing from an earlier record under the same id survives.
    map.clear();
    set_dword(map, u"JobId", id);
    set_sz(map, u"Printer", h->name);
    set_sz(map, u"Document", nx::u16view(pDocInfo->pDocName));
    set_sz(map, u"User", user_name());
    set_sz(map, u"Machine", machine_name());
    // A null datatype is recorded as RAW. A null document name or output file becomes an empty
    // value, since u16view maps null to an empty view.
    set_sz(map, u"Datatype", pDocInfo->pDatatype ? nx::u16view(pDocInfo->pDatatype) : u"RAW");
    set_sz(map, u"OutputFile", nx::u16view(pDocInfo->pOutputFile));
    // Starts as SPOOLING with TotalPages 0; StartPagePrinter raises TotalPages as each page
    // begins.
    set_dword(map, u"Status", JOB_STATUS_SPOOLING);
    set_dword(map, u"TotalPages", 0);
    set_dword(map, u"PagesPrinted", 0);
    set_qword(map, u"Submitted", now_ms());
    // Lets a process that must end at once find its own jobs (the owner flock tells whether an
    // owner is alive, not who it is).
    set_dword(map, u"OwnerPid", static_cast<DWORD>(::getpid()));
    return nx::KvStatus::Ok;
  });
  // On failure the record, the data file and the descriptor are undone, and the handle is left
  // without a job.
  if (s != nx::KvStatus::Ok) {
    std::string why = record.error();
    DWORD code = record.win32_error(s);
    (void)record.destroy();
    ::unlink(data.c_str());
    ::close(fd);
    return fail_job(code, why);
  }
  // The handle keeps the descriptor open, and with it the owner lock, until EndDocPrinter or
  // AbortPrinter.
  h->job_id = id;
  h->data_fd = fd;
  h->pages = 0;
  h->in_page = false;
  return id;
}

BOOL StartPagePrinter(HANDLE hPrinter) {
  auto h = find_handle(hPrinter);
  if (!h) return FALSE;
  std::lock_guard lock(h->mutex);
  if (!h->job_id) return spool_fail(ERROR_SPL_NO_STARTDOC, "StartPagePrinter before StartDocPrinter");
  // A job deleted from the queue accepts no more pages.
  if (job_cancelled(h->job_id))
    return spool_fail(ERROR_PRINT_CANCELLED, "job " + std::to_string(h->job_id) + " was deleted");
  h->in_page = true;
  // Pages are counted per handle, and the count is written as TotalPages when each page starts, so
  // the first StartPagePrinter stores 1.
  ++h->pages;
  nx::KvStore record = job_store(h->job_id);
  DWORD pages = h->pages;
  nx::KvStatus s = record.update(
      [&](nx::KvMap& map) {
        // An empty map means the record is gone; that is reported as a cancelled job and nothing
        // is written.
        if (map.empty()) return nx::KvStatus::NotFound;
        set_dword(map, u"TotalPages", pages);
        return nx::KvStatus::Ok;
      },
      nx::KvMissing::Fail);
  if (s == nx::KvStatus::NotFound)
    return spool_fail(ERROR_PRINT_CANCELLED, "job " + std::to_string(h->job_id) + " was deleted");
  if (s != nx::KvStatus::Ok) return spool_fail(record.win32_error(s), record.error());
  return TRUE;
}

BOOL EndPagePrinter(HANDLE hPrinter) {
  auto h = find_handle(hPrinter);
  if (!h) return FALSE;
  std::lock_guard lock(h->mutex);
  if (!h->job_id) return spool_fail(ERROR_SPL_NO_STARTDOC, "EndPagePrinter before StartDocPrinter");
  // Only the flag changes; the page count was already raised by StartPagePrinter.
  h->in_page = false;
  return TRUE;
}

BOOL WritePrinter(HANDLE hPrinter, LPCVOID pBuf, DWORD cbBuf, DWORD* pcWritten) {
  auto h = find_handle(hPrinter);
  if (!h) return FALSE;
  // A null buffer is accepted only with a count of zero. *pcWritten is zeroed before the handle
  // state is checked, so every later failure reports 0 or the bytes already stored.
  if (!pcWritten || (!pBuf && cbBuf))
    return spool_fail(ERROR_INVALID_PARAMETER, "WritePrinter: bad arguments");
  *pcWritten = 0;
  std::lock_guard lock(h->mutex);
  if (!h->job_id) return spool_fail(ERROR_SPL_NO_STARTDOC, "WritePrinter before StartDocPrinter");
  if (job_cancelled(h->job_id))
    return spool_fail(ERROR_PRINT_CANCELLED, "job " + std::to_string(h->job_id) + " was deleted");
  const BYTE* p = static_cast<const BYTE*>(pBuf);
  DWORD left = cbBuf;
  // Loops because write may store fewer bytes than asked for. EINTR retries the same chunk, and
  // *pcWritten counts the bytes stored before any later failure.
  while (left > 0) {
    ssize_t w = ::write(h->data_fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      // Running out of space or quota maps to ERROR_DISK_FULL with advice; any other write error
      // becomes ERROR_WRITE_FAULT.
      if (e == ENOSPC || e == EDQUOT)
        return spool_fail(ERROR_DISK_FULL, "no space left in " + jobs_dir().string() + " for job " +
                                               std::to_string(h->job_id) +
                                               ": free space or print fewer pages at once");
      return spool_fail(ERROR_WRITE_FAULT, "cannot write job " + std::to_string(h->job_id) + " data to " +
                                               job_data_path(h->job_id).string() + ": " + std::strerror(e));
    }
    p += w;
    left -= static_cast<DWORD>(w);
    *pcWritten += static_cast<DWORD>(w);
  }
  return TRUE;
}

BOOL EndDocPrinter(HANDLE hPrinter) {
  auto h = find_handle(hPrinter);
  if (!h) return FALSE;
  std::lock_guard lock(h->mutex);
  DWORD id = h->job_id;
  if (!id) return spool_fail(ERROR_SPL_NO_STARTDOC, "EndDocPrinter before StartDocPrinter");
  JobRecord job;
  // A job deleted before EndDocPrinter is discarded with its files, and the call fails with
  // ERROR_PRINT_CANCELLED.
  if (!load_job(id, job) || (job.status & JOB_STATUS_DELETING)) {
    end_job_locked(*h, true);
    return spool_fail(ERROR_PRINT_CANCELLED, "job " + std::to_string(id) + " was deleted and is not printed");
  }
  // The caller's own handle is passed on as the printer the despooler works through.
  const Sent sent = send_owned_job(id, h->name, hPrinter, job);
  // Files are removed unless the job was Kept; in every case the handle is freed for a new
  // document.
  end_job_locked(*h, sent.outcome != Outcome::Kept);
  if (sent.outcome == Outcome::Delivered) return TRUE;
  return spool_fail(sent.code, sent.message);
}

BOOL AbortPrinter(HANDLE hPrinter) {
  auto h = find_handle(hPrinter);
  if (!h) return FALSE;
  std::lock_guard lock(h->mutex);
  if (!h->job_id) return spool_fail(ERROR_SPL_NO_STARTDOC, "AbortPrinter without a started document");
  // Nothing is sent: the job's record and data are removed.
  abort_job_locked(*h);
  return TRUE;
}

namespace nx::spool {

// Sends again a job left in ERROR status. The data file's lock is taken first, and the record is
// then reloaded, because the record may have changed between the first load and the lock.
bool retry_job(DWORD job_id, std::string& error) {
  const std::string job_name = "job " + std::to_string(job_id);
  JobRecord job;
  if (!load_job(job_id, job)) {
    error = "there is no " + job_name + ": nxprint jobs lists the jobs";
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::filesystem::path data = job_data_path(job_id);
  const int fd = ::open(data.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = job_name + " has no data to send (" + data.string() + ": " + std::strerror(errno) +
            "): print the document again; nxprint cancel " + std::to_string(job_id) + " removes the job";
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // Owning the data file makes this process the job's owner: nobody else sends or recovers it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    error = job_name + " is being printed by another process: wait for it, or cancel it";
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return false;
  }
  const auto refuse = [&](const std::string& why) {
    ::close(fd);
    error = why;
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return false;
  };
  // From here the job is owned by this process, so the checks below see a state no other sender
  // can change.
  if (!load_job(job_id, job)) return refuse(job_name + " was removed meanwhile");
  if (job.status & JOB_STATUS_DELETING) return refuse(job_name + " is being deleted");
  // Data from a job interrupted while its pages were being made is incomplete, so such a job is
  // never resent.
  if (job.interrupted == kInterruptedMaking)
    return refuse(job_name +
                  " was interrupted before all of its pages were made, so its data is incomplete: print the "
                  "document again (nxprint cancel " +
                  std::to_string(job_id) + " removes this job)");
  if (!(job.status & JOB_STATUS_ERROR))
    return refuse(job_name +
                  " is not waiting to be sent again (only a job that was not delivered, or was "
                  "interrupted while it was sent, is)");
  // The old failure text and interruption mark are cleared before the attempt; a new failure
  // writes its own text.
  nx::KvStore record = job_store(job_id);
  (void)record.update(
      [&](nx::KvMap& map) {
        if (map.empty()) return nx::KvStatus::NotFound;
        map.erase(u"Failure");
        map.erase(u"Interrupted");
        return nx::KvStatus::Ok;
      },
      nx::KvMissing::Fail);
  HANDLE printer = nullptr;
  // The job goes out through a fresh handle to the printer named in its record.
  if (!OpenPrinter(job.printer.c_str(), &printer, nullptr)) {
    const std::string why = last_spool_error();
    (void)set_job_text(job_id, u"Failure", nx::to_utf16(why));
    return refuse(job_name + " cannot be sent: " + why);
  }
  const Sent sent = send_owned_job(job_id, job.printer, printer, job);
  // Files are removed before the handle and the lock descriptor are closed, in the same order as
  // end_job_locked. A Kept job keeps its data for another retry.
  if (sent.outcome != Outcome::Kept) remove_job_files(job_id);
  ClosePrinter(printer);
  ::close(fd);
  if (sent.outcome == Outcome::Delivered) return true;
  error = sent.message;
  SetLastError(sent.code);
  return false;
}

}  // namespace nx::spool
