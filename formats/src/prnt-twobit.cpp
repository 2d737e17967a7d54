// 2-bit mode: printers without a true 1200 dpi engine print 1200 dpi pages as 600 dpi lines of
// 2-bit samples; every pixel becomes a sample whose high bit is the pixel and whose low bit is 0.
#include <cstring>

#include "nx/prnt-pagedata.h"

namespace {

// Four pixels of a nibble become one output byte: bit 3 -> 0x80, bit 2 -> 0x20, bit 1 -> 0x08,
// bit 0 -> 0x02.
constexpr std::array<BYTE, 16> make_nibble_table() {
  std::array<BYTE, 16> t{};
  for (unsigned n = 0; n < 16; ++n) {
    t[n] =
        static_cast<BYTE>((n & 8 ? 0x80 : 0) | (n & 4 ? 0x20 : 0) | (n & 2 ? 0x08 : 0) | (n & 1 ? 0x02 : 0));
  }
  return t;
}
constexpr std::array<BYTE, 16> kNibble = make_nibble_table();

}  // namespace

// The output row is two_bit_line_bytes(width) long, not twice the input row: for widths whose last
// byte holds four pixels or fewer, the doubled row would carry one byte of padding more than a
// 2 × width row has, and the compressor (and the printer, which knows only the width) would read
// every row after the first shifted by that byte.
void nx::expand_to_two_bits(const BYTE* bitmap, LONG width, LONG height, LONG lineBytes, BYTE* out) {
  if (bitmap == nullptr || out == nullptr || width <= 0 || height <= 0) return;
  const SIZE_T out_line = static_cast<SIZE_T>(two_bit_line_bytes(width));
  for (LONG y = 0; y < height; ++y) {
    const BYTE* src = bitmap + static_cast<SIZE_T>(y) * static_cast<SIZE_T>(lineBytes);
    BYTE* dst = out + static_cast<SIZE_T>(y) * out_line;
    SIZE_T o = 0;
    for (LONG x = 0; o < out_line; ++x) {
      dst[o++] = kNibble[src[x] >> 4];
      if (o < out_line) dst[o++] = kNibble[src[x] & 0x0F];
    }
  }
}
