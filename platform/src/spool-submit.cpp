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

constexpr DWORD kMaxJobId = 0x7FFFFFFF;

// The next free job id, unique across processes: a counter in a store of its own, advanced
// under its exclusive lock; ids still in use (after a wrap) are skipped.
DWORD allocate_job_id(std::string& error) {
  nx::KvStore counter(jobs_dir() / "counter.kv", "job id counter");
  DWORD id = 0;
  nx::KvStatus s = counter.update([&](nx::KvMap& map) {
    DWORD next = dword_of(map, u"NextJobId", 1);
    for (DWORD tries = 0; tries < 100000; ++tries) {
      if (next == 0 || next > kMaxJobId) next = 1;
      if (!std::filesystem::exists(job_record_path(next)) && !std::filesystem::exists(job_data_path(next))) {
        id = next;
        set_dword(map, u"NextJobId", next + 1);
        return nx::KvStatus::Ok;
      }
      ++next;
    }
    return nx::KvStatus::TooLarge;
  });
  if (s != nx::KvStatus::Ok) {
    error = s == nx::KvStatus::TooLarge ? "no free job id: remove old jobs from the spool folder"
                                        : counter.error();
    return 0;
  }
  return id;
}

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
  if (::gethostname(buf, sizeof buf - 1) != 0) return u"localhost";
  return nx::to_utf16(buf);
}

QWORD now_ms() {
  return static_cast<QWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
}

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

bool job_cancelled(DWORD id) {
  JobRecord j;
  return !load_job(id, j) || (j.status & JOB_STATUS_DELETING);
}

}  // namespace

namespace nx::spool::detail {
void abort_job_locked(PrinterHandle& h) {
  end_job_locked(h, true);
}
}  // namespace nx::spool::detail

