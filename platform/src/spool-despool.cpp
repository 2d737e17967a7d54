// The despool step: an ended job goes to its port, one job at a time per port.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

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

// Holds the port's lock file for the lifetime of the object: two processes ending jobs for the
// same port send them one after the other, never interleaved.
class PortLock {
 public:
  explicit PortLock(std::u16string_view port) {
    std::filesystem::path dir = folder(Folder::Spool) / "ports";
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return;
    std::string name;
    for (unsigned char c : to_utf8(port)) {
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
        name += static_cast<char>(c);
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        name += buf;
      }
    }
    if (name.size() > 200) name.resize(200);
    fd_ = ::open((dir / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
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

bool write_all(int fd, const BYTE* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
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
    if (out >= 0 && !write_all(out, buf.data(), static_cast<size_t>(r))) {
      int e = errno;
      ok = fail(error, e == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT,
                "cannot write to " + path + ": " + std::strerror(e));
      break;
    }
  }
  ::close(in);
  if (out >= 0) {
    if (ok && !temp.empty() && ::fsync(out) != 0)
      ok = fail(error, ERROR_WRITE_FAULT, "cannot write to " + path + ": " + std::strerror(errno));
    if (::close(out) != 0 && ok)
      ok = fail(error, ERROR_WRITE_FAULT, "cannot write to " + path + ": " + std::strerror(errno));
    if (!temp.empty()) {
      if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
        ok = fail(error, ERROR_WRITE_FAULT, "cannot replace " + path + ": " + std::strerror(errno));
      if (!ok) ::unlink(temp.c_str());
    }
  }
  return ok;
}

namespace detail {

bool despool_job(const DespoolJob& job, std::string& error) {
  PortLock lock(job.output_file.empty() ? std::u16string_view(job.port_name)
                                        : std::u16string_view(job.output_file));
  Despooler d = installed_despooler.load(std::memory_order_acquire);
  error.clear();
  bool ok = d ? d(job, error) : despool_to_port(job, error);
  if (!ok && error.empty())
    error = "the despooler failed without saying why (error " + std::to_string(GetLastError()) + ")";
  return ok;
}

}  // namespace detail
}  // namespace nx::spool
