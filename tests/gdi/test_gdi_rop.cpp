// Raster operations against their truth tables: every ternary code on 1-, 8- and 24-bpp planes,
// and four-operand codes with a mask.
#include "gdi_test_util.h"

using gditest::Bitmap;

namespace {

// Column x carries pattern bit 2, source bit 1 and destination bit 0 of (x mod 8), so each of the
// eight combinations appears; bit i of the code is then the expected result in column x = i.
TEST(GdiRop, AllTernaryCodesOnOneBitPlanes) {
  const LONG w = 80;
  Bitmap pat(8, 8, BMF_1BPP);
  for (LONG y = 0; y < 8; ++y)
    for (LONG x = 0; x < 8; ++x) pat.set(x, y, (x >> 2) & 1);
  BRUSHOBJ* brush = nx::gdi::create_pattern_brush(nullptr, pat.so(), nullptr);
  ASSERT_NE(brush, nullptr);
  Bitmap src(w, 2, BMF_1BPP);
  for (LONG x = 0; x < w; ++x) src.set(x, 1, (x >> 1) & 1);
  for (ULONG rop = 0; rop < 256; ++rop) {
    Bitmap dst(w, 3, BMF_1BPP);
    for (LONG y = 0; y < 3; ++y)
      for (LONG x = 0; x < w; ++x) dst.set(x, y, x & 1);
    RECTL rc{5, 1, 69, 2};
    POINTL sp{5, 1}, org{0, 0};
    ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, &rc, &sp, nullptr, brush, &org,
                          rop * 0x101));
    for (LONG x = 0; x < w; ++x) {
      const ULONG want = (x >= 5 && x < 69) ? (rop >> (x % 8)) & 1 : static_cast<ULONG>(x & 1);
      ASSERT_EQ(dst.get(x, 1), want) << "rop " << std::hex << rop << " x " << std::dec << x;
      ASSERT_EQ(dst.get(x, 0), static_cast<ULONG>(x & 1));
    }
  }
  nx::gdi::delete_brush(brush);
}

// On deeper planes the operation works on the bits of the pixel values: with pattern 0xF0,
// source 0xCC and destination 0xAA every byte of the result is the code itself.
TEST(GdiRop, AllTernaryCodesOnGrayAndColourPlanes) {
  for (ULONG format : {BMF_8BPP, BMF_24BPP}) {
    const int bpp = format == BMF_8BPP ? 1 : 3;
    BRUSHOBJ* brush = nx::gdi::create_solid_brush(nullptr, RGB(0xF0, 0xF0, 0xF0));
    Bitmap src(13, 3, format, true, 0xCC);
    for (ULONG rop = 0; rop < 256; ++rop) {
      Bitmap dst(13, 3, format, true, 0xAA);
      RECTL rc{2, 1, 11, 2};
      POINTL sp{2, 1};
      ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, &rc, &sp, nullptr, brush, nullptr,
                            rop * 0x101));
      for (LONG y = 0; y < 3; ++y)
        for (LONG x = 0; x < 13 * bpp; ++x) {
          const bool inside = y == 1 && x >= 2 * bpp && x < 11 * bpp;
          ASSERT_EQ(dst.row(y)[x], inside ? rop : 0xAA)
              << "format " << format << " rop " << rop << " byte " << x;
        }
    }
    nx::gdi::delete_brush(brush);
  }
}

// Mask bit 1 takes the low byte's operation, 0 the high byte's.
TEST(GdiRop, FourOperandCodesFollowTheMask) {
  struct Case {
    ULONG format;
    ULONG black, white;
  } cases[] = {{BMF_1BPP, 0, 1}, {BMF_8BPP, 0, 255}, {BMF_24BPP, 0, 0xFFFFFF}};
  for (const Case& c : cases) {
    Bitmap mask(40, 4, BMF_1BPP);
    for (LONG y = 0; y < 4; ++y)
      for (LONG x = 0; x < 40; ++x) mask.set(x, y, ((x / 3) + y) & 1);
    Bitmap dst(40, 4, c.format);
    Bitmap src(40, 4, c.format, true, 0xFF);
    RECTL rc{1, 0, 37, 4};
    POINTL sp{0, 0}, mp{2, 0};
    // Where the mask is 1: source copy (white); where 0: whiteness stays off (black).
    ASSERT_TRUE(
        EngBitBlt(dst.so(), src.so(), mask.so(), nullptr, nullptr, &rc, &sp, &mp, nullptr, nullptr, 0x00CC));
    for (LONG y = 0; y < 4; ++y)
      for (LONG x = 0; x < 40; ++x) {
        const bool in = x >= 1 && x < 37;
        const ULONG want = in && mask.get(x - 1 + 2, y) ? c.white : c.black;
        ASSERT_EQ(dst.get(x, y), want) << "format " << c.format << " at " << x << "," << y;
      }
  }
}

// A mix becomes the operation of its binary code: R2_XORPEN twice restores the plane.
TEST(GdiRop, PaintWithXorMixTwiceRestores) {
  Bitmap dst(33, 5, BMF_1BPP);
  for (LONG x = 0; x < 33; ++x) dst.set(x, 2, x % 3 == 0);
  std::vector<BYTE> before = dst.memory();
  BRUSHOBJ* white = nx::gdi::create_solid_brush(nullptr, RGB(255, 255, 255));
  CLIPOBJ* clip = nx::gdi::create_clip(nx::gdi::Region(RECTL{3, 1, 30, 4}));
  ASSERT_TRUE(EngPaint(dst.so(), clip, white, nullptr, R2_XORPEN | (R2_XORPEN << 8)));
  EXPECT_NE(dst.memory(), before);
  EXPECT_EQ(dst.get(4, 2), 1u);  // 0 xor 1
  EXPECT_EQ(dst.get(3, 2), 0u);  // 1 xor 1
  ASSERT_TRUE(EngPaint(dst.so(), clip, white, nullptr, R2_XORPEN | (R2_XORPEN << 8)));
  EXPECT_EQ(dst.memory(), before);
  EngDeleteClip(clip);
  nx::gdi::delete_brush(white);
}

}  // namespace
