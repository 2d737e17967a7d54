// "CreateTextBMP": the watermark request is checked field by field, the text is drawn at its angle
// and screened by its density, and the BMP has the size its headers say.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "nx/bmp-file.h"
#include "nx/halftone.h"
#include "nx/misc-profile-struct.h"
#include "nx/profile.h"
#include "nx/statusmon.h"
#include "nx/strings.h"
#include "nx/wm-store.h"
#include "nx_test_root.h"

namespace {

namespace fs = std::filesystem;

class TextBmp : public nxtest::RootTest {
 protected:
  fs::path ini() const { return root() / "wm.ini"; }
  fs::path out() const { return root() / "wm.bmp"; }

  NOXWM request(int width = 800, int height = 800) const {
    NOXWM r{};
    r.item = WM_DefaultItem(WM_KIND_TEXT, u"Secret");
    (void)nx::copy_to_field(r.item.szString, u"CONFIDENTIAL");
    r.item.wResize = 12;
    r.item.wDensity = 100;
    r.nWidth = width;
    r.nHeight = height;
    r.nDstScale = 1;
    r.nPageDensity = 4;
    r.nMaxPageDensity = 7;
    r.nScale = 100;
    (void)nx::copy_to_field(r.wmFileName, nx::to_utf16(out().string()));
    r.HalftoneType = 3;
    r.DriverType = 257;
    return r;
  }
  int run(const NOXWM& r) const {
    const std::u16string path = nx::to_utf16(ini().string());
    EXPECT_TRUE(MISC_WritePrivateProfileStruct(u"Job Information", u"Param", &r, sizeof r, path.c_str()));
    return SM_CreateTextBMPUsingIni_New(path.c_str());
  }
  // The black pixels of the made BMP, as (x, y) with y from the top.
  std::vector<std::pair<int, int>> black_pixels(nx::BmpLayout& layout) const {
    std::ifstream f(out(), std::ios::binary);
    std::vector<BYTE> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(nx::bmp_check_layout(data.data(), data.size(), data.size(), layout, "test"), 1);
    std::vector<std::pair<int, int>> out;
    for (int row = 0; row < layout.height; ++row) {
      const BYTE* line = data.data() + layout.dataOffset + static_cast<std::size_t>(row) * layout.stride;
      for (int x = 0; x < layout.width; ++x)
        if (!(line[x / 8] & (0x80 >> (x % 8)))) out.emplace_back(x, layout.height - 1 - row);
    }
    return out;
  }
};

TEST_F(TextBmp, EachFieldOutOfRangeEndsTheJobWithoutAFile) {
  struct Case {
    const char* what;
    void (*change)(NOXWM&);
  };
  const Case cases[] = {
      {"wDensity 19", [](NOXWM& r) { r.item.wDensity = 19; }},
      {"wFontSize 289", [](NOXWM& r) { r.item.wResize = 289; }},
      {"wStyle 4", [](NOXWM& r) { r.item.wPosition = 4; }},
      {"wAngleDegree 361", [](NOXWM& r) { r.item.wAngleDegree = 361; }},
      {"nDstScale 3", [](NOXWM& r) { r.nDstScale = 3; }},
      {"nPageDensity 0", [](NOXWM& r) { r.nPageDensity = 0; }},
      {"nMaxPageDensity 8", [](NOXWM& r) { r.nMaxPageDensity = 8; }},
      {"nScale 4", [](NOXWM& r) { r.nScale = 4; }},
      {"nScale 201", [](NOXWM& r) { r.nScale = 201; }},
      {"wPlacement 2", [](NOXWM& r) { r.item.wPlacement = 2; }},
      {"width 0", [](NOXWM& r) { r.nWidth = 0; }},
      {"height 40000", [](NOXWM& r) { r.nHeight = 40000; }},
  };
  for (const Case& c : cases) {
    NOXWM r = request();
    c.change(r);
    EXPECT_EQ(run(r), -11) << c.what;
    EXPECT_FALSE(fs::exists(out())) << c.what;
  }
  // A damaged record (cut short) is not read at all.
  WritePrivateProfileString(u"Job Information", u"Param", u"QUJD", nx::to_utf16(ini().string()).c_str());
  EXPECT_EQ(SM_CreateTextBMPUsingIni_New(nx::to_utf16(ini().string()).c_str()), 0);
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(TextBmp, FileSizeFollowsTheRowBytes) {
  NOXWM r = request(4960, 7016);
  r.item.wResize = 24;
  ASSERT_EQ(run(r), 1);
  EXPECT_EQ(fs::file_size(out()), 620u * 7016 + 62);
}

TEST_F(TextBmp, TextAtFortyFiveDegreesLiesAlongTheRisingDiagonal) {
  NOXWM r = request();
  ASSERT_EQ(run(r), 1);
  nx::BmpLayout layout;
  const auto black = black_pixels(layout);
  ASSERT_GT(black.size(), 500u);
  // Rising to the right: x + y stays near the centre's sum while x - y spreads along the text.
  double sum = 0, sum2 = 0, diff = 0, diff2 = 0;
  for (auto [x, y] : black) {
    sum += x + y;
    sum2 += double(x + y) * (x + y);
    diff += x - y;
    diff2 += double(x - y) * (x - y);
  }
  const double n = static_cast<double>(black.size());
  const double across = std::sqrt(sum2 / n - (sum / n) * (sum / n));
  const double along = std::sqrt(diff2 / n - (diff / n) * (diff / n));
  EXPECT_LT(across * 4, along) << "across " << across << ", along " << along;
  EXPECT_NEAR(sum / n, 800, 80);  // centred: x + y around the centre's 400 + 400
  EXPECT_NEAR(diff / n, 0, 80);
}

TEST_F(TextBmp, LighterDensityLeavesFewerBlackPixels) {
  NOXWM dark = request();
  ASSERT_EQ(run(dark), 1);
  nx::BmpLayout layout;
  const std::size_t dark_count = black_pixels(layout).size();
  NOXWM light = request();
  light.item.wDensity = 20;
  ASSERT_EQ(run(light), 1);
  const std::size_t light_count = black_pixels(layout).size();
  EXPECT_LT(light_count * 2, dark_count);
  EXPECT_GT(light_count, 0u);
}

TEST(TextBmpScreen, ThresholdsByDensity) {
  for (auto [density, threshold] :
       {std::pair{20, 30}, {39, 30}, {40, 54}, {59, 54}, {60, 84}, {80, 114}, {99, 114}, {100, 150}})
    EXPECT_EQ(SM_WatermarkThreshold(density), threshold) << density;
}

TEST(TextBmpScreen, BlackBytesBecomeThePatternAndWhiteBytesStay) {
  // A 16 x 16 table: row r, entry i = 10 * (i % 8) + r, so the threshold 35 sets the bits of the
  // entries 0..3 (values up to 30 + r <= 35 for r <= 5).
  std::vector<BYTE> table(16 * 16);
  for (int r = 0; r < 16; ++r)
    for (int i = 0; i < 16; ++i)
      table[static_cast<std::size_t>(r * 16 + i)] = static_cast<BYTE>(10 * (i % 8) + r);
  std::vector<BYTE> rows = {0x00, 0xFF, 0x0F, 0x00};
  SM_ScreenWatermarkRows(rows.data(), 4, 1, table.data(), 16, 16, 35);
  // Pattern byte: bits 0..3 set (the first entries land in the least significant bits) = 0x0F.
  EXPECT_EQ(rows[0], static_cast<BYTE>(~0x0F));
  EXPECT_EQ(rows[1], 0xFF);
  EXPECT_EQ(rows[2], static_cast<BYTE>(~((~0x0F & 0xFF) & 0x0F)));
  EXPECT_EQ(rows[3], static_cast<BYTE>(~0x0F));
}

}  // namespace
