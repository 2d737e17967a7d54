// Halftoning onto 1-bpp planes with the device's threshold cell.
//
// The rule: a pixel is white when its gray (0..255, 255 white) is at least the cell's threshold
// at that place. The cell is anchored at the halftone origin the caller passes in destination
// coordinates; a driver drawing in bands passes an origin that keeps the cells continuous from
// band to band. A threshold of 0 would make black paper-white, so it counts as 1. The device
// colour-info gammas are not applied: the driver's thresholds already carry its tone curve.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster.h"

namespace nx::gdi::detail {
namespace {

constexpr BYTE kBayer8[64] = {0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,
                              12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,
                              3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,
                              15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};

struct Builtin {
  BYTE t[64];
  Builtin() {
    for (int i = 0; i < 64; ++i) t[i] = static_cast<BYTE>(1 + kBayer8[i] * 4);
  }
};

}  // namespace

const BYTE* builtin_thresholds() {
  static const Builtin b;
  return b.t;
}

bool halftone_for(const Raster& dst, const POINTL* org, Halftone& ht) {
  if (dst.bits != 1) return false;
  if (dst.device != nullptr && !dst.device->ht_pattern.empty()) {
    ht.thr = dst.device->ht_pattern.data();
    ht.cx = static_cast<LONG>(dst.device->ht_cx);
    ht.cy = static_cast<LONG>(dst.device->ht_cy);
  } else {
    ht.thr = builtin_thresholds();
    ht.cx = ht.cy = 8;
  }
  ht.org = org ? *org : POINTL{0, 0};
  ht.black = encode_pixel(dst.palette, 1, 0);
  ht.white = encode_pixel(dst.palette, 1, 0xFFFFFF);
  return true;
}

namespace {

// Bit k of a byte read as pixel 7 - k: movemask numbers pixels from the low bit, the plane from
// the high bit.
constexpr std::array<BYTE, 256> kReversed = [] {
  std::array<BYTE, 256> r{};
  for (int v = 0; v < 256; ++v) {
    int b = 0;
    for (int k = 0; k < 8; ++k)
      if (v & (1 << k)) b |= 0x80 >> k;
    r[static_cast<std::size_t>(v)] = static_cast<BYTE>(b);
  }
  return r;
}();

// Thresholds of one row laid out pixel for pixel from cell column c, zeros raised to 1, so that
// whole runs of pixels compare against them without wrapping the cell.
const BYTE* spread_row(const Halftone& ht, const BYTE* trow, LONG c, LONG n) {
  BYTE* t = scratch(8, static_cast<std::size_t>(n));
  LONG k = 0;
  while (k < n) {
    const LONG run = std::min<LONG>(ht.cx - c, n - k);
    std::memcpy(t + k, trow + c, static_cast<std::size_t>(run));
    k += run;
    c = 0;
  }
  for (LONG i = 0; i < std::min<LONG>(n, ht.cx); ++i)
    if (t[i] == 0) {
      // A zero threshold is rare (only a user pattern has one): mend every copy of it.
      for (LONG j = 0; j < n; ++j) t[j] = t[j] ? t[j] : 1;
      break;
    }
  return t;
}

}  // namespace

void halftone_grays(const Halftone& ht, LONG y, LONG x0, LONG n, const BYTE* grays, BYTE* out, int bitoff) {
  const BYTE* trow = ht.row(y);
  LONG c = ht.col(x0);
  const std::size_t nbytes = static_cast<std::size_t>((bitoff + n + 7) / 8);
  // Build the bits of "white" first, then turn them into palette indexes.
  std::memset(out, 0, nbytes);
  LONG b = bitoff;
  LONG i = 0;
  auto one = [&] {
    const BYTE t = trow[c] ? trow[c] : 1;
    if (grays[i] >= t) out[b >> 3] |= static_cast<BYTE>(0x80 >> (b & 7));
    if (++c == ht.cx) c = 0;
    ++i;
    ++b;
  };
  while (i < n && (b & 7) != 0) one();
  // Whole bytes against the thresholds laid out along the row. Thresholds lie in 1..255, so gray
  // 255 is white and gray 0 black whatever the screen: runs of 8 of them (paper and solid text)
  // need no compares.
  const LONG whole = (n - i) & ~LONG{7};
  if (whole > 0) {
    const BYTE* t = spread_row(ht, trow, c, whole);
    const BYTE* g = grays + i;
    BYTE* o = out + (b >> 3);
    LONG k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= whole; k += 16, o += 2) {
      const __m128i gv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + k));
      const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k));
      // gray >= threshold, unsigned: the larger of the two is the gray
      const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(gv, tv), gv)));
      o[0] = kReversed[bits & 0xFF];
      o[1] = kReversed[bits >> 8];
    }
#endif
    for (; k < whole; k += 8, ++o) {
      std::uint64_t gw;
      std::memcpy(&gw, g + k, 8);
      if (gw == ~std::uint64_t{0} || gw == 0) {
        *o = gw != 0 ? 0xFF : 0x00;
        continue;
      }
      BYTE v = 0;
      for (int j = 0; j < 8; ++j)
        if (g[k + j] >= t[k + j]) v |= static_cast<BYTE>(0x80 >> j);
      *o = v;
    }
    i += whole;
    b += whole;
    c = (c + whole) % ht.cx;
  }
  while (i < n) one();
  if (ht.white == 0)
    for (std::size_t k = 0; k < nbytes; ++k) out[k] = static_cast<BYTE>(~out[k]);
  if (ht.white == ht.black) std::memset(out, ht.white ? 0xFF : 0x00, nbytes);
}

void encode_colours(const Raster& dst, const Halftone* ht, LONG y, LONG x0, LONG n, const ULONG* colours,
                    BYTE* out, int bitoff) {
  if (ht != nullptr) {
    BYTE* grays = scratch(6, static_cast<std::size_t>(n));
    for (LONG i = 0; i < n; ++i) grays[i] = static_cast<BYTE>(luminance(colours[i]));
    halftone_grays(*ht, y, x0, n, grays, out, bitoff);
    return;
  }
  const PaletteData& pal = dst.palette;
  if (dst.bits == 8 && pal.gray_ramp && pal.colors.size() == 256) {
    for (LONG i = 0; i < n; ++i) out[i] = static_cast<BYTE>(luminance(colours[i]));
    return;
  }
  ULONG last_c = 0xFFFFFFFF, last_v = 0;
  for (LONG i = 0; i < n; ++i) {
    if (colours[i] != last_c) {
      last_c = colours[i];
      last_v = encode_pixel(pal, dst.bits, last_c);
    }
    put_pixel(out, dst.bits, bitoff, i, last_v);
  }
}

}  // namespace nx::gdi::detail
