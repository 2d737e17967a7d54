// The despool step: an ended job goes to its port, one job at a time per port.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "nx/fdio.h"
#include "nx/lasterror.h"
#include "nx/root.h"
#include "nx/strings.h"
#include "spool-private.h"

namespace nx::spool {
namespace {

std::atomic<Despooler> installed_despooler{nullptr};

constexpr size_t kChunk = 256 * 1024;

bool fail(std::string& error, DWORD code, std::string message) {
  error = std::move(message);
  SetLastError(code);
  return false;
}

// How often a job waiting for its port looks at its deleting bit.
constexpr DWORD kLockPollMs = 100;

// FNV-1a: a short, stable name for a key too long to be a file name.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// What makes two despools "the same port". A file is named in several ways (FILE:<path>, a port
// that is an absolute path, an output file, relative to the current folder, through "..") and is
// one port under all of them; its path keeps its case, as the file system does. Other port names
// are the same port in any case, as port names are on Windows.
std::string port_key(const DespoolJob& job) {
  std::string path;
  const std::u16string_view port = job.port_name;
  if (!job.output_file.empty()) {
    path = to_utf8(job.output_file);
  } else if (u16starts_with_ci(port, u"FILE:")) {
    path = to_utf8(port.substr(5));
  } else if (!port.empty() && port.front() == u'/') {
    path = to_utf8(port);
  }
  if (!path.empty()) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return "file:" + (ec ? path : p.string());
  }
  std::string key = "port:";
  for (unsigned char c : to_utf8(port)) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return key;
}

// Holds the port's lock file for the lifetime of the object: jobs for one port, from any process,
// go out one after the other, never interleaved. A job that waits for its port ends its wait when
// it is deleted, so a cancel does not wait for the job ahead of it. The lock is an flock: it goes
// with its holder, also one that is killed.
class PortLock {
 public:
  // False with `error` when the lock cannot be taken: the job was deleted meanwhile
  // (ERROR_PRINT_CANCELLED), or the lock file cannot be made.
  bool acquire(const DespoolJob& job, std::string& error) {
    const std::string key = port_key(job);
    std::filesystem::path dir = folder(Folder::Spool);
    if (dir.empty())
      return fail(error, ERROR_PATH_NOT_FOUND, "the spool folder is missing: check NXPRINT_ROOT");
    dir /= "ports";
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return fail(error, ERROR_ACCESS_DENIED,
                  "cannot create the port lock folder " + dir.string() + ": " + std::strerror(errno));
    std::string name;
    for (unsigned char c : key) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-') {
        name += static_cast<char>(c);
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        name += buf;
      }
    }
    if (name.size() > 160) {
      char hash[24];
      std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(fnv1a(key)));
      name = name.substr(0, 140) + hash;
    }
    const std::filesystem::path file = dir / (name + ".lock");
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
      return fail(error, ERROR_ACCESS_DENIED,
                  "cannot open the port lock " + file.string() + ": " + std::strerror(errno));
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno != EWOULDBLOCK && errno != EINTR)
        return fail(error, ERROR_ACCESS_DENIED,
                    "cannot lock the port lock " + file.string() + ": " + std::strerror(errno));
      if (job_is_deleting(job.job_id))
        return fail(error, ERROR_PRINT_CANCELLED, "the job was deleted while it waited for its port");
      ::usleep(kLockPollMs * 1000);
    }
  }
  PortLock() = default;
  ~PortLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

 private:
  int fd_ = -1;
};

enum class Target { Discard, File };

