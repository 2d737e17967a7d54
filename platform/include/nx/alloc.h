// The allocator behind every allocation whose failure the deliverables handle.
//
// MemAlloc returns zero-filled memory (as the heap allocations the drivers use do) or nullptr.
// Tests make it fail on purpose with AllocFailureScope to prove that every failure path
// undoes what it had done.
#pragma once

#include <atomic>
#include <cstddef>

#include "nx/wintypes.h"

// Zero-filled block of `bytes` bytes, or nullptr (also for 0 bytes) when memory is short or a
// test asked for a failure. Blocks of 1 MiB and more may be blocks freed earlier and kept for
// reuse (a few, bounded in total); they are zero-filled all the same.
void* MemAlloc(SIZE_T bytes);
// Frees a block from MemAlloc; nullptr is ignored.
void MemFree(void* block);

namespace nx {

// While a scope lives, allocation number `fail_at` (counted from 0 inside the scope, across all
// threads) and, if `fail_all_after` is set, every later one returns nullptr.
class AllocFailureScope {
 public:
  explicit AllocFailureScope(long fail_at, bool fail_all_after = false);
  ~AllocFailureScope();
  AllocFailureScope(const AllocFailureScope&) = delete;
  AllocFailureScope& operator=(const AllocFailureScope&) = delete;
  // Allocations counted inside the scope so far (failed ones included).
  long count() const;
};

}  // namespace nx
