/*
 * Emulates Local, Global and Heap allocation on MemAlloc and MemFree, recording every block and
 * heap in one mutex-guarded registry. Freeing or looking up an unknown pointer then fails with a
 * Win32 error instead of reaching MemFree. A fixed global block is its own handle, while a
 * moveable one gets a separate one-byte handle mapped to its data. Only moveable blocks count
 * locks. A heap is the set of its block pointers, all freed by HeapDestroy.
 */
#include "nx/memory.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "nx/alloc.h"
#include "nx/lasterror.h"
#include "nx/lasting.h"

namespace {

// size is the size asked for, so a zero-byte block reports 0 although one byte is allocated.
struct GlobalBlock {
  void* data = nullptr;
  SIZE_T size = 0;
  DWORD locks = 0;
};

struct Heap {
  std::unordered_set<void*> blocks;
};

// Every block and heap handed out, so that a foreign or freed one is refused.
struct Registry {
  std::mutex mutex;  // guards the three tables
  std::unordered_set<void*> local;
  std::unordered_map<void*, GlobalBlock> global;  // key: the handle (the data itself when fixed)
  std::unordered_map<void*, Heap> heaps;          // key: the heap handle
};

Registry& registry() {
  return nx::lasting<Registry>();  // never destroyed: blocks may be freed during exit
}

nx::AtUnload g_registry_release([] {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  nx::release_when_empty(r.local);
  nx::release_when_empty(r.global);
  nx::release_when_empty(r.heaps);
});

void* fail_alloc() {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

}  // namespace

HLOCAL LocalAlloc(UINT /*uFlags*/, SIZE_T uBytes) {
  // A zero-byte request allocates one byte, so success does not depend on what MemAlloc does with
  // zero.
  void* p = MemAlloc(uBytes ? uBytes : 1);
  if (!p) return fail_alloc();
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  try {
    r.local.insert(p);
  } catch (const std::bad_alloc&) {
    // If recording fails the block is freed again, so no pointer is returned without being
    // registered.
    MemFree(p);
    return fail_alloc();
  }
  return p;
}

HLOCAL LocalFree(HLOCAL hMem) {
  if (!hMem) return nullptr;
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    // An unknown or already freed pointer comes back unchanged with ERROR_INVALID_HANDLE; a
    // non-null return means failure.
    if (r.local.erase(hMem) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return hMem;
    }
  }
  // MemFree runs after the registry lock is released, so the mutex is not held during the free.
  MemFree(hMem);
  return nullptr;
}

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  void* data = MemAlloc(dwBytes ? dwBytes : 1);
  if (!data) return fail_alloc();
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  try {
    // A moveable block gets a handle of its own; a fixed block is its own handle, as on Windows.
    void* handle = data;
    if (uFlags & GMEM_MOVEABLE) {
      // This one-byte allocation only provides a distinct address to serve as the handle.
      handle = MemAlloc(1);
      if (!handle) {
        MemFree(data);
        return fail_alloc();
      }
    }
    // GlobalSize returns this dwBytes, not the one byte allocated for a zero request.
    r.global.emplace(handle, GlobalBlock{data, dwBytes, 0});
    return handle;
  } catch (const std::bad_alloc&) {
    MemFree(data);
    return fail_alloc();
  }
}

LPVOID GlobalLock(HGLOBAL hMem) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.global.find(hMem);
  if (it == r.global.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A fixed block, whose handle is its data, counts no locks, so GlobalUnlock on it reports
  // ERROR_NOT_LOCKED.
  if (it->first != it->second.data) ++it->second.locks;
  return it->second.data;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.global.find(hMem);
  if (it == r.global.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (it->second.locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  // TRUE while the block stays locked and FALSE when the count reaches 0; ERROR_SUCCESS tells that
  // FALSE apart from a failure. Example: two locks, then unlocks give TRUE and then FALSE.
  return --it->second.locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  GlobalBlock block;
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    auto it = r.global.find(hMem);
    if (it == r.global.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return hMem;
    }
    block = it->second;
    r.global.erase(it);
  }
  // A moveable block has a separate handle allocation, which is freed as well as the data.
  if (block.data != hMem) MemFree(hMem);
  MemFree(block.data);
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.global.find(hMem);
  if (it == r.global.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return it->second.size;
}

HANDLE HeapCreate(DWORD /*flOptions*/, SIZE_T /*dwInitialSize*/, SIZE_T /*dwMaximumSize*/) {
  // The heap handle is a one-byte allocation used only as a distinct registry key.
  void* handle = MemAlloc(1);
  if (!handle) return fail_alloc();
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  try {
    r.heaps.emplace(handle, Heap{});
  } catch (const std::bad_alloc&) {
    MemFree(handle);
    return fail_alloc();
  }
  return handle;
}

LPVOID HeapAlloc(HANDLE hHeap, DWORD /*dwFlags*/, SIZE_T dwBytes) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.heaps.find(hHeap);
  if (it == r.heaps.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Allocates while holding the registry mutex, so a concurrent HeapDestroy cannot remove the heap
  // before the block is recorded.
  void* p = MemAlloc(dwBytes ? dwBytes : 1);
  if (!p) return fail_alloc();
  try {
    it->second.blocks.insert(p);
  } catch (const std::bad_alloc&) {
    MemFree(p);
    return fail_alloc();
  }
  return p;
}

BOOL HeapFree(HANDLE hHeap, DWORD /*dwFlags*/, LPVOID lpMem) {
  if (!lpMem) return TRUE;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.heaps.find(hHeap);
  // An unknown heap and a block from another heap both give ERROR_INVALID_PARAMETER; the block
  // stays allocated.
  if (it == r.heaps.end() || it->second.blocks.erase(lpMem) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MemFree(lpMem);
  return TRUE;
}

BOOL HeapDestroy(HANDLE hHeap) {
  Heap heap;
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    auto it = r.heaps.find(hHeap);
    if (it == r.heaps.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // The block set is moved out under the lock and freed after it, and from then on HeapAlloc and
    // HeapFree on this handle fail.
    heap = std::move(it->second);
    r.heaps.erase(it);
  }
  for (void* p : heap.blocks) MemFree(p);
  MemFree(hHeap);
  return TRUE;
}
