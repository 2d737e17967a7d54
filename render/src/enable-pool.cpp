// Driver contexts: their own allocation, or a slot of the pool of 32 when the driver runs under the
// driver test harness (which enables contexts from many threads at once).
#include <atomic>
#include <cstring>
#include <new>

#include "nx/alloc.h"
#include "nx/capability.h"
#include "nx/dbglog.h"
#include "nx/enable.h"
#include "nx/sync.h"

namespace {

struct PoolSlot {
  std::atomic<DWORD> owner{0};  // thread id of the slot's user, 0 = free
  PDEV context{};
};

// The pool: one MemAlloc block of PDEV_POOL_SLOTS slots, or nullptr. Created by DrvEnableDriver
// and freed by DrvDisableDriver, which the engine calls on one thread with no context enabled.
std::atomic<PoolSlot*> g_pool{nullptr};

// -1 not decided yet, 0 no, 1 yes.
std::atomic<int> g_harness{-1};

void wipe(PDEV* lpDevice) {
  // The context holds secure-print and accounting passwords in clear text: overwrite it before it
  // is reused or freed, then make it a fresh zero-filled context again.
  lpDevice->~PDEV();
  std::memset(static_cast<void*>(lpDevice), 0, sizeof(PDEV));
  new (lpDevice) PDEV{};
}

PoolSlot* slot_of(PDEV* lpDevice) {
  PoolSlot* pool = g_pool.load();
  if (pool == nullptr || lpDevice == nullptr) return nullptr;
  for (int i = 0; i < PDEV_POOL_SLOTS; ++i)
    if (&pool[i].context == lpDevice) return &pool[i];
  return nullptr;
}

}  // namespace

BOOL Enable_InitCachedMem() {
  DbgScope scope("Enable_InitCachedMem");
  if (g_pool.load() != nullptr) return TRUE;
  void* block = MemAlloc(sizeof(PoolSlot) * PDEV_POOL_SLOTS);
  if (block == nullptr) return FALSE;
  auto* pool = static_cast<PoolSlot*>(block);
  for (int i = 0; i < PDEV_POOL_SLOTS; ++i) new (&pool[i]) PoolSlot{};
  PoolSlot* expected = nullptr;
  if (!g_pool.compare_exchange_strong(expected, pool)) {
    for (int i = 0; i < PDEV_POOL_SLOTS; ++i) pool[i].~PoolSlot();
    MemFree(block);
  }
  return TRUE;
}

PDEV* Enable_GetCachedMem() {
  DbgScope scope("Enable_GetCachedMem");
  PoolSlot* pool = g_pool.load();
  const DWORD me = GetCurrentThreadId();
  if (pool != nullptr) {
    // A slot this thread already owns belongs to a context that is still enabled (a slot is
    // released when its context is disabled), for instance the old context of a settings reset.
    // Handing it out again would make two live contexts share one record, so the thread gets a
    // free slot of its own instead; the existing one is only reported.
    for (int i = 0; i < PDEV_POOL_SLOTS; ++i)
      if (pool[i].owner.load() == me) Dbg_Log("Enable_GetCachedMem", "found exist memory index %d.", i);
    for (int i = 0; i < PDEV_POOL_SLOTS; ++i) {
      // A compare-and-swap claims the slot only when it is still free, so two threads can never
      // claim the same one; the re-read confirms the claim as the owner word is read elsewhere.
      DWORD expected = 0;
      if (pool[i].owner.compare_exchange_strong(expected, me) && pool[i].owner.load() == me) {
        Dbg_Log("Enable_GetCachedMem", "Got new one cache memory at index [%d]", i);
        return &pool[i].context;
      }
    }
  }
  Dbg_LogError("Enable_GetCachedMem", "Got cache memory fail!");
  return nullptr;
}

void Enable_FreeCachedMem(PDEV* lpDevice) {
  DbgScope scope("Enable_FreeCachedMem");
  PoolSlot* slot = slot_of(lpDevice);
  if (slot == nullptr) return;
  // Wipe before the owner word is released, so that no other thread claims a slot that is still
  // being cleared.
  wipe(&slot->context);
  const DWORD previous = slot->owner.exchange(0);
  Dbg_Log("Enable_FreeCachedMem", "feedback cache memory, [%d] = flag = %d",
          static_cast<int>(slot - g_pool.load()), static_cast<int>(previous));
}

namespace nx {

void release_context_pool() {
  PoolSlot* pool = g_pool.exchange(nullptr);
  if (pool == nullptr) return;
  for (int i = 0; i < PDEV_POOL_SLOTS; ++i) {
    wipe(&pool[i].context);
    pool[i].~PoolSlot();
  }
  MemFree(pool);
}

bool under_test_harness() {
  int v = g_harness.load();
  if (v < 0) {
    // Decided once per process, from the host program's name.
    v = MISC_IsDTM(DtmCheck::DriverTest) ? 1 : 0;
    int expected = -1;
    if (!g_harness.compare_exchange_strong(expected, v)) v = expected;
  }
  return v == 1;
}

void set_test_harness(bool on) {
  g_harness.store(on ? 1 : 0);
}

PDEV* new_context() {
  if (under_test_harness()) {
    PDEV* lpDevice = Enable_GetCachedMem();
    if (lpDevice != nullptr) wipe(lpDevice);
    return lpDevice;
  }
  void* block = MemAlloc(sizeof(PDEV));
  if (block == nullptr) return nullptr;
  return new (block) PDEV{};
}

void delete_context(PDEV* lpDevice) {
  if (lpDevice == nullptr) return;
  if (slot_of(lpDevice) != nullptr) {
    Enable_FreeCachedMem(lpDevice);
    return;
  }
  Dbg_Log("delete_context", "free PDEV memory");
  lpDevice->~PDEV();
  std::memset(static_cast<void*>(lpDevice), 0, sizeof(PDEV));
  MemFree(lpDevice);
}

}  // namespace nx