DWORD StartDocPrinter(HANDLE hPrinter, DWORD Level, const DOC_INFO_1* pDocInfo) {
  auto h = find_handle(hPrinter);
  if (!h) return 0;
  if (Level != 1) return fail_job(ERROR_INVALID_LEVEL, "StartDocPrinter supports level 1 only");
  if (!pDocInfo) return fail_job(ERROR_INVALID_PARAMETER, "StartDocPrinter needs a DOC_INFO_1");
  std::lock_guard lock(h->mutex);
  if (h->job_id)
    return fail_job(ERROR_INVALID_PRINTER_STATE,
                    "a document is already started on this handle (job " + std::to_string(h->job_id) + ")");
  nx::KvMap printer;
  std::filesystem::path dir;
  std::string error;
  if (!load_printer(h->name, printer, dir, error)) return fail_job(GetLastError(), error);
  DWORD id = allocate_job_id(error);
  if (!id) return fail_job(ERROR_WRITE_FAULT, error);
  // The data file is created and locked before the record exists, so that nobody can take the
  // new job for one whose owner is gone.
  std::filesystem::path data = job_data_path(id);
  int fd = ::open(data.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return fail_job(ERROR_WRITE_FAULT,
                    "cannot create the job file " + data.string() + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(data.c_str());
    return fail_job(ERROR_WRITE_FAULT, "cannot lock the job file " + data.string() + ": " + std::strerror(e));
  }
  nx::KvStore record = job_store(id);
  nx::KvStatus s = record.update([&](nx::KvMap& map) {
    map.clear();
    set_dword(map, u"JobId", id);
    set_sz(map, u"Printer", h->name);
    set_sz(map, u"Document", nx::u16view(pDocInfo->pDocName));
    set_sz(map, u"User", user_name());
    set_sz(map, u"Machine", machine_name());
    set_sz(map, u"Datatype", pDocInfo->pDatatype ? nx::u16view(pDocInfo->pDatatype) : u"RAW");
    set_sz(map, u"OutputFile", nx::u16view(pDocInfo->pOutputFile));
    set_dword(map, u"Status", JOB_STATUS_SPOOLING);
    set_dword(map, u"TotalPages", 0);
    set_dword(map, u"PagesPrinted", 0);
    set_qword(map, u"Submitted", now_ms());
    // Lets a process that must end at once find its own jobs (the owner flock tells whether an
    // owner is alive, not who it is).
    set_dword(map, u"OwnerPid", static_cast<DWORD>(::getpid()));
    return nx::KvStatus::Ok;
  });
  if (s != nx::KvStatus::Ok) {
    std::string why = record.error();
    DWORD code = record.win32_error(s);
    (void)record.destroy();
    ::unlink(data.c_str());
    ::close(fd);
    return fail_job(code, why);
  }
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
  if (job_cancelled(h->job_id))
    return spool_fail(ERROR_PRINT_CANCELLED, "job " + std::to_string(h->job_id) + " was deleted");
  h->in_page = true;
  ++h->pages;
  nx::KvStore record = job_store(h->job_id);
  DWORD pages = h->pages;
  nx::KvStatus s = record.update(
      [&](nx::KvMap& map) {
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
  h->in_page = false;
  return TRUE;
}

BOOL WritePrinter(HANDLE hPrinter, LPCVOID pBuf, DWORD cbBuf, DWORD* pcWritten) {
  auto h = find_handle(hPrinter);
  if (!h) return FALSE;
  if (!pcWritten || (!pBuf && cbBuf))
    return spool_fail(ERROR_INVALID_PARAMETER, "WritePrinter: bad arguments");
  *pcWritten = 0;
  std::lock_guard lock(h->mutex);
  if (!h->job_id) return spool_fail(ERROR_SPL_NO_STARTDOC, "WritePrinter before StartDocPrinter");
  if (job_cancelled(h->job_id))
    return spool_fail(ERROR_PRINT_CANCELLED, "job " + std::to_string(h->job_id) + " was deleted");
  const BYTE* p = static_cast<const BYTE*>(pBuf);
  DWORD left = cbBuf;
  while (left > 0) {
    ssize_t w = ::write(h->data_fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      return spool_fail(e == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT,
                        "cannot write job " + std::to_string(h->job_id) + " data: " + std::strerror(e));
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
  if (!load_job(id, job) || (job.status & JOB_STATUS_DELETING)) {
    end_job_locked(*h, true);
    return spool_fail(ERROR_PRINT_CANCELLED, "job " + std::to_string(id) + " was deleted and is not printed");
  }
  nx::KvMap printer;
  std::filesystem::path dir;
  std::string error;
  if (!load_printer(h->name, printer, dir, error)) {
    DWORD code = GetLastError();
    (void)change_job_status(id, JOB_STATUS_ERROR, JOB_STATUS_SPOOLING);
    end_job_locked(*h, false);
    return spool_fail(code, error);
  }
  (void)change_job_status(id, JOB_STATUS_PRINTING, JOB_STATUS_SPOOLING);
  nx::spool::DespoolJob despool;
  despool.job_id = id;
  despool.printer_name = h->name;
  despool.port_name = sz_of(printer, u"Port");
  despool.language_monitor = sz_of(printer, u"LanguageMonitor");
  despool.document = job.document;
  despool.output_file = job.output_file;
  despool.data_file = job_data_path(id);
  despool.printer = hPrinter;
  if (despool_job(despool, error)) {
    end_job_locked(*h, true);
    return TRUE;
  }
  DWORD code = GetLastError();
  if (job_cancelled(id)) {
    end_job_locked(*h, true);
    return spool_fail(ERROR_PRINT_CANCELLED, "job " + std::to_string(id) + " was deleted while printing");
  }
  // Keep the job and its data: nothing is lost, the queue shows it in error and Delete removes it.
  (void)change_job_status(id, JOB_STATUS_ERROR, JOB_STATUS_PRINTING);
  end_job_locked(*h, false);
  return spool_fail(code ? code : ERROR_WRITE_FAULT, "job " + std::to_string(id) +
                                                         " could not be sent to port \"" +
                                                         nx::to_utf8(despool.port_name) + "\": " + error +
                                                         " (the job is kept in the queue with an error)");
}

BOOL AbortPrinter(HANDLE hPrinter) {
  auto h = find_handle(hPrinter);
  if (!h) return FALSE;
  std::lock_guard lock(h->mutex);
  if (!h->job_id) return spool_fail(ERROR_SPL_NO_STARTDOC, "AbortPrinter without a started document");
  abort_job_locked(*h);
  return TRUE;
}
