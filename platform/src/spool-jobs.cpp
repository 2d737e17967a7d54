// Jobs: job information and job control, and the jobs whose owner is gone.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include "nx/lasterror.h"
#include "nx/strings.h"
#include "spool-private.h"

using namespace nx::spool::detail;

namespace {

SYSTEMTIME system_time_of(QWORD ms) {
  SYSTEMTIME st{};
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  if (!::gmtime_r(&secs, &tm)) return st;
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  st.wMilliseconds = static_cast<WORD>(ms % 1000);
  return st;
}

const std::u16string_view kDefaultDatatype = u"RAW";

// The status text of a kept job (JOB_INFO_1 pStatus, which a reader shows before Status); empty
// for a job whose Status words tell all.
std::u16string status_text(const JobRecord& j) {
  if (j.interrupted == kInterruptedMaking) return u"interrupted while it was made";
  if (j.interrupted == kInterruptedSending) return u"interrupted while it was sent";
  if ((j.status & JOB_STATUS_ERROR) && !(j.status & JOB_STATUS_DELETING)) {
    std::u16string text = u"not delivered";
    if (!j.failure.empty()) text += u": " + j.failure;
    return text;
  }
  return {};
}

size_t strings_size(const JobRecord& j) {
  const std::u16string status = status_text(j);
  return sz_size(j.printer) + sz_size(j.machine) + sz_size(j.user) + sz_size(j.document) +
         sz_size(j.datatype.empty() ? kDefaultDatatype : j.datatype) + (status.empty() ? 0 : sz_size(status));
}

// Fills the record at `record` (which may be unaligned) with its strings at `base` + `at`.
void fill_job_info_1(BYTE* base, BYTE* record, size_t& at, const JobRecord& j, DWORD position) {
  JOB_INFO_1 info{};
  info.JobId = j.id;
  info.pPrinterName = pack_sz(base, at, j.printer);
  info.pMachineName = pack_sz(base, at, j.machine);
  info.pUserName = pack_sz(base, at, j.user);
  info.pDocument = pack_sz(base, at, j.document);
  info.pDatatype = pack_sz(base, at, j.datatype.empty() ? kDefaultDatatype : j.datatype);
  const std::u16string status = status_text(j);
  info.pStatus = status.empty() ? nullptr : pack_sz(base, at, status);
  info.Status = j.status;
  info.Priority = 1;
  info.Position = position;
  info.TotalPages = j.total_pages;
  info.PagesPrinted = j.pages_printed;
  info.Submitted = system_time_of(j.submitted_ms);
  std::memcpy(record, &info, sizeof info);
}

}  // namespace

BOOL GetJob(HANDLE hPrinter, DWORD JobId, DWORD Level, BYTE* pJob, DWORD cbBuf, DWORD* pcbNeeded) {
  auto h = find_handle(hPrinter);
  if (!h) return FALSE;
  if (!pcbNeeded) return spool_fail(ERROR_INVALID_PARAMETER, "GetJob needs pcbNeeded");
  *pcbNeeded = 0;
  if (Level != 1) return spool_fail(ERROR_INVALID_LEVEL, "GetJob supports level 1 only");
  // Position in the queue: the jobs of this printer in id order.
  std::vector<JobRecord> jobs = list_jobs(h->name);
  DWORD position = 0;
  const JobRecord* job = nullptr;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].id == JobId) {
      job = &jobs[i];
      position = static_cast<DWORD>(i + 1);
    }
  }
  if (!job)
    return spool_fail(ERROR_INVALID_PARAMETER, "there is no job " + std::to_string(JobId) + " on printer \"" +
                                                   nx::to_utf8(h->name) + "\"");
  size_t needed = sizeof(JOB_INFO_1) + strings_size(*job);
  *pcbNeeded = static_cast<DWORD>(needed);
  if (!pJob || cbBuf < needed) {
    // Asking for the size with an empty buffer is how callers learn it, not a failure worth a
    // message: a message left from it would be shown as the reason of a later, unrelated failure.
    if (!pJob && cbBuf == 0) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    return spool_fail(ERROR_INSUFFICIENT_BUFFER,
                      "GetJob: the buffer needs " + std::to_string(needed) + " bytes");
  }
  size_t at = sizeof(JOB_INFO_1);
  fill_job_info_1(pJob, pJob, at, *job, position);
  return TRUE;
}

