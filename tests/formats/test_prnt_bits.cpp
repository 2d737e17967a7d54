// Black-dot counting and the 2-bit expansion.
#include <gtest/gtest.h>

#include <vector>

#include "nx/prnt-pagedata.h"

namespace {

TEST(BlackDots, CountsSetBits) {
  const auto& table = nx::bit_count_table();
  EXPECT_EQ(table[0x00], 0);
  EXPECT_EQ(table[0xFF], 8);
  EXPECT_EQ(table[0xA5], 4);
  const std::vector<BYTE> page{0xFF, 0x01, 0x80, 0x00, 0x0F};
  EXPECT_EQ(Prnt_CountBlackDots(page.data(), page.size()), 8u + 1 + 1 + 0 + 4);
  EXPECT_EQ(Prnt_CountBlackDots(nullptr, 5), 0u);
  const std::vector<BYTE> white(1000, 0);
  EXPECT_EQ(Prnt_CountBlackDots(white.data(), white.size()), 0u);
}

struct ExpandCase {
  LONG width;
  std::vector<BYTE> in;   // rows of line_bytes_for_width(width)
  std::vector<BYTE> out;  // rows of two_bit_line_bytes(width)
};

class TwoBit : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(TwoBit, Expands) {
  const ExpandCase& c = GetParam();
  const LONG line = nx::line_bytes_for_width(c.width);
  const LONG height = static_cast<LONG>(c.in.size()) / line;
  std::vector<BYTE> out(static_cast<std::size_t>(nx::two_bit_line_bytes(c.width) * height), 0xEE);
  nx::expand_to_two_bits(c.in.data(), c.width, height, line, out.data());
  EXPECT_EQ(out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TwoBit,
    ::testing::Values(
        // Pixel bits 3..0 of a nibble become 0x80, 0x20, 0x08, 0x02.
        ExpandCase{8, {0xF0}, {0xAA, 0x00}}, ExpandCase{8, {0x81}, {0x80, 0x02}},
        ExpandCase{8, {0x5A}, {0x22, 0x88}},
        // 16 pixels, two rows.
        ExpandCase{16, {0xFF, 0x00, 0x01, 0x80}, {0xAA, 0xAA, 0x00, 0x00, 0x00, 0x02, 0x80, 0x00}},
        // 3 pixels: the 2-bit row is one byte (6 samples), not the two a doubled row would have.
        ExpandCase{3, {0xE0, 0x40}, {0xA8, 0x20}},
        // 12 pixels: 24 samples are 3 bytes.
        ExpandCase{12, {0xFF, 0xF0, 0x00, 0x10}, {0xAA, 0xAA, 0xAA, 0x00, 0x00, 0x02}}));

TEST(TwoBit, LineBytes) {
  EXPECT_EQ(nx::two_bit_line_bytes(4960), 1240);
  EXPECT_EQ(nx::two_bit_line_bytes(5100), 1275);  // a doubled row would be 1276
  EXPECT_EQ(nx::line_bytes_for_width(4960), 620);
  EXPECT_EQ(nx::line_bytes_for_width(1), 1);
  EXPECT_EQ(nx::line_bytes_for_width(0), 0);
}

}  // namespace
