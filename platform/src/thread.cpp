/*
 * Windows-style threads built on std::thread. Each thread has a ThreadObject kernel object whose
 * tid, done and exit_code sit under its mutex: the thread writes them itself, and waiters are
 * woken through the condition variable. CreateThread starts a lambda that keeps its own shared_ptr
 * to the object, records the kernel thread id, runs the start routine, then stores its return
 * value and sets done. Waiting on the handle waits for done. GetExitCodeThread reads exit_code,
 * which stays STILL_ACTIVE until then.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "nx/lasterror.h"
#include "nx/sync.h"

namespace {

class ThreadObject : public nx::KernelObject {
 public:
  ~ThreadObject() override {
    // The thread itself may drop the last reference as it ends: it cannot join itself.
    if (thread.joinable()) {
      if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
      else
        thread.join();
    }
  }

  // Uses the predicate forms, so spurious wakeups are absorbed. After a finite timeout, the result
  // rests only on done, and a ms of 0 simply polls.
  DWORD wait(DWORD ms) override {
    std::unique_lock lock(mutex);
    auto ended = [&] { return done; };
    if (ms == INFINITE)
      changed.wait(lock, ended);
    else
      changed.wait_for(lock, std::chrono::milliseconds(ms), ended);
    return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }

  std::thread thread;  // set once by CreateThread before the handle is published
  std::mutex mutex;    // guards tid, done, exit_code
  std::condition_variable changed;
  // 0 means the thread has not yet recorded its id, because gettid never returns 0.
  DWORD tid = 0;
  bool done = false;
  DWORD exit_code = STILL_ACTIVE;
};

}  // namespace

DWORD GetCurrentThreadId() {
  return static_cast<DWORD>(::syscall(SYS_gettid));
}
DWORD GetCurrentProcessId() {
  return static_cast<DWORD>(::getpid());
}

HANDLE CreateThread(void* lpThreadAttributes, SIZE_T /*dwStackSize*/, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, DWORD* lpThreadId) {
  // Thread attributes are not supported, so any non-null pointer is refused.
  if (lpThreadAttributes || !lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (dwCreationFlags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  std::shared_ptr<ThreadObject> object;
  // make_shared and the std::thread constructor can both throw, and either failure is reported as
  // ERROR_NOT_ENOUGH_MEMORY.
  try {
    object = std::make_shared<ThreadObject>();
    // The running thread holds its own reference, so the object outlives a closed handle.
    object->thread = std::thread([object, lpStartAddress, lpParameter] {
      {
        std::lock_guard lock(object->mutex);
        object->tid = GetCurrentThreadId();
      }
      object->changed.notify_all();
      DWORD rc = lpStartAddress(lpParameter);
      {
        std::lock_guard lock(object->mutex);
        object->exit_code = rc;
        // done is set under the same lock as exit_code, so a waiter that sees done also sees the
        // final code.
        object->done = true;
      }
      object->changed.notify_all();
    });
  } catch (const std::exception&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (lpThreadId) {
    std::unique_lock lock(object->mutex);
    // Blocks until the new thread has stored its id, so *lpThreadId is never 0.
    object->changed.wait(lock, [&] { return object->tid != 0; });
    *lpThreadId = object->tid;
  }
  return nx::handle_insert(object);
}

BOOL SetThreadPriority(HANDLE hThread, int /*nPriority*/) {
  // The priority is ignored; the call only reports whether the handle names a thread.
  return nx::handle_get_as<ThreadObject>(hThread) ? TRUE : FALSE;
}

BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode) {
  auto object = nx::handle_get_as<ThreadObject>(hThread);
  if (!object || !lpExitCode) {
    // A null lpExitCode sets ERROR_INVALID_PARAMETER, while an unknown handle returns FALSE
    // without setting an error here.
    if (object) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(object->mutex);
  *lpExitCode = object->exit_code;
  return TRUE;
}
