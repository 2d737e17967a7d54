// The FILE: and NUL: ports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "nx/spool-admin.h"
#include "port-private.h"

namespace nx::port::detail {
namespace {

// A regular file is written under a temporary name beside it and renamed over it when the
// document ends, so a program watching the file never reads half a job and a document dropped
// without EndDocPort leaves the old file as it was. A device or FIFO (a printer node) is written in
// place: renaming over it would replace the node.
class FileSession final : public Session {
 public:
  FileSession(int fd, std::string path, std::string temp)
      : fd_(fd), path_(std::move(path)), temp_(std::move(temp)) {}
  ~FileSession() override {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) {
      ::unlink(temp_.c_str());
      nx::spool::forget_partial_output(temp_, job_id);
    }
  }

  bool write(const BYTE* data, DWORD size, DWORD& written, DWORD /*timeout_ms*/) override {
    written = 0;
    while (written < size) {
      ssize_t n = ::write(fd_, data + written, size - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed_ = true;
        const int e = errno;
        return port_fail(e == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT,
                         "cannot write to " + path_ + ": " +
                             (e == ENOSPC ? std::string("the disk is full; free some space and print again")
                                          : std::string(std::strerror(e))));
      }
      written += static_cast<DWORD>(n);
    }
    return true;
  }

  // A file has no back channel: nothing ever arrives.
  bool read(BYTE*, DWORD, DWORD& got, DWORD) override {
    got = 0;
    return true;
  }

  bool end(DWORD /*timeout_ms*/) override {
    bool ok = !failed_;
    std::string message = "an earlier write to " + path_ + " failed; the file was left as it was";
    if (ok && !temp_.empty() && ::fsync(fd_) != 0) {
      ok = false;
      message = "cannot write to " + path_ + ": " + std::strerror(errno);
    }
    if (::close(fd_) != 0 && ok) {
      ok = false;
      message = "cannot write to " + path_ + ": " + std::strerror(errno);
    }
    fd_ = -1;
    if (!temp_.empty()) {
      if (ok && ::rename(temp_.c_str(), path_.c_str()) != 0) {
        ok = false;
        message = "cannot replace " + path_ + ": " + std::strerror(errno);
      }
      if (!ok) ::unlink(temp_.c_str());
      nx::spool::forget_partial_output(temp_, job_id);
      temp_.clear();
    }
    return ok ? true : port_fail(ERROR_WRITE_FAULT, message);
  }

 private:
  int fd_;
  std::string path_;
  std::string temp_;  // empty when written in place
  bool failed_ = false;
};

class NulSession final : public Session {
 public:
  bool write(const BYTE*, DWORD size, DWORD& written, DWORD) override {
    written = size;
    return true;
  }
  bool read(BYTE*, DWORD, DWORD& got, DWORD) override {
    got = 0;
    return true;
  }
  bool end(DWORD /*timeout_ms*/) override { return true; }
};

}  // namespace

std::unique_ptr<Session> start_file_session(const PortAddress& address, DWORD job_id) {
  const std::string& path = address.path;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    port_fail(ERROR_INVALID_NAME, "the port file " + path + " is a folder: give the FILE: port a file name");
    return nullptr;
  }
  int fd = -1;
  std::string temp;
  if (exists && !S_ISREG(st.st_mode)) {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  } else {
    temp = path + ".nxtmp.XXXXXX";
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) nx::spool::note_partial_output(temp, job_id);
    if (fd >= 0 && exists) (void)::fchmod(fd, st.st_mode & 0777);
  }
  if (fd < 0) {
    port_fail(ERROR_WRITE_FAULT, "cannot open the port file " + path + ": " + std::strerror(errno) +
                                     "; check that its folder exists and is writable");
    return nullptr;
  }
  auto session = std::make_unique<FileSession>(fd, path, std::move(temp));
  session->job_id = job_id;
  return session;
}

std::unique_ptr<Session> start_nul_session() {
  return std::make_unique<NulSession>();
}

}  // namespace nx::port::detail
