/*
 * Implements Windows events and critical sections. An event is a kernel object in the handle table
 * whose signalled flag is guarded by a mutex and a condition variable. wait() blocks on them,
 * while SetEvent and ResetEvent look the handle up and change the flag. Critical sections are
 * recursive pthread mutexes, so a thread may enter again and must leave as often as it entered.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "nx/lasterror.h"
#include "nx/sync.h"

namespace {

class EventObject : public nx::KernelObject {
 public:
  EventObject(bool manual, bool signalled) : manual_(manual), signalled_(signalled) {}

  DWORD wait(DWORD ms) override {
    std::unique_lock lock(mutex_);
    // Waiting on the flag itself rather than the wake-up covers spurious wake-ups and a set made
    // before the wait began.
    auto set = [&] { return signalled_; };
    bool got = true;
    if (ms == INFINITE)
      changed_.wait(lock, set);
    else
      got = changed_.wait_for(lock, std::chrono::milliseconds(ms), set);
    if (!got) return WAIT_TIMEOUT;
    if (!manual_) signalled_ = false;  // an automatic event lets exactly one waiter through
    return WAIT_OBJECT_0;
  }

  void set() {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    // Notifies after the lock is released. A manual event wakes every waiter; an automatic one
    // wakes a single waiter, since only one can pass before it is reset.
    if (manual_)
      changed_.notify_all();
    else
      changed_.notify_one();
  }

  void reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }

 private:
  const bool manual_;
  std::mutex mutex_;  // guards signalled_
  std::condition_variable changed_;
  bool signalled_;
};

}  // namespace

HANDLE CreateEvent(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  // Security attributes and named events are not supported.
  if (lpEventAttributes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (lpName && *lpName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  try {
    HANDLE h =
        nx::handle_insert(std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE));
    // The last error is cleared only when a handle was made.
    if (h) SetLastError(ERROR_SUCCESS);
    return h;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL SetEvent(HANDLE hEvent) {
  auto event = nx::handle_get_as<EventObject>(hEvent);
  if (!event) return FALSE;
  event->set();
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto event = nx::handle_get_as<EventObject>(hEvent);
  if (!event) return FALSE;
  event->reset();
  return TRUE;
}

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  pthread_mutexattr_t attr;
  ::pthread_mutexattr_init(&attr);
  ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  ::pthread_mutex_init(&cs->mutex, &attr);
  ::pthread_mutexattr_destroy(&attr);
}

void EnterCriticalSection(CRITICAL_SECTION* cs) {
  ::pthread_mutex_lock(&cs->mutex);
}
// Succeeds only when the lock is taken without blocking; being recursive, the owning thread always
// succeeds again.
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
  return ::pthread_mutex_trylock(&cs->mutex) == 0;
}
void LeaveCriticalSection(CRITICAL_SECTION* cs) {
  ::pthread_mutex_unlock(&cs->mutex);
}
void DeleteCriticalSection(CRITICAL_SECTION* cs) {
  ::pthread_mutex_destroy(&cs->mutex);
}
