// Gray against thresholds, sixteen pixels at a time.
#include "threshold-kernel.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nx {
namespace {

constexpr std::array<BYTE, 256> make_bit_reverse() {
  std::array<BYTE, 256> r{};
  for (int i = 0; i < 256; ++i) {
    int v = 0;
    for (int b = 0; b < 8; ++b) v |= ((i >> b) & 1) << (7 - b);
    r[i] = static_cast<BYTE>(v);
  }
  return r;
}
// Lane i of a comparison mask is pixel i; in the output pixel 0 is the top bit.
constexpr std::array<BYTE, 256> kBitReverse = make_bit_reverse();

}  // namespace

void threshold_line(const BYTE* gray, const BYTE* thr, BYTE* out, size_t width, size_t outBytes) {
  const size_t pixels = width < outBytes * 8 ? width : outBytes * 8;
  size_t x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= pixels; x += 16) {
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gray + x));
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thr + x));
    // Unsigned g >= t  <=>  max(g, t) == g.
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(g, t), g)));
    out[x / 8] = kBitReverse[m & 0xFF];
    out[x / 8 + 1] = kBitReverse[m >> 8];
  }
#endif
  for (; x + 8 <= pixels; x += 8) {
    unsigned b = 0;
    for (size_t k = 0; k < 8; ++k) b = (b << 1) | (gray[x + k] >= thr[x + k] ? 1u : 0u);
    out[x / 8] = static_cast<BYTE>(b);
  }
  size_t written = x / 8;
  if (x < pixels) {
    unsigned b = 0;
    const size_t rest = pixels - x;
    for (size_t k = 0; k < rest; ++k) b |= (gray[x + k] >= thr[x + k] ? 0x80u : 0u) >> k;
    out[written++] = static_cast<BYTE>(b);
  }
  if (written < outBytes) std::memset(out + written, 0, outBytes - written);
}

}  // namespace nx
