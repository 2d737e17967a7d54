#include "nx/handle.h"

#include <mutex>
#include <new>
#include <unordered_map>

#include "nx/lasterror.h"
#include "nx/lasting.h"

namespace nx {
namespace {

struct HandleTable {
  std::mutex mutex;  // guards objects and next
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  std::uintptr_t next = 1;
};

// Never destroyed: handles may still be closed by threads running while the process exits.
HandleTable& table() {
  return lasting<HandleTable>();
}

AtUnload g_table_release([] {
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  release_when_empty(t.objects);
});

}  // namespace

HANDLE handle_insert(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  try {
    std::uintptr_t id = t.next++ << 2;
    t.objects.emplace(id, std::move(object));
    return reinterpret_cast<HANDLE>(id);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

std::shared_ptr<KernelObject> handle_get(HANDLE handle) {
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

std::size_t handle_count() {
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  return t.objects.size();
}

}  // namespace nx

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  auto object = nx::handle_get(hHandle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->wait(dwMilliseconds);
}

BOOL CloseHandle(HANDLE hObject) {
  std::shared_ptr<nx::KernelObject> object;
  {
    nx::HandleTable& t = nx::table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(hObject));
    if (it == t.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second);
    t.objects.erase(it);
  }
  // The object (if this was its last holder) goes here, outside the table's lock: its clean-up
  // may join a thread that is itself closing a handle.
  object.reset();
  return TRUE;
}
