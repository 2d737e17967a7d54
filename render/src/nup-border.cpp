// The cell border of N-up pages: solid lines, or dashes whose length follows the resolution so that
// a dash is about the same length on paper at every resolution.
#include <span>

#include "nx/nup.h"

namespace {

constexpr BYTE kDash300[] = {0xFF, 0xFF, 0x00, 0x00};
constexpr BYTE kDash600[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
constexpr BYTE kDash1200[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

std::span<const BYTE> dash_pattern(DWORD resolution) {
  if (resolution == 300) return kDash300;
  if (resolution == 1200) return kDash1200;
  return kDash600;
}

}  // namespace

void NUP_DrawHorzLine(DWORD resolution, BYTE* row, LONG lineBytes, DWORD borderStyle) {
  if (row == nullptr || lineBytes <= 0) return;
  if (borderStyle == NUP_BORDER_SOLID) {
    for (LONG i = 0; i < lineBytes; ++i) row[i] = 0x00;  // black in the drawing polarity
  } else if (borderStyle == NUP_BORDER_DASH) {
    const std::span<const BYTE> dash = dash_pattern(resolution);
    for (LONG i = 0; i < lineBytes; ++i) row[i] = dash[static_cast<std::size_t>(i) % dash.size()];
  }
}

void NUP_DrawVertLine(DWORD resolution, BYTE* bits, LONG x, LONG height, LONG lineBytes, LONG /*reserved*/,
                      DWORD borderStyle) {
  if (bits == nullptr || x < 0 || x / 8 >= lineBytes || height <= 0) return;
  if (borderStyle != NUP_BORDER_SOLID && borderStyle != NUP_BORDER_DASH) return;
  const std::span<const BYTE> dash = dash_pattern(resolution);
  const std::size_t dash_bits = dash.size() * 8;
  const BYTE pixel = static_cast<BYTE>(0x80 >> (x % 8));
  for (LONG y = 0; y < height; ++y) {
    if (borderStyle == NUP_BORDER_DASH) {
      const std::size_t k = static_cast<std::size_t>(y) % dash_bits;
      if (!(dash[k / 8] & (0x80 >> (k % 8)))) continue;
    }
    bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(lineBytes) +
         static_cast<std::size_t>(x / 8)] &= static_cast<BYTE>(~pixel);
  }
}
