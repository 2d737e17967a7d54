// Kernel-object handles: threads, events, named mutexes, processes and file mappings share one
// handle space, so that WaitForSingleObject and CloseHandle work on any of them as on Windows.
//
// A handle is an opaque number (a multiple of 4, never reused within a process); the object
// behind it lives while a handle or an operation in progress holds it (a thread handle stays
// valid after the thread ended, until it is closed). A facility adds its own kind of object by
// deriving from nx::KernelObject and registering it with nx::handle_insert.
#pragma once

#include <cstddef>
#include <memory>

#include "nx/lasterror.h"
#include "nx/wintypes.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
// WAIT_TIMEOUT (258) is in nx/wintypes.h.

// Waits until the object is signalled (thread or process ended, event set, mutex acquired) or the
// time-out (ms, INFINITE allowed) passed: WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with
// ERROR_INVALID_HANDLE for a handle that is not open.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Closes the handle; the object goes when its last handle and operation are gone. FALSE with
// ERROR_INVALID_HANDLE for a handle that is not open.
BOOL CloseHandle(HANDLE hObject);

namespace nx {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // WAIT_OBJECT_0 or WAIT_TIMEOUT (or WAIT_FAILED with the last error set).
  virtual DWORD wait(DWORD milliseconds) = 0;
};

// Registers the object and returns its new handle (nullptr when out of memory).
HANDLE handle_insert(std::shared_ptr<KernelObject> object);
// The object behind an open handle, or nullptr.
std::shared_ptr<KernelObject> handle_get(HANDLE handle);
// The object if it is of type T, else nullptr (the last error is then ERROR_INVALID_HANDLE).
template <class T>
std::shared_ptr<T> handle_get_as(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(handle_get(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}
// Number of open handles (for tests that check nothing leaks).
std::size_t handle_count();

}  // namespace nx
