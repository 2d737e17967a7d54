// Gray conversion of every pixel depth.
#include <gtest/gtest.h>

#include "imaging_test_util.h"
#include "nx/gray.h"

namespace {

using imgtest::Bytes;

constexpr int gray(int r, int g, int b) {
  return (r * 30 + g * 53 + b * 17 + 1) / 100;
}

TEST(ImageToGray, EveryDepth) {
  nx::BmpPaletteEntry palette[256] = {};
  palette[0] = {0, 0, 0, 0};
  palette[1] = {255, 255, 255, 0};
  palette[2] = {10, 20, 30, 0};   // blue 10, green 20, red 30
  palette[15] = {0, 0, 255, 0};   // red
  palette[200] = {255, 0, 0, 0};  // blue
  struct Case {
    int bits, width;
    Bytes src;
    Bytes want;
  };
  const Case cases[] = {
      {1, 3, {0b10100000}, {255, 0, 255}},
      {1, 11, {0b00000001, 0b11000000}, {0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0}},
      {4, 3, {0x2F, 0x10}, {gray(30, 20, 10), gray(255, 0, 0), 255}},
      {8, 4, {0, 1, 2, 200}, {0, 255, gray(30, 20, 10), gray(0, 0, 255)}},
      // 5-5-5 words, blue in the low bits: white, red, green, blue, mid gray.
      {16,
       5,
       {0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x10, 0x42},
       {255, gray(255, 0, 0), gray(0, 255, 0), gray(0, 0, 255), gray(132, 132, 132)}},
      {24, 2, {10, 20, 30, 255, 255, 255}, {gray(30, 20, 10), 255}},
      {32, 2, {10, 20, 30, 99, 0, 0, 255, 99}, {gray(30, 20, 10), gray(255, 0, 0)}},
  };
  for (const Case& c : cases) {
    Bytes out(c.want.size(), 0xEE);
    ASSERT_TRUE(iBitmap_ImageToGray(nullptr, c.src.data(), out.data(), palette, c.width, 1,
                                    static_cast<int>(c.src.size()), c.width, c.bits));
    EXPECT_EQ(out, c.want) << c.bits << " bits";
  }
  Bytes out(4, 0xEE);
  const Bytes two{0xFF};
  EXPECT_FALSE(iBitmap_ImageToGray(nullptr, two.data(), out.data(), palette, 4, 1, 1, 4, 2));
  EXPECT_EQ(out, Bytes(4, 0xEE));
}

TEST(ImageToGray, InPlaceLines) {
  // Two 24-bit lines of 3 pixels (stride 12) become gray lines of stride 4 in the same buffer.
  Bytes buf{10, 20, 30, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 1, 1, 1, 9, 9, 9, 0, 0, 0};
  ASSERT_TRUE(iBitmap_ImageToGray(nullptr, buf.data(), buf.data(), nullptr, 3, 2, 12, 4, 24));
  EXPECT_EQ((Bytes{buf[0], buf[1], buf[2]}), (Bytes{gray(30, 20, 10), gray(255, 0, 0), 255}));
  EXPECT_EQ((Bytes{buf[4], buf[5], buf[6]}), (Bytes{gray(0, 0, 255), 1, 9}));
  // 1-bit lines grow eightfold: they are converted through a copy of each line.
  Bytes mono(16, 0);
  mono[0] = 0b10000001;
  mono[8] = 0b01000000;
  ASSERT_TRUE(iBitmap_ImageToGray(nullptr, mono.data(), mono.data(), nullptr, 8, 2, 8, 8, 1));
  EXPECT_EQ(mono, (Bytes{255, 0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
