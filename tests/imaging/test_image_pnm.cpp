// PBM and the plain netpbm forms, read by the engine host's own reader (stb_image has none of them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nx/image-file.h"

namespace {

std::vector<std::uint8_t> bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

TEST(ImagePnm, RawPbmStaysOneBitWithWhitePadding) {
  // 10 x 2: row 0 black at x = 0 and x = 9, row 1 all black; the file's padding bits are set.
  const std::string file = std::string("P4\n# comment\n10 2\n") + "\x80\x7F" + "\xFF\xFF";
  nx::imagefile::LoadedImage img;
  std::string error;
  ASSERT_TRUE(nx::imagefile::decode_image(bytes(file), 0, &img, &error)) << error;
  EXPECT_EQ(img.width, 10);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.bpp, 1);
  ASSERT_EQ(img.stride, 2u);
  // Engine bitmaps: 1 = white. x = 9 is bit 6 of the second byte; bits 5..0 are padding (white).
  EXPECT_EQ(img.pixels[0], 0x7F);
  EXPECT_EQ(img.pixels[1], 0xBF);
  EXPECT_EQ(img.pixels[2], 0x00);
  EXPECT_EQ(img.pixels[3], 0x3F);
}

TEST(ImagePnm, PlainFormsMatchTheirRawMeaning) {
  nx::imagefile::LoadedImage img;
  std::string error;
  ASSERT_TRUE(nx::imagefile::decode_image(bytes("P1 3 1\n101\n"), 0, &img, &error)) << error;
  EXPECT_EQ(img.bpp, 1);
  EXPECT_EQ(img.pixels[0], 0x5F);  // black, white, black, then white padding

  ASSERT_TRUE(nx::imagefile::decode_image(bytes("P2\n2 1\n4\n0 4\n"), 0, &img, &error)) << error;
  EXPECT_EQ(img.bpp, 8);
  EXPECT_EQ(img.pixels[0], 0);
  EXPECT_EQ(img.pixels[1], 255);

  ASSERT_TRUE(nx::imagefile::decode_image(bytes("P3 1 1 255 10 20 30"), 0, &img, &error)) << error;
  EXPECT_EQ(img.bpp, 24);
  EXPECT_EQ(img.pixels[0], 30) << "blue first";
  EXPECT_EQ(img.pixels[1], 20);
  EXPECT_EQ(img.pixels[2], 10);
}

TEST(ImagePnm, DamagedFilesAreRefusedWithTheirReason) {
  const struct {
    std::string file;
    const char* message;
  } cases[] = {
      {"P4\n16 2\n\x00\x00\x00", "shorter than its pixels"},
      {"P4\n16", "header is damaged"},
      {"P4 x 2\n", "header is damaged"},
      {"P4\n123456789 1\n", "header is damaged"},
      {"P4\n2000000 1\n", "more than this host accepts"},  // a row of more than 2^20 pixels
      {"P1 2 1\n1", "shorter than its pixels"},
      {"P1 2 1\n12", "other than 0 and 1"},
      {"P2 1 1 0\n0", "header is damaged"},
      {"P2 1 1 10\n11", "exceeds its maximum"},
      {"P3 1 1 255\n1 2", "shorter than its pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    nx::imagefile::LoadedImage img;
    std::string error;
    EXPECT_FALSE(nx::imagefile::decode_image(bytes(c.file), 0, &img, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
