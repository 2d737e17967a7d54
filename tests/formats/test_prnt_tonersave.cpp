// Simulated toner saving: table values worked out by hand from the thinning rules.
#include <gtest/gtest.h>

#include <vector>

#include "nx/prnt-pagedata.h"

namespace {

struct TonerCase {
  DWORD resolution;
  BYTE in;
  BYTE out;
};

class TonerSaveTable : public ::testing::TestWithParam<TonerCase> {};

TEST_P(TonerSaveTable, ThinsByte) {
  const TonerCase c = GetParam();
  const nx::ByteTable table = c.resolution == 1200 ? nx::toner_save_table_1200() : nx::toner_save_table_600();
  EXPECT_EQ(table[c.in], c.out) << "resolution " << c.resolution << ", byte 0x" << std::hex << int(c.in);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TonerSaveTable,
    ::testing::Values(
        // 600 dpi: each nibble on its own; 3 stays in the high nibble, becomes 2 in the low one.
        TonerCase{600, 0xFF, 0x99}, TonerCase{600, 0x33, 0x32}, TonerCase{600, 0x66, 0x44},
        TonerCase{600, 0x77, 0x44}, TonerCase{600, 0xCE, 0x88}, TonerCase{600, 0x00, 0x00},
        TonerCase{600, 0x5A, 0x5A}, TonerCase{600, 0xF1, 0x91},
        // 1200 dpi: fixed replacements, then the clearing rules on the result, in order.
        TonerCase{1200, 0xFF, 0xC3},  // 255 -> 195, no rule applies to 0xC3
        TonerCase{1200, 15, 9}, TonerCase{1200, 239, 0x43}, TonerCase{1200, 124, 68},
        TonerCase{1200, 0xE0, 0x80},  // top three set: AND 0x9F
        TonerCase{1200, 0x38, 0x28},  // 0x28 both set: AND 0xEF clears 0x10
        TonerCase{1200, 0x1C, 0x14},  // 0x1C all set: AND 0xF7
        TonerCase{1200, 0x0E, 0x08},  // 0x0E all set: AND 0xF9
        TonerCase{1200, 0x07, 0x04},  // 0x07 all set: AND 0xFC
        TonerCase{1200, 0x70, 0x40},  // 0x70 all set: AND 0xCF
        TonerCase{1200, 0x00, 0x00}));

TEST(TonerSave, EightPixelBlackPageAtBothResolutions) {
  for (const auto& [resolution, expected] : {std::pair<DWORD, BYTE>{600, 0x99}, {1200, 0xC3}}) {
    std::vector<BYTE> page(16, 0xFF);  // 8 pixels wide, 16 lines
    Prnt_SimulateTonerSaving_new(page.data(), page.size(), resolution);
    for (BYTE b : page) ASSERT_EQ(b, expected) << resolution;
  }
}

TEST(TonerSave, ResolutionOtherThan1200UsesNibbleTable) {
  std::vector<BYTE> page{0xFF, 0x33};
  Prnt_SimulateTonerSaving_new(page.data(), page.size(), 300);
  EXPECT_EQ(page, (std::vector<BYTE>{0x99, 0x32}));
  Prnt_SimulateTonerSaving_new(nullptr, 10, 600);  // no bitmap: nothing happens
}

}  // namespace
