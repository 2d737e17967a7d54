// The fax cover page of a "CreateTextBMP" request of the fax driver class: the layout of each paper,
// the "From:" line, the message lines, and what is drawn when "DataForSM" asks for nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "nx/bmp-file.h"
#include "nx/fax-files.h"
#include "nx/misc-native.h"
#include "nx/misc-profile-struct.h"
#include "nx/profile.h"
#include "nx/sm-faxcover.h"
#include "nx/statusmon.h"
#include "nx/strings.h"
#include "nx/wm-store.h"
#include "nx_test_root.h"

namespace {

namespace fs = std::filesystem;

constexpr int kW = 1728, kH = 2208;  // the fax page

// The made bitmap, y from the top.
struct Page {
  int width = 0, height = 0;
  std::vector<std::vector<bool>> black;
  int count(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
        n += black[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
    return n;
  }
};

class FaxCover : public nxtest::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ini_ = nx::fax::file_path(0);
    ASSERT_FALSE(ini_.empty());
    ASSERT_TRUE(nx::fax::SetSMTextOutIni(ini_));
    ASSERT_EQ(nx::fax::write_sender(ini_, {u"Harlow Ltd", u"Sales", u"Ada Byron", u"0301234", u"0305678"}),
              nx::fax::FaxResult::ok);
  }
  void request_for(int paper, int cover) {
    ASSERT_TRUE(nx::fax::write_data_for_sm(ini_, {paper, 600, 600, 1, cover}));
  }
  // Runs the bitmap job of the fax class and reads the BMP back.
  Page draw() {
    const fs::path out = root() / "cover.bmp";
    fs::remove(out);
    NOXWM r{};
    r.item = WM_DefaultItem(WM_KIND_TEXT);
    r.item.wDensity = 100;
    r.nWidth = kW;
    r.nHeight = kH;
    r.nDstScale = 1;
    r.nPageDensity = 4;
    r.nMaxPageDensity = 7;
    r.nScale = 100;
    (void)nx::copy_to_field(r.wmFileName, nx::to_utf16(out.string()));
    r.HalftoneType = 3;
    r.DriverType = 513;
    const std::u16string param = nx::to_utf16((root() / "wm.ini").string());
    EXPECT_TRUE(MISC_WritePrivateProfileStruct(u"Job Information", u"Param", &r, sizeof r, param.c_str()));
    EXPECT_EQ(SM_CreateTextBMPUsingIni_New(param.c_str()), 1);
    std::ifstream f(out, std::ios::binary);
    std::vector<BYTE> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    nx::BmpLayout layout;
    Page page;
    if (nx::bmp_check_layout(data.data(), data.size(), data.size(), layout, "test") != 1) return page;
    page.width = layout.width;
    page.height = layout.height;
    page.black.assign(static_cast<std::size_t>(layout.height),
                      std::vector<bool>(static_cast<std::size_t>(layout.width)));
    for (int row = 0; row < layout.height; ++row) {
      const BYTE* line = data.data() + layout.dataOffset + static_cast<std::size_t>(row) * layout.stride;
      for (int x = 0; x < layout.width; ++x)
        page.black[static_cast<std::size_t>(layout.height - 1 - row)][static_cast<std::size_t>(x)] =
            !(line[x / 8] & (0x80 >> (x % 8)));
    }
    return page;
  }
  std::u16string ini_;
};

// Device position of a layout position: x * 204 / 600, y * 196 / 600.
constexpr int dx(int x) {
  return x * 204 / 600;
}
constexpr int dy(int y) {
  return y * 196 / 600;
}

TEST_F(FaxCover, EachPaperHasItsLayoutWithTheSenderAndTheMessage) {
  ASSERT_TRUE(nx::fax::write_cover_message(nx::fax::file_path(2), u"Please call back\r\nThanks"));
  struct Row {
    const char* name;
    int paper;
    int title_x, title_y;  // layout units
    int name_x, name_y;
    int rule_y, rule_x2;  // the first rule: device line 2 * y, ending at x2 (clipped to the page)
    int message_y0, message_step;
  };
  const Row rows[] = {
      {"A4", 9, 200, 200, 1000, 805, 120, 1650, 2560, 200},
      {"B4", 12, 200, 190, 1100, 800, 110, 1950, 2630, 275},
      {"A3", 8, 200, 205, 1200, 800, 115, 2370, 2560, 275},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    request_for(r.paper, 1);
    const Page p = draw();
    ASSERT_EQ(p.width, kW);
    ASSERT_EQ(p.height, kH);
    // The title "FAX" begins at its converted position ("FAX" on A4 lands at 68, 65).
    EXPECT_GT(p.count(dx(r.title_x), dy(r.title_y), dx(r.title_x) + 250, dy(r.title_y) + 170), 500);
    EXPECT_EQ(p.count(0, dy(r.title_y), dx(r.title_x) - 2, dy(r.title_y) + 150), 0) << "nothing left of it";
    // The first rule runs across at device line 2 * y.
    EXPECT_GT(p.count(100, 2 * r.rule_y - 3, 1600, 2 * r.rule_y + 4), 1500 * 2);
    EXPECT_EQ(p.count(0, 2 * r.rule_y - 12, kW, 2 * r.rule_y - 5), 0);
    if (r.rule_x2 < kW) {
      EXPECT_EQ(p.count(r.rule_x2 + 4, 2 * r.rule_y - 4, kW, 2 * r.rule_y + 5), 0);
    }
    // The sender's name right of its label, at the layout's place.
    EXPECT_GT(p.count(dx(r.name_x), dy(r.name_y), dx(r.name_x) + 400, dy(r.name_y) + 90), 300);
    EXPECT_EQ(p.count(dx(r.name_x) - 60, dy(r.name_y), dx(r.name_x) - 2, dy(r.name_y) + 55), 0)
        << "above its rule";
    // Two message lines at x 350: the second has no CR LF and still comes at the next place.
    for (int k = 0; k < 2; ++k) {
      const int y = dy(r.message_y0 + r.message_step * k);
      EXPECT_GT(p.count(dx(350), y, dx(350) + 400, y + 60), 150) << "message line " << k;
    }
    const int third = dy(r.message_y0 + r.message_step * 2);
    EXPECT_EQ(p.count(0, third, kW, kH), 0) << "no third line";
  }
}

TEST_F(FaxCover, FromLineLetterPaperAndAMissingMessageFile) {
  // The "From:" line: at (20, 20) converted, nothing else.
  request_for(9, 2);
  Page p = draw();
  ASSERT_EQ(p.height, kH);
  EXPECT_GT(p.count(dx(20), dy(20), dx(20) + 300, dy(20) + 50), 100);
  EXPECT_EQ(p.count(0, 100, kW, kH), 0);
  // Letter has no layout: a white page.
  request_for(1, 1);
  p = draw();
  EXPECT_EQ(p.count(0, 0, kW, kH), 0);
  // Any other mode draws nothing either.
  request_for(9, 0);
  EXPECT_EQ(draw().count(0, 0, kW, kH), 0);
  // Without "cover.ini" the page is drawn without message lines and the file is made (2 bytes).
  const fs::path cover = nx::misc::native_path(nx::fax::file_path(2));
  fs::remove(cover);
  request_for(9, 1);
  p = draw();
  EXPECT_GT(p.count(0, 0, kW, dy(2000)), 1000);
  EXPECT_EQ(p.count(0, dy(2500), kW, kH), 0);
  ASSERT_TRUE(fs::exists(cover));
  EXPECT_EQ(fs::file_size(cover), 2u);
}

}  // namespace
