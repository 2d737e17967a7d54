/*
 * Starts child programs with posix_spawn and exposes each one as a Windows process handle backed
 * by a ProcessObject. The object reaps its child with a non-blocking waitpid under its mutex.
 * Whichever of wait, exit_code, terminate or the destructor first sees the end records the exit
 * code, and later calls read the stored value. Waits block on a pidfd when the kernel offers one
 * and sleep-poll otherwise. TerminateProcess sends SIGKILL and remembers the requested code, which
 * replaces the signal status once the child is reaped.
 */
#include "nx/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>

#include "nx/lasterror.h"
#include "nx/sync.h"

extern char** environ;

namespace {

// Maps the error number that posix_spawn returns, not errno, to the nearest Win32 code; any number
// not listed becomes ERROR_INVALID_PARAMETER.
DWORD win32_of_spawn_errno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOEXEC:
      return ERROR_BAD_FORMAT;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

class ProcessObject : public nx::KernelObject {
 public:
  ProcessObject(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

  ~ProcessObject() override {
    if (pidfd_ >= 0) ::close(pidfd_);
    std::lock_guard lock(mutex_);
    // Trying to reap first means an already-ended child costs no thread and leaves no zombie.
    if (reaped_ || reap_locked()) return;
    // Still running and nobody will wait for it: reap it when it ends so that no zombie stays.
    pid_t pid = pid_;
    try {
      std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::exception&) {
      // Without a thread the zombie stays until this process ends; nothing else is lost.
    }
  }

  DWORD wait(DWORD ms) override {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    auto remaining_ms = [&]() -> int {
      if (ms == INFINITE) return -1;
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      // Clamped to INT_MAX because poll takes an int; 0 means the time is up.
      return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
    };
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        // Checked before each sleep, so a zero time-out still reports a process that has already
        // ended.
        if (reaped_ || reap_locked()) return WAIT_OBJECT_0;
      }
      int left = remaining_ms();
      if (left == 0) return WAIT_TIMEOUT;
      if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        ::poll(&p, 1, left);  // readable when the process ended; EINTR just loops
      } else {
        // Without a pidfd the loop sleeps at most 5 ms, or less when less remains; for example, 3
        // ms left sleeps 3 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(left < 0 || left > 5 ? 5 : left));
      }
    }
  }

  DWORD exit_code() {
    std::lock_guard lock(mutex_);
    if (!reaped_) reap_locked();
    return reaped_ ? code_ : STILL_ACTIVE;
  }

  bool terminate(UINT code) {
    std::lock_guard lock(mutex_);
    if (reaped_ || reap_locked()) return false;  // ended already: nothing to terminate
    // terminated_ is set only after the signal was sent, so a failed kill keeps the real exit
    // status.
    if (::kill(pid_, SIGKILL) != 0) return false;
    terminated_ = true;
    terminate_code_ = code;
    return true;
  }

  pid_t pid() const { return pid_; }

 private:
  // Collects the exit status if the process ended; false while it runs.
  bool reap_locked() {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return false;
    reaped_ = true;
    if (r < 0)
      code_ = 0;  // reaped elsewhere (SIGCHLD ignored by the host): the code is unknown
    else if (WIFEXITED(status))
      code_ = static_cast<DWORD>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
      code_ = static_cast<DWORD>(128 + WTERMSIG(status));
    // A code given to TerminateProcess overrides whatever status the kill produced.
    if (terminated_) code_ = terminate_code_;
    return true;
  }

  const pid_t pid_;
  const int pidfd_;   // -1 when the kernel has no pidfd_open: then waits poll every 5 ms
  std::mutex mutex_;  // guards the fields below
  bool reaped_ = false;
  DWORD code_ = STILL_ACTIVE;
  bool terminated_ = false;
  UINT terminate_code_ = 0;
};

}  // namespace

namespace nx {

HANDLE start_process(const std::string& program, const std::vector<std::string>& args, std::string* error) {
  if (program.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    if (error) *error = "no program to start";
    return nullptr;
  }
  std::vector<char*> argv;
  // argv[0] is the program string exactly as given.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  // Only the standard streams reach the program: no lock file or socket of ours leaks into it.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with no blocked signals and every handler at its default, whatever this
  // process blocks or ignores.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // A name without '/' is looked up in PATH by posix_spawnp; any slash makes it a path.
  bool search = program.find('/') == std::string::npos;
  int rc = search ? ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                  : ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    SetLastError(win32_of_spawn_errno(rc));
    if (error)
      *error = "cannot start " + program + ": " + std::strerror(rc) + " (is it installed and executable?)";
    return nullptr;
  }
  // This yields -1 on kernels without pidfd_open, and the object then falls back to polling.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::shared_ptr<ProcessObject> object;
  try {
    object = std::make_shared<ProcessObject>(pid, pidfd);
  } catch (const std::bad_alloc&) {
    // Killing and reaping right away leaves neither a stray child nor a zombie when no handle can
    // be made.
    if (pidfd >= 0) ::close(pidfd);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    if (error) *error = "out of memory after starting " + program + "; it was stopped";
    return nullptr;
  }
  HANDLE h = handle_insert(object);
  if (h) SetLastError(ERROR_SUCCESS);
  return h;
}

}  // namespace nx

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  auto process = nx::handle_get_as<ProcessObject>(hProcess);
  if (!process) return FALSE;
  if (!process->terminate(uExitCode)) {
    SetLastError(ERROR_ACCESS_DENIED);  // as Windows answers for a process that already ended
    return FALSE;
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE hProcess, DWORD* lpExitCode) {
  auto process = nx::handle_get_as<ProcessObject>(hProcess);
  if (!process) return FALSE;
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = process->exit_code();
  return TRUE;
}

DWORD GetProcessId(HANDLE Process) {
  auto process = nx::handle_get_as<ProcessObject>(Process);
  // 0 for an unknown handle or for one that is not a process.
  return process ? static_cast<DWORD>(process->pid()) : 0;
}
