#include "nx/alloc.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "nx/lasting.h"

namespace {
// -1: no test failure armed. Otherwise the index of the allocation that fails.
std::atomic<long> fail_index{-1};
std::atomic<bool> fail_after{false};
std::atomic<long> counter{0};

bool should_fail() {
  long at = fail_index.load(std::memory_order_acquire);
  if (at < 0) return false;
  long n = counter.fetch_add(1, std::memory_order_acq_rel);
  return n == at || (n > at && fail_after.load(std::memory_order_acquire));
}

// Freed page-sized blocks kept for the next allocation of about their size. A fresh block of that
// size is mapped anew by the C library, and touching it costs a page fault per 4 KiB (some 12 ms
// per 4 MB); a page job allocates and frees several such blocks per page (the page copy, each
// processing step's new bitmap, the record), so reusing them saves most of that. The cache is
// small and bounded, so that it never holds much more than one page's worth of memory per block
// kept; everything else is freed at once as before.
constexpr std::size_t kCachedMin = 1u << 20;     // blocks below 1 MiB are not kept
constexpr std::size_t kCachedTotal = 96u << 20;  // bytes kept at most
constexpr int kCachedBlocks = 8;                 // blocks kept at most

struct BlockCache {
  std::mutex mutex;  // guards blocks, sizes, total
  void* blocks[kCachedBlocks] = {};
  std::size_t sizes[kCachedBlocks] = {};  // usable bytes of each kept block
  std::size_t total = 0;
  bool closed = false;  // the module is going away: blocks are no longer kept
};

BlockCache& cache() {
  // Never destroyed: blocks may be freed by other objects' destructors at exit. It lives in static
  // storage, not on the heap, so that it goes with the module that holds this copy of the library.
  return nx::lasting<BlockCache>();
}

// Frees the kept blocks when the module is unloaded or the process ends; a block freed after that
// is freed at once.
nx::AtUnload g_cache_release([] {
  BlockCache& c = cache();
  std::lock_guard lock(c.mutex);
  for (int i = 0; i < kCachedBlocks; ++i) {
    std::free(c.blocks[i]);
    c.blocks[i] = nullptr;
    c.sizes[i] = 0;
  }
  c.total = 0;
  c.closed = true;
});

// A kept block of at least `bytes` (and not much larger), or nullptr.
void* take_cached(std::size_t bytes) {
  BlockCache& c = cache();
  std::lock_guard lock(c.mutex);
  int best = -1;
  for (int i = 0; i < kCachedBlocks; ++i) {
    if (c.blocks[i] == nullptr || c.sizes[i] < bytes || c.sizes[i] > bytes + bytes / 4) continue;
    if (best < 0 || c.sizes[i] < c.sizes[best]) best = i;
  }
  if (best < 0) return nullptr;
  void* block = c.blocks[best];
  c.blocks[best] = nullptr;
  c.total -= c.sizes[best];
  c.sizes[best] = 0;
  return block;
}

bool keep(void* block) {
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer every block is freed at once, so that a use after free is still caught.
  (void)block;
  return false;
#endif
  const std::size_t size = malloc_usable_size(block);
  if (size < kCachedMin) return false;
  BlockCache& c = cache();
  std::lock_guard lock(c.mutex);
  if (c.closed || c.total + size > kCachedTotal) return false;
  for (int i = 0; i < kCachedBlocks; ++i) {
    if (c.blocks[i] != nullptr) continue;
    c.blocks[i] = block;
    c.sizes[i] = size;
    c.total += size;
    return true;
  }
  return false;
}
}  // namespace

void* MemAlloc(SIZE_T bytes) {
  if (bytes == 0 || should_fail()) return nullptr;
  if (bytes >= kCachedMin) {
    if (void* block = take_cached(bytes)) {
      std::memset(block, 0, bytes);
      return block;
    }
  }
  return std::calloc(1, bytes);
}

void MemFree(void* block) {
  if (block == nullptr) return;
  if (!keep(block)) std::free(block);
}

namespace nx {

AllocFailureScope::AllocFailureScope(long fail_at, bool fail_all_after) {
  counter.store(0, std::memory_order_release);
  fail_after.store(fail_all_after, std::memory_order_release);
  fail_index.store(fail_at, std::memory_order_release);
}

AllocFailureScope::~AllocFailureScope() {
  fail_index.store(-1, std::memory_order_release);
  fail_after.store(false, std::memory_order_release);
}

long AllocFailureScope::count() const {
  return counter.load(std::memory_order_acquire);
}

}  // namespace nx
