// Black-dot counting: the number of set pixels goes into every page record header.
#include <bit>

#include "nx/dbglog.h"
#include "nx/prnt-pagedata.h"

namespace {

constexpr nx::ByteTable make_bit_counts() {
  nx::ByteTable t{};
  for (unsigned v = 0; v < 256; ++v) t[v] = static_cast<BYTE>(std::popcount(v));
  return t;
}

// A constant table instead of one filled when the job opens: it never changes, and a constant can
// be shared by every thread without a data race.
constexpr nx::ByteTable kBitCounts = make_bit_counts();

}  // namespace

const nx::ByteTable& nx::bit_count_table() {
  return kBitCounts;
}

DWORD Prnt_CountBlackDots(const BYTE* data, SIZE_T length) {
  DbgScope scope("Prnt_CountBlackDots");
  if (data == nullptr) return 0;
  DWORD count = 0;
  for (SIZE_T i = 0; i < length; ++i) count += kBitCounts[data[i]];
  return count;
}
