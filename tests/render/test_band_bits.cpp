// The 1-bit page transforms: rotation against a pixel-by-pixel reference, round trips on odd
// sizes, mirror bit order, the 180-degree turn and the placement offsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "nx/band-bits.h"

namespace {

struct Bitmap {
  LONG w = 0, h = 0, lb = 0;
  std::vector<BYTE> bits;
  Bitmap(LONG width, LONG height)
      : w(width), h(height), lb((width + 7) / 8), bits(static_cast<size_t>(lb * height)) {}
  bool get(LONG x, LONG y) const { return (bits[static_cast<size_t>(y * lb + x / 8)] >> (7 - x % 8)) & 1; }
  void set(LONG x, LONG y, bool v) {
    BYTE& b = bits[static_cast<size_t>(y * lb + x / 8)];
    b = static_cast<BYTE>(v ? (b | (0x80 >> (x % 8))) : (b & ~(0x80 >> (x % 8))));
  }
  bool padding_clear() const {
    for (LONG y = 0; y < h; ++y)
      for (LONG x = w; x < lb * 8; ++x)
        if (get(x, y)) return false;
    return true;
  }
};

// Random pixels; the padding bits are set on purpose, to show they never leak into a result.
Bitmap random_bitmap(LONG w, LONG h, unsigned seed) {
  Bitmap b(w, h);
  std::mt19937 rng(seed);
  for (BYTE& v : b.bits) v = static_cast<BYTE>(rng());
  for (LONG y = 0; y < h; ++y)
    for (LONG x = w; x < b.lb * 8; ++x) b.set(x, y, true);
  return b;
}

bool same_pixels(const Bitmap& a, const Bitmap& b) {
  if (a.w != b.w || a.h != b.h) return false;
  for (LONG y = 0; y < a.h; ++y)
    for (LONG x = 0; x < a.w; ++x)
      if (a.get(x, y) != b.get(x, y)) return false;
  return true;
}

Bitmap rotate(const Bitmap& s, bool cw, nx::RotateKernel kernel = nx::RotateKernel::best) {
  Bitmap d(s.h, s.w);
  nx::rotate_1bit_90(s.bits.data(), s.w, s.h, s.lb, d.bits.data(), d.lb, cw, kernel);
  return d;
}

struct Size {
  LONG w, h;
};
// Small and odd sizes for the 8 x 8 path; the larger ones have whole 16- and 32-row groups and
// 16-byte column runs for the vector paths, with remainders on both sides.
const Size kSizes[] = {{1, 1},    {8, 8},    {13, 37},  {100, 7},  {7, 100},  {64, 64},
                       {65, 129}, {4961, 9}, {9, 4961}, {300, 77}, {137, 32}, {1000, 130}};
const nx::RotateKernel kKernels[] = {nx::RotateKernel::best, nx::RotateKernel::avx2, nx::RotateKernel::sse2,
                                     nx::RotateKernel::blocks};

TEST(BandBits, RotationMatchesPixelReference) {
  for (const nx::RotateKernel kernel : kKernels)
    for (const Size s : kSizes) {
      SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)));
      const Bitmap src = random_bitmap(s.w, s.h, static_cast<unsigned>(s.w * 7919 + s.h));
      const Bitmap cw = rotate(src, true, kernel);
      const Bitmap ccw = rotate(src, false, kernel);
      for (LONG y = 0; y < s.w; ++y)
        for (LONG x = 0; x < s.h; ++x) {
          // Clockwise: the left column becomes the top row, read bottom to top.
          ASSERT_EQ(cw.get(x, y), src.get(y, s.h - 1 - x)) << s.w << "x" << s.h << " cw at " << x << "," << y;
          // Counter-clockwise: the right column becomes the top row, read top to bottom.
          ASSERT_EQ(ccw.get(x, y), src.get(s.w - 1 - y, x))
              << s.w << "x" << s.h << " ccw at " << x << "," << y;
        }
      EXPECT_TRUE(cw.padding_clear()) << s.w << "x" << s.h;
      EXPECT_TRUE(ccw.padding_clear()) << s.w << "x" << s.h;
    }
}

