#include "nx/alloc.h"

#include <cstdlib>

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
}  // namespace

void* MemAlloc(SIZE_T bytes) {
  if (bytes == 0 || should_fail()) return nullptr;
  return std::calloc(1, bytes);
}

void MemFree(void* block) { std::free(block); }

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

long AllocFailureScope::count() const { return counter.load(std::memory_order_acquire); }

}  // namespace nx
