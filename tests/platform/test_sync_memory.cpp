/*
 * Checks the Global, Heap and Local memory families: lock counts on moveable blocks, zero filling,
 * refusing freed or foreign handles, HeapDestroy freeing every block, and allocation failures
 * forced through the test allocator's scope.
 */
#include <gtest/gtest.h>

#include "nx/alloc.h"
#include "nx/lasterror.h"
#include "nx/memory.h"

namespace {

TEST(MemoryFamilies, MoveableBlocksLockCountAndFree) {
  HGLOBAL h = GlobalAlloc(GHND, 100);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 100u);
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[99], 0);  // zero-filled
  EXPECT_EQ(GlobalLock(h), p);
  // GlobalUnlock returns TRUE while the lock count is still above zero, and FALSE once it reaches
  // zero; the ERROR_SUCCESS that follows tells that FALSE apart from a failure.
  EXPECT_TRUE(GlobalUnlock(h));   // still locked once
  EXPECT_FALSE(GlobalUnlock(h));  // now unlocked
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // GlobalFree returns nullptr when it succeeds.
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalLock(h), nullptr);  // freed handles are refused, not used
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 8);
  EXPECT_EQ(GlobalLock(fixed), fixed);  // a fixed block is its own pointer
  EXPECT_EQ(GlobalFree(fixed), nullptr);
}

TEST(MemoryFamilies, PrivateHeapDestroyFreesEveryBlock) {
  // Fifty blocks of 1000 bytes go well past the 10240-byte initial size, so the heap must grow,
  // which its maximum of 0 allows.
  HANDLE heap = HeapCreate(0, 10240, 0);
  ASSERT_NE(heap, nullptr);
  for (int i = 0; i < 50; ++i) ASSERT_NE(HeapAlloc(heap, HEAP_ZERO_MEMORY, 1000), nullptr);
  void* one = HeapAlloc(heap, 0, 16);
  EXPECT_TRUE(HeapFree(heap, 0, one));
  EXPECT_FALSE(HeapFree(heap, 0, one));  // twice is refused
  EXPECT_TRUE(HeapDestroy(heap));        // the other 50 go with it (ASan reports a leak otherwise)
  EXPECT_FALSE(HeapDestroy(heap));
}

TEST(MemoryFamilies, FailuresComeFromTheTestAllocator) {
  // While this scope lives, LocalAlloc fails with ERROR_NOT_ENOUGH_MEMORY, and GlobalAlloc and
  // HeapCreate fail as well.
  nx::AllocFailureScope fail(0, true);
  EXPECT_EQ(LocalAlloc(LPTR, 10), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(GlobalAlloc(GHND, 10), nullptr);
  EXPECT_EQ(HeapCreate(0, 0, 0), nullptr);
}

TEST(MemoryFamilies, LocalFreeRefusesForeignBlocks) {
  HLOCAL p = LocalAlloc(LPTR, 4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LocalFree(p), nullptr);
  int local = 0;
  // A pointer that LocalAlloc did not hand out is refused: LocalFree returns it unchanged and sets
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(LocalFree(&local), &local);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
