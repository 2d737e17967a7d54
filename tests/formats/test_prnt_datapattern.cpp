// Data-pattern marking and checksums.
#include <gtest/gtest.h>

#include <vector>

#include "nx/prnt-pagedata.h"

namespace {

TEST(DataPattern, CornerChecksumPacksCornersAndMarksThem) {
  // 32 x 3 pixels: rows of 4 bytes.
  std::vector<BYTE> page(12, 0x00);
  page[0] = 0x12;
  page[3] = 0x34;
  page[8] = 0x56;
  page[11] = 0x78;
  page[5] = 0x77;
  EXPECT_EQ(Prnt_DataPatternChkSum(page.data(), 32, 3, 4), 0x12345678u);
  for (std::size_t at : {0, 3, 8, 11}) EXPECT_EQ(page[at], 0xAA) << at;
  EXPECT_EQ(page[5], 0x77);
  EXPECT_EQ(page[1], 0x00);
}

TEST(DataPattern, CornersFollowTheRealLineLength) {
  // 20 pixels wide: rows of 3 bytes, of which width / 8 = 2 are whole. The last row must start at
  // byte 3, not at byte 2.
  std::vector<BYTE> page{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  EXPECT_EQ(Prnt_DataPatternChkSum(page.data(), 20, 2, 3), 0x01030406u);
}

TEST(DataPattern, OneByteCornersShareTheByte) {
  std::vector<BYTE> page{0x5A};
  EXPECT_EQ(Prnt_DataPatternChkSum(page.data(), 8, 1, 1), 0x5A5A5A5Au);
  EXPECT_EQ(page[0], 0xAA);
}

TEST(DataPattern, BadArgumentsGiveFixedValues) {
  std::vector<BYTE> page(8, 0x11);
  EXPECT_EQ(Prnt_DataPatternChkSum(nullptr, 32, 2, 4), kDataPatternNoBitmap);
  EXPECT_EQ(Prnt_DataPatternChkSum(page.data(), 0, 2, 4), kDataPatternNoBitmap);
  EXPECT_EQ(Prnt_DataPatternChkSum(page.data(), 32, 0, 4), kDataPatternNoBitmap);
  EXPECT_EQ(page, std::vector<BYTE>(8, 0x11));  // nothing marked
  EXPECT_EQ(Prnt_DataPatternChkSum_old(nullptr, 32, 2, 4), 0u);
  EXPECT_EQ(Prnt_DataPatternChkSum_old(page.data(), 7, 8, 1), 0u);
  EXPECT_EQ(Prnt_AddDataPattern(nullptr, 32, 2, 4), FALSE);
  EXPECT_EQ(Prnt_AddDataPattern(page.data(), 0, 2, 4), FALSE);
}

TEST(DataPattern, SamplingChecksumWalksTheColumns) {
  // 24 pixels (3 whole bytes) x 70 rows: rows 0, 32 and 64 are sampled at columns 0, 32 % 3 = 2 and
  // 64 % 3 = 1, then the last byte is added.
  const LONG line = 3, height = 70;
  std::vector<BYTE> page(static_cast<std::size_t>(line * height));
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<BYTE>(i * 7 + 1);
  const DWORD expected = page[0 * 3 + 0] + page[32 * 3 + 2] + page[64 * 3 + 1] + page.back();
  EXPECT_EQ(Prnt_DataPatternChkSum_old(page.data(), 24, height, line), expected);
}

TEST(DataPattern, SamplingChecksumWrapsBeforeThePaddingByte) {
  // 12 pixels: one whole byte per row plus a padding byte; the column always stays 0.
  std::vector<BYTE> page(2 * 33, 0);
  page[0] = 5;
  page[32 * 2] = 7;
  page[32 * 2 + 1] = 100;  // padding byte of row 32: never sampled
  page.back() = 3;
  EXPECT_EQ(Prnt_DataPatternChkSum_old(page.data(), 12, 33, 2), 5u + 7u + 3u);
}

TEST(DataPattern, AddPatternBlackensTheCorners) {
  std::vector<BYTE> page(12, 0x00);
  EXPECT_EQ(Prnt_AddDataPattern(page.data(), 32, 3, 4), TRUE);
  EXPECT_EQ(page, (std::vector<BYTE>{0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF}));
}

}  // namespace
