/*
 * Implements Windows named mutexes as one lock file per name in the root folder's locks directory,
 * owned through an exclusive flock. CreateMutex opens or creates the file, wraps the descriptor in
 * a NamedMutex kernel object and tries the lock at once, so ERROR_ALREADY_EXISTS means another
 * handle held it at that moment. wait polls the non-blocking flock until it succeeds or the time
 * runs out, and ReleaseMutex drops it. Destroying the object closes the descriptor, which also
 * frees the lock. flock locks belong to each open file description, so two handles on one name
 * contend even within one process.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "nx/lasterror.h"
#include "nx/root.h"
#include "nx/sync.h"
#include "object-name-private.h"

namespace {

// One handle of a named mutex: an open lock file; `held` while this handle has the flock.
class NamedMutex : public nx::KernelObject {
 public:
  explicit NamedMutex(int fd) : fd_(fd) {}
  ~NamedMutex() override { ::close(fd_); }  // closing gives the lock back

  // Takes the lock without waiting; true when this handle holds it now.
  bool try_take() {
    std::lock_guard lock(mutex_);
    if (held_) return true;
    int rc;
    // LOCK_NB makes a busy lock fail at once instead of blocking; only a call cut short by a
    // signal is retried.
    while ((rc = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    held_ = rc == 0;
    return held_;
  }

  DWORD wait(DWORD ms) override {
    // flock has no time-out: poll, with a short pause that grows to 10 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int pause = 1;
    while (!try_take()) {
      if (ms != INFINITE && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      // The pause runs 1, 2, 3 and so on up to 10 ms, then stays at 10.
      pause = pause < 10 ? pause + 1 : 10;
    }
    return WAIT_OBJECT_0;
  }

  bool release() {
    std::lock_guard lock(mutex_);
    if (!held_) return false;
    ::flock(fd_, LOCK_UN);
    held_ = false;
    return true;
  }

 private:
  const int fd_;
  std::mutex mutex_;  // guards held_
  bool held_ = false;
};

}  // namespace

namespace nx {

std::string named_mutex_file(std::u16string_view name) {
  std::filesystem::path root;
  if (!folder_path(Folder::Root, root)) return {};
  return (root / "locks" / ("mutex-" + object_file_name(name) + ".lock")).string();
}

}  // namespace nx

HANDLE CreateMutex(void* lpMutexAttributes, BOOL /*bInitialOwner*/, LPCWSTR lpName) {
  if (lpMutexAttributes || !lpName || !*lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string file = nx::named_mutex_file(lpName);
  if (file.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  // The directory is everything before the last slash; only that one level is created, with mode
  // 0700.
  std::string dir = file.substr(0, file.rfind('/'));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  std::shared_ptr<NamedMutex> mutex;
  try {
    mutex = std::make_shared<NamedMutex>(fd);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bool created = mutex->try_take();
  HANDLE h = nx::handle_insert(mutex);
  if (h) SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return h;
}

BOOL ReleaseMutex(HANDLE hMutex) {
  auto mutex = nx::handle_get_as<NamedMutex>(hMutex);
  if (!mutex) return FALSE;
  if (!mutex->release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}