TEST(BandBits, RotationRoundTrips) {
  for (const Size s : kSizes) {
    const Bitmap src = random_bitmap(s.w, s.h, static_cast<unsigned>(s.h * 31 + s.w));
    Bitmap four = src;
    for (int i = 0; i < 4; ++i) four = rotate(four, true);
    EXPECT_TRUE(same_pixels(four, src)) << "four clockwise turns, " << s.w << "x" << s.h;
    EXPECT_TRUE(same_pixels(rotate(rotate(src, true), false), src)) << "cw then ccw, " << s.w << "x" << s.h;
    EXPECT_TRUE(same_pixels(rotate(rotate(src, false), true), src)) << "ccw then cw, " << s.w << "x" << s.h;
  }
}

TEST(BandBits, MirrorBitOrder) {
  // A byte 0x01 in the first column of a row becomes 0x80 in the last column.
  Bitmap b(32, 2);
  b.bits[0] = 0x01;
  b.bits[5] = 0xF0;
  nx::mirror_1bit_rows(b.bits.data(), b.w, b.h, b.lb);
  EXPECT_EQ(b.bits[3], 0x80);
  EXPECT_EQ(b.bits[0], 0x00);
  EXPECT_EQ(b.bits[6], 0x0F);  // second row: byte 1 -> byte 2, bits reversed
}

TEST(BandBits, MirrorOddWidthKeepsPictureAligned) {
  for (const Size s : kSizes) {
    const Bitmap src = random_bitmap(s.w, s.h, 5);
    Bitmap m = src;
    nx::mirror_1bit_rows(m.bits.data(), m.w, m.h, m.lb);
    for (LONG y = 0; y < s.h; ++y)
      for (LONG x = 0; x < s.w; ++x) ASSERT_EQ(m.get(x, y), src.get(s.w - 1 - x, y)) << s.w << "x" << s.h;
    EXPECT_TRUE(m.padding_clear());
  }
}

TEST(BandBits, Turn180) {
  for (const Size s : kSizes) {
    const Bitmap src = random_bitmap(s.w, s.h, 11);
    Bitmap t = src;
    nx::turn_1bit_180(t.bits.data(), t.w, t.h, t.lb);
    for (LONG y = 0; y < s.h; ++y)
      for (LONG x = 0; x < s.w; ++x)
        ASSERT_EQ(t.get(x, y), src.get(s.w - 1 - x, s.h - 1 - y))
            << s.w << "x" << s.h << " at " << x << "," << y;
    // Twice is the original.
    nx::turn_1bit_180(t.bits.data(), t.w, t.h, t.lb);
    EXPECT_TRUE(same_pixels(t, src));
  }
  // Whole bytes: the byte order is reversed and each byte's bits.
  std::vector<BYTE> page = {0x01, 0x02, 0x03, 0x80};
  nx::turn_1bit_180(page.data(), 16, 2, 2);
  EXPECT_EQ(page, (std::vector<BYTE>{0x01, 0xC0, 0x40, 0x80}));
}

TEST(BandBits, PlacementOffsets) {
  struct Case {
    LONG dw, dh, pw, ph;
    int code;
    LONG x, y;
  } cases[] = {
      {4960, 7016, 4800, 6800, 4, 80, 108},   // centred: 80 is already a multiple of 8
      {4960, 7016, 4790, 6800, 4, 80, 108},   // 85 rounded down to 80
      {4960, 7016, 4800, 6800, 0, 0, 0},      // top-left
      {4960, 7016, 4800, 6800, 8, 160, 216},  // bottom-right
      {4960, 7016, 5000, 7100, 4, 0, 0},      // larger than the paper: no negative offsets
      {4960, 7016, 4960, 7016, 4, 0, 0},
  };
  for (const Case& c : cases) {
    const nx::PlacementOffset o = nx::placement_offset(c.dw, c.dh, c.pw, c.ph, c.code);
    EXPECT_EQ(o.x, c.x) << c.pw << " on " << c.dw << " code " << c.code;
    EXPECT_EQ(o.y, c.y) << c.ph << " on " << c.dh << " code " << c.code;
  }
}

}  // namespace
