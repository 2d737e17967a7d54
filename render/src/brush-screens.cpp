// The threshold screens that colour pattern brushes and the built-in class patterns of 1200 dpi.
//
// These are our own design. The screens are dispersed-dot (ordered dither) screens, so that a
// brush of a few pixels still shows its gray evenly: the 16 x 16 screen is the recursive Bayer
// matrix of 256 levels; the 24 x 24 screen (1200 dpi brushes of 96 x 96) is the 8 x 8 Bayer matrix
// spread over 3 x 3 blocks, each block ordered by the 3 x 3 dispersed matrix, for 576 levels.
// Thresholds run from 1 to 255, so gray 0 is all black and gray 255 all white. The second screen
// of each size is the first moved by half a cell, so that the two colours of a pattern do not put
// their dots on the same places at the pattern's edges.
//
// The class patterns keep the shape of their class at 1200 dpi with lines two pixels wide (one
// 600 dpi pixel) instead of the staircase of a pattern enlarged four times: class 0 diagonals from
// top left to bottom right, class 1 zigzags, class 2 diagonal crosses, all on a 16-pixel period.
#include "pat-private.h"

namespace {

unsigned bayer(unsigned x, unsigned y, unsigned bits) {
  // Bit-reversed interleave of (x xor y) and y: the classic recursive ordered-dither matrix.
  const unsigned a = x ^ y;
  unsigned v = 0;
  for (unsigned i = 0; i < bits; ++i) {
    v = (v << 1) | ((a >> i) & 1u);
    v = (v << 1) | ((y >> i) & 1u);
  }
  return v;
}

constexpr unsigned kDispersed3[3][3] = {{0, 7, 3}, {6, 5, 2}, {4, 1, 8}};

LONG wrap(LONG v, LONG m) {
  const LONG r = v % m;
  return r < 0 ? r + m : r;
}

}  // namespace

namespace nx {

BYTE brush_screen16(int screen, LONG x, LONG y) {
  const LONG shift = screen != 0 ? 8 : 0;
  const unsigned b =
      bayer(static_cast<unsigned>(wrap(x + shift, 16)), static_cast<unsigned>(wrap(y + shift, 16)), 4);
  return static_cast<BYTE>(1 + b * 254 / 255);
}

BYTE brush_screen24(int screen, LONG x, LONG y) {
  const LONG shift = screen != 0 ? 12 : 0;
  const auto u = static_cast<unsigned>(wrap(x + shift, 24));
  const auto v = static_cast<unsigned>(wrap(y + shift, 24));
  const unsigned b = 9 * bayer(u / 3, v / 3, 3) + kDispersed3[v % 3][u % 3];
  return static_cast<BYTE>(1 + b * 254 / 575);
}

bool builtin_class_pattern(DWORD patternClass, LONG x, LONG y) {
  const bool down = wrap(x - y, 16) < 2;  // top left to bottom right
  switch (patternClass) {
    case 0:
      return !down;
    case 1: {
      const LONG u = wrap(y, 16);
      const LONG t = u < 8 ? u : 15 - u;
      return wrap(x + t, 8) >= 2;
    }
    default:
      return !(down || wrap(x + y, 16) < 2);
  }
}

}  // namespace nx
