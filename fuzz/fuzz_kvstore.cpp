// Store files read back from disk (the registry hives, printer data, printer, job and form
// records): any bytes in, either a clear refusal or values that write back to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "nx/kvstore.h"

namespace {

DWORD crc32(const BYTE* p, size_t n) {
  DWORD c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

void put32(std::vector<BYTE>& v, size_t at, DWORD x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<BYTE>(x >> (8 * i));
}

int check(std::span<const BYTE> image) {
  const BYTE* data = image.data();
  size_t size = image.size();
  nx::KvMap map;
  std::string why;
  if (!nx::kv_decode(image, map, why)) {
    if (why.empty() || !map.empty()) std::abort();  // a refusal says why and yields nothing
    return 0;
  }
  std::vector<BYTE> again;
  if (nx::kv_encode(map, again) != nx::KvStatus::Ok) std::abort();
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check(std::span<const BYTE>(data, size));
  // The same bytes with correct checksums, so that the size and offset checks behind them are
  // reached too (random bytes almost never carry a matching CRC).
  if (size >= sizeof(nx::KvFileHeader)) {
    std::vector<BYTE> fixed(data, data + size);
    std::copy_n("NXKV", 4, fixed.begin());
    put32(fixed, 16, crc32(fixed.data() + 24, size - 24));
    put32(fixed, 20, crc32(fixed.data(), 20));
    check(fixed);
  }
  return 0;
}
