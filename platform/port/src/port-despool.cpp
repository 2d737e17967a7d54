// The despooler of the port layer: the ended job goes through the printer's language monitor (or
// straight to the port monitor) to its port. Life cycle and rules: nx/port-despool.h.
#include "nx/port-despool.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <span>

#include "nx/lasterror.h"
#include "nx/port.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nx/sync.h"
#include "port-private.h"

namespace nx::port {
namespace {

using Clock = std::chrono::steady_clock;
using InitializePrintMonitorFn = MONITOREX* (*)(LPWSTR pRegistryRoot);

// Pause between two offers that were not taken at all.
constexpr DWORD kRetryPauseMs = 100;

bool fail(std::string& error, DWORD code, std::string message) {
  error = std::move(message);
  SetLastError(code);
  return false;
}

// The reason a port or monitor call failed: the port monitor's sentence when it gave one (the
// language monitor forwards to it in this thread; every call is preceded by detail::port_ok(), so
// a sentence is never one of an earlier call), else the error code.
//
// A language monitor is a module with its own copy of the platform layer, so the last-error code
// it sets for its own failures is its copy's; this side then sees 0 ("no code").
std::string why(DWORD code) {
  const std::string& said = last_port_error();
  if (!said.empty()) return said;
  if (code == 0) return "the language monitor refused without a reason this side can read";
  return "error " + std::to_string(code);
}

// Language monitors loaded in this process, by module path. A monitor is loaded and initialised
// once, as the spooler does at its start, and stays loaded: its ports and its process-wide job
// state live in the module.
std::mutex monitors_mutex;  // guards `monitors`
std::map<std::string, MONITOR*> monitors;

MONITOR* load_monitor(const std::string& path, std::string& error) {
  std::lock_guard lock(monitors_mutex);
  if (auto it = monitors.find(path); it != monitors.end()) return it->second;
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* e = ::dlerror();
    fail(error, ERROR_FILE_NOT_FOUND,
         "the language monitor " + path + " cannot be loaded (" + (e ? e : "unknown error") +
             "): check the printer's language monitor path");
    return nullptr;
  }
  auto init = reinterpret_cast<InitializePrintMonitorFn>(::dlsym(module, "InitializePrintMonitor"));
  if (init == nullptr) {
    ::dlclose(module);
    fail(error, ERROR_INVALID_PRINT_MONITOR,
         path +
             " is not a language monitor (it has no InitializePrintMonitor): check the printer's language "
             "monitor path");
    return nullptr;
  }
  std::string name = path.substr(path.find_last_of('/') + 1);
  std::u16string root = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\" + to_utf16(name);
  MONITOREX* table = init(root.data());
  const MONITOR* m = table ? &table->Monitor : nullptr;
  if (table == nullptr || table->dwMonitorSize < sizeof(MONITOREX) || m->pfnOpenPortEx == nullptr ||
      m->pfnStartDocPort == nullptr || m->pfnWritePort == nullptr || m->pfnEndDocPort == nullptr ||
      m->pfnClosePort == nullptr) {
    const DWORD code = GetLastError();
    ::dlclose(module);
    fail(error, ERROR_INVALID_PRINT_MONITOR,
         "the language monitor " + path + " gave no usable function table (error " + std::to_string(code) +
             "): reinstall it");
    return nullptr;
  }
  monitors.emplace(path, &table->Monitor);
  return &table->Monitor;
}

// Offers the job's data file to `write` in chunks, re-offering what a call did not take. Stops
// when the job turns deleting (ERROR_PRINT_CANCELLED), when a write fails, or when the port takes
// nothing for kStallLimitMs.
bool send_data(const nx::spool::DespoolJob& job, const MONITOR& m, HANDLE h, std::string& error) {
  int fd = ::open(job.data_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return fail(error, ERROR_FILE_NOT_FOUND,
                "cannot open the job data " + job.data_file.string() + ": " + std::strerror(errno));
  // No larger than the job: a small job does not pay for a 10 MiB buffer.
  struct stat st {};
  const std::size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0
                               ? static_cast<std::size_t>(std::min<off_t>(st.st_size, kDespoolChunk))
                               : kDespoolChunk;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
  if (!buffer) {
    ::close(fd);
    return fail(error, ERROR_NOT_ENOUGH_MEMORY,
                "no memory to read the job data: close other programs and print again");
  }
  const std::span<BYTE> chunk(buffer.get(), size);
  bool ok = true;
  for (bool more = true; ok && more;) {
    ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ok = fail(error, ERROR_READ_FAULT, "cannot read the job data: " + std::string(std::strerror(errno)));
      break;
    }
    if (got == 0) {
      more = false;
      break;
    }
    DWORD offset = 0;
    auto last_progress = Clock::now();
    while (offset < static_cast<DWORD>(got)) {
      if (nx::spool::job_is_deleting(job.job_id)) {
        ok = fail(error, ERROR_PRINT_CANCELLED, "the job was deleted while it was sent");
        break;
      }
      DWORD written = 0;
      detail::port_ok();
      detail::clear_write_failure();
      if (!m.pfnWritePort(h, chunk.data() + offset, static_cast<DWORD>(got) - offset, &written)) {
        const DWORD code = GetLastError();
        ok = fail(error, code ? code : ERROR_WRITE_FAULT,
                  "writing to port " + to_utf8(job.port_name) + " failed: " + why(code));
        break;
      }
      if (written > static_cast<DWORD>(got) - offset) written = static_cast<DWORD>(got) - offset;
      offset += written;
      // A language monitor keeps what the port did not take and says nothing; a port that failed
      // below it (a printer that takes no data, a lost connection) fails its next attempt too, so
      // the job ends here with the port's sentence rather than after kStallLimitMs.
      if (written == 0 && !detail::write_failure().empty()) {
        ok = fail(error, ERROR_WRITE_FAULT,
                  "writing to port " + to_utf8(job.port_name) + " failed: " + detail::write_failure());
        break;
      }
      if (written > 0) {
        last_progress = Clock::now();
      } else if (Clock::now() - last_progress > std::chrono::milliseconds(kStallLimitMs)) {
        ok = fail(error, ERROR_TIMEOUT,
                  "port " + to_utf8(job.port_name) + " took no data for " +
                      std::to_string(kStallLimitMs / 1000) +
                      " s: check that the printer is on, connected and shows no error; the job is kept");
        break;
      } else {
        Sleep(kRetryPauseMs);
      }
    }
  }
  ::close(fd);
  return ok;
}

// OpenPort(Ex) -> StartDocPort -> data -> EndDocPort -> ClosePort on one table. EndDocPort
// follows every successful StartDocPort, whatever happened to the data.
bool run_document(const nx::spool::DespoolJob& job, MONITOR& m, bool through_monitor, std::string& error) {
  std::u16string port = job.port_name;
  std::u16string printer = job.printer_name;
  std::u16string document = job.document;
  HANDLE h = nullptr;
  SetLastError(0);
  detail::port_ok();
  BOOL opened = through_monitor ? m.pfnOpenPortEx(port.data(), printer.data(), &h, port_monitor())
                                : m.pfnOpenPort(port.data(), &h);
  if (!opened) {
    const DWORD code = GetLastError();
    return fail(error, code ? code : ERROR_UNKNOWN_PORT,
                "port " + to_utf8(port) + " cannot be opened: " + why(code));
  }
  DOC_INFO_1 info{document.data(), nullptr, nullptr};
  bool ok = true;
  SetLastError(0);
  detail::port_ok();
  if (!m.pfnStartDocPort(h, printer.data(), job.job_id, 1, reinterpret_cast<LPBYTE>(&info))) {
    const DWORD code = GetLastError();
    ok = fail(error, code ? code : ERROR_WRITE_FAULT,
              "the document cannot be started on port " + to_utf8(port) + ": " + why(code));
  } else {
    ok = send_data(job, m, h, error);
    const DWORD kept = GetLastError();
    SetLastError(0);
    detail::port_ok();
    if (!m.pfnEndDocPort(h) && ok) {
      const DWORD code = GetLastError();
      // A language monitor takes the data into its own buffer and fails only at the end when the
      // port lost some of it; the port's own sentence is gone by then (its EndDocPort succeeded),
      // and the code is the monitor's or one left by the port's failed write.
      const std::string reason =
          through_monitor && last_port_error().empty()
              ? "the printer did not receive the whole job; is it still on and connected?"
              : why(code);
      ok = fail(error, code ? code : ERROR_WRITE_FAULT,
                "the document could not be completed on port " + to_utf8(port) + ": " + reason);
    } else if (!ok) {
      SetLastError(kept);
    }
  }
  const DWORD kept = GetLastError();
  m.pfnClosePort(h);
  SetLastError(kept);
  return ok;
}

}  // namespace

bool despool_job(const nx::spool::DespoolJob& job, std::string& error) {
  // Printing to a file named at StartDocPrinter bypasses port and monitor.
  if (!job.output_file.empty()) return nx::spool::despool_to_port(job, error);
  if (job.language_monitor.empty()) return run_document(job, *port_monitor(), false, error);
  MONITOR* monitor = load_monitor(to_utf8(job.language_monitor), error);
  if (monitor == nullptr) return false;
  return run_document(job, *monitor, true, error);
}

void install_despooler() {
  nx::spool::set_despooler(&despool_job);
}

}  // namespace nx::port