// Where the built-in despooler sends a job; false for a port it cannot serve.
bool resolve_target(const DespoolJob& job, Target& target, std::string& path, std::string& error) {
  if (!job.output_file.empty()) {
    target = Target::File;
    path = to_utf8(job.output_file);
    return true;
  }
  std::u16string_view port = job.port_name;
  if (u16eq_ci(port, u"NUL") || u16eq_ci(port, u"NUL:") || u16eq_ci(port, u"NULL")) {
    target = Target::Discard;
    return true;
  }
  if (u16starts_with_ci(port, u"FILE:")) {
    path = to_utf8(port.substr(5));
    if (path.empty())
      return fail(error, ERROR_UNKNOWN_PORT,
                  "the FILE: port needs a path, e.g. FILE:/home/me/job.prn: set the port again");
    target = Target::File;
    return true;
  }
  if (!port.empty() && port.front() == u'/') {
    target = Target::File;
    path = to_utf8(port);
    return true;
  }
  return fail(error, ERROR_UNKNOWN_PORT,
              "no port monitor serves port \"" + to_utf8(port) +
                  "\" yet; give the printer a FILE:<path> or NUL: port");
}

// A failed write to the target file in words: a full disk is the common case and is named so.
bool write_failed(std::string& error, const std::string& path, int e) {
  return fail(
      error, e == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT,
      "cannot write to " + path + ": " +
          (e == ENOSPC ? std::string("the disk is full (no space left on the device)") : std::strerror(e)));
}

}  // namespace

void set_despooler(Despooler despooler) {
  installed_despooler.store(despooler, std::memory_order_release);
}

bool despool_to_port(const DespoolJob& job, std::string& error) {
  Target target = Target::Discard;
  std::string path;
  if (!resolve_target(job, target, path, error)) return false;
  int in = ::open(job.data_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return fail(error, ERROR_FILE_NOT_FOUND,
                "cannot open the job data " + job.data_file.string() + ": " + std::strerror(errno));
  // A device or FIFO (a printer node) is written in place; a regular file is replaced only once
  // the whole job is in it, so a failed or cancelled job leaves no half file.
  int out = -1;
  std::string temp;
  if (target == Target::File) {
    struct stat st {};
    bool special = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (special) {
      out = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
      temp = path + ".nxtmp.XXXXXX";
      out = ::mkostemp(temp.data(), O_CLOEXEC);
      if (out >= 0) note_partial_output(temp, job.job_id);
      if (out >= 0 && ::stat(path.c_str(), &st) == 0) (void)::fchmod(out, st.st_mode & 0777);
    }
    if (out < 0) {
      int e = errno;
      ::close(in);
      return fail(error, ERROR_WRITE_FAULT,
                  "cannot open the port file " + path + ": " + std::strerror(e) +
                      "; check the folder exists and is writable");
    }
  }
  std::vector<BYTE> buf(kChunk);
  bool ok = true;
  for (;;) {
    if (job_is_deleting(job.job_id)) {
      ok = fail(error, ERROR_PRINT_CANCELLED, "the job was deleted while it was sent");
      break;
    }
    ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ok = fail(error, ERROR_READ_FAULT, "cannot read the job data: " + std::string(std::strerror(errno)));
      break;
    }
    if (r == 0) break;
    if (out >= 0 && !nx::write_all(out, buf.data(), static_cast<size_t>(r))) {
      ok = write_failed(error, path, errno);
      break;
    }
  }
  ::close(in);
  if (out >= 0) {
    if (ok && !temp.empty() && ::fsync(out) != 0) ok = write_failed(error, path, errno);
    if (::close(out) != 0 && ok) ok = write_failed(error, path, errno);
    if (!temp.empty()) {
      if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
        ok = fail(error, ERROR_WRITE_FAULT, "cannot replace " + path + ": " + std::strerror(errno));
      if (!ok) ::unlink(temp.c_str());
      forget_partial_output(temp, job.job_id);
    }
  }
  return ok;
}

namespace detail {

bool despool_job(const DespoolJob& job, std::string& error) {
  error.clear();
  PortLock lock;
  if (!lock.acquire(job, error)) return false;
  Despooler d = installed_despooler.load(std::memory_order_acquire);
  bool ok = d ? d(job, error) : despool_to_port(job, error);
  if (!ok && error.empty())
    error = "the despooler failed without saying why (error " + std::to_string(GetLastError()) + ")";
  return ok;
}

}  // namespace detail
}  // namespace nx::spool