BOOL EnumJobs(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, BYTE* pJob, DWORD cbBuf,
              DWORD* pcbNeeded, DWORD* pcReturned) {
  auto h = find_handle(hPrinter);
  if (!h) return FALSE;
  if (!pcbNeeded || !pcReturned)
    return spool_fail(ERROR_INVALID_PARAMETER, "EnumJobs needs pcbNeeded and pcReturned");
  *pcbNeeded = 0;
  *pcReturned = 0;
  if (Level != 1) return spool_fail(ERROR_INVALID_LEVEL, "EnumJobs supports level 1 only");
  std::vector<JobRecord> jobs = list_jobs(h->name);
  size_t first = std::min<size_t>(FirstJob, jobs.size());
  size_t count = std::min<size_t>(NoJobs, jobs.size() - first);
  size_t needed = count * sizeof(JOB_INFO_1);
  for (size_t i = 0; i < count; ++i) needed += strings_size(jobs[first + i]);
  *pcbNeeded = static_cast<DWORD>(needed);
  if (needed > cbBuf || (needed && !pJob)) {
    if (!pJob && cbBuf == 0) {  // a size probe, as in GetJob
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    return spool_fail(ERROR_INSUFFICIENT_BUFFER,
                      "EnumJobs: the buffer needs " + std::to_string(needed) + " bytes");
  }
  size_t at = count * sizeof(JOB_INFO_1);
  for (size_t i = 0; i < count; ++i)
    fill_job_info_1(pJob, pJob + i * sizeof(JOB_INFO_1), at, jobs[first + i],
                    static_cast<DWORD>(first + i + 1));
  *pcReturned = static_cast<DWORD>(count);
  return TRUE;
}

BOOL SetJob(HANDLE hPrinter, DWORD JobId, DWORD Level, BYTE* pJob, DWORD Command) {
  auto h = find_handle(hPrinter);
  if (!h) return FALSE;
  if (Level != 0 || pJob)
    return spool_fail(ERROR_INVALID_LEVEL, "SetJob supports level 0 (job control commands) only");
  JobRecord job;
  if (!load_job(JobId, job) || !nx::u16eq_ci(job.printer, h->name))
    return spool_fail(ERROR_INVALID_PARAMETER, "there is no job " + std::to_string(JobId) + " on printer \"" +
                                                   nx::to_utf8(h->name) + "\"");
  DWORD set = 0, clear = 0;
  switch (Command) {
    // The status monitor's Delete says "delete" and logs "cancel": both make the job deleting,
    // which the render driver and the language monitor poll.
    case JOB_CONTROL_DELETE:
    case JOB_CONTROL_CANCEL:
      set = JOB_STATUS_DELETING;
      break;
    case JOB_CONTROL_RESTART:
      set = JOB_STATUS_RESTART;
      break;
    case JOB_CONTROL_PAUSE:
      set = JOB_STATUS_PAUSED;
      break;
    case JOB_CONTROL_RESUME:
      clear = JOB_STATUS_PAUSED;
      break;
    case JOB_CONTROL_LAST_PAGE_EJECTED:
      set = JOB_STATUS_PRINTED;
      break;
    case JOB_CONTROL_SENT_TO_PRINTER:
      return TRUE;
    default:
      return spool_fail(ERROR_INVALID_PARAMETER, "SetJob: unknown command " + std::to_string(Command));
  }
  if (!change_job_status(JobId, set, clear))
    return spool_fail(ERROR_INVALID_PARAMETER, "job " + std::to_string(JobId) + " ended meanwhile");
  // A deleted job that no process is spooling or despooling any more (its owner ended or died)
  // would otherwise stay in the queue for ever.
  if (set & JOB_STATUS_DELETING) (void)remove_job_if_unowned(JobId);
  return TRUE;
}

namespace nx::spool {
namespace {

std::mutex partial_mutex;  // guards `partial_outputs`
std::set<std::string> partial_outputs;

// Removes an output file a dead process's despool was writing under a temporary name; only a name
// of that form is ever removed.
void remove_partial_output(const std::u16string& path) {
  const std::string p = to_utf8(path);
  if (p.find(".nxtmp.") != std::string::npos) (void)::unlink(p.c_str());
}

}  // namespace

std::size_t remove_abandoned_jobs() {
  std::size_t found = 0;
  for (const JobRecord& listed : list_jobs(u"")) {
    if (!(listed.status & (JOB_STATUS_DELETING | JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING))) continue;
    // Looked at and changed under the data file's lock: an owner never loses its job here, and a
    // retry cannot take the job meanwhile.
    const int fd = ::open(job_data_path(listed.id).c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    JobRecord j;
    if (load_job(listed.id, j)) {
      if (!j.partial_output.empty()) remove_partial_output(j.partial_output);
      if (fd < 0 || (j.status & JOB_STATUS_DELETING)) {
        // Without data (the owner creates the data file before the record) or unwanted.
        remove_job_files(j.id);
      } else if (j.status & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING)) {
        const DWORD where = (j.status & JOB_STATUS_SPOOLING) ? kInterruptedMaking : kInterruptedSending;
        (void)job_store(j.id).update(
            [&](nx::KvMap& map) {
              if (map.empty()) return nx::KvStatus::NotFound;
              const DWORD status = dword_of(map, u"Status");
              set_dword(map, u"Status",
                        (status | JOB_STATUS_ERROR) &
                            ~(JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING | JOB_STATUS_PRINTED));
              set_dword(map, u"Interrupted", where);
              map.erase(u"PartialOutput");
              return nx::KvStatus::Ok;
            },
            nx::KvMissing::Fail);
        ++found;
      }
    }
    if (fd >= 0) ::close(fd);
  }
  return found;
}

bool job_keeping(DWORD job_id, JobKeeping& out) {
  JobRecord j;
  if (!load_job(job_id, j)) return false;
  out = JobKeeping{};
  struct stat st {};
  if (::stat(job_data_path(job_id).c_str(), &st) == 0)
    out.data_bytes = static_cast<std::uint64_t>(st.st_size);
  out.interrupted = j.interrupted != 0;
  out.complete = j.interrupted != kInterruptedMaking;
  if ((j.status & JOB_STATUS_ERROR) && !j.interrupted) out.failure = j.failure;
  return true;
}

void discard_own_jobs_at_exit() {
  {
    std::lock_guard lock(partial_mutex);
    for (const std::string& path : partial_outputs) (void)::unlink(path.c_str());
    partial_outputs.clear();
  }
  const DWORD self = static_cast<DWORD>(::getpid());
  for (const JobRecord& j : list_jobs(u""))
    if (j.owner_pid == self) remove_job_files(j.id);
}

void note_partial_output(const std::string& path, DWORD job_id) {
  {
    std::lock_guard lock(partial_mutex);
    partial_outputs.insert(path);
  }
  if (job_id != 0) (void)set_job_text(job_id, u"PartialOutput", to_utf16(path));
}

void forget_partial_output(const std::string& path, DWORD job_id) {
  {
    std::lock_guard lock(partial_mutex);
    partial_outputs.erase(path);
  }
  if (job_id != 0) (void)set_job_text(job_id, u"PartialOutput", u"");
}

}  // namespace nx::spool
