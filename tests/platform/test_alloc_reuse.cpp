// Page-sized blocks freed and allocated again come back zero-filled, and a test-made failure still
// fails them.
#include <gtest/gtest.h>

#include <cstring>

#include "nx/alloc.h"

TEST(AllocReuse, ReusedPageSizedBlockIsZeroFilled) {
  constexpr SIZE_T kPage = 4u << 20;
  auto* first = static_cast<BYTE*>(MemAlloc(kPage));
  ASSERT_NE(first, nullptr);
  std::memset(first, 0xA5, kPage);
  MemFree(first);
  auto* again = static_cast<BYTE*>(MemAlloc(kPage - 4096));
  ASSERT_NE(again, nullptr);
  for (SIZE_T i = 0; i < kPage - 4096; i += 997) ASSERT_EQ(again[i], 0) << "byte " << i;
  EXPECT_EQ(again[kPage - 4097], 0);
  MemFree(again);
}

TEST(AllocReuse, TestFailuresStillApplyToPageSizedBlocks) {
  void* kept = MemAlloc(2u << 20);
  MemFree(kept);
  nx::AllocFailureScope fail(0);
  EXPECT_EQ(MemAlloc(2u << 20), nullptr);
}
