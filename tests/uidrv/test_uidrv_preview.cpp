// The preview of the sheet: drawn off screen for 1, 2, 4, 9 and 16 pages per sheet in both
// orientations with borders and a text watermark, and compared with a reference made here from the
// cell rectangles: the sheet at its size among the printer's papers, the cells in their grid and
// order, solid or dotted frames, nothing between the cells, the watermark in every cell or only in
// the first page's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nx/misc-path.h"
#include "nx/wm-store.h"
#include "uidrv_pages_util.h"

namespace {

using namespace uidrvtest;

constexpr int kW = 160, kH = 200;

struct Pixel {
  BYTE b, g, r;
  bool operator==(const Pixel&) const = default;
};
constexpr Pixel kBlack{0, 0, 0}, kWhite{255, 255, 255}, kBackdrop{238, 231, 226};

// A 24-bpp picture the preview draws into.
class Canvas {
 public:
  Canvas() {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = kW;
    bmi.bmiHeader.biHeight = -kH;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  HDC dc() const { return dc_; }
  Pixel at(int x, int y) const {
    const BYTE* p = bits_ + y * stride() + x * 3;
    return {p[0], p[1], p[2]};
  }

 private:
  static int stride() { return (kW * 3 + 3) & ~3; }
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  BYTE* bits_ = nullptr;
};

// The reference geometry: the largest offered paper (Legal, 215.9 x 355.6 mm) fills the area 6
// pixels inside the control; A4 is drawn at its size beside it; cells in a grid with a margin and
// a gap that follow the sheet's width.
struct Reference {
  RECT page;
  std::vector<RECT> cells;
};
Reference reference(int nup, bool landscape, int order) {
  double pw = 21000, ph = 29700, lw = 21590, lh = 35560;
  if (landscape) {
    std::swap(pw, ph);
    std::swap(lw, lh);
  }
  const double s = std::min((kW - 12) / lw, (kH - 12) / lh);
  const int w = static_cast<int>(pw * s + 0.5), h = static_cast<int>(ph * s + 0.5);
  Reference r;
  r.page = RECT{6 + (kW - 12 - w) / 2, 6 + (kH - 12 - h) / 2, 0, 0};
  r.page.right = r.page.left + w;
  r.page.bottom = r.page.top + h;
  int cols = 1, rows = 1;
  if (nup == 2) (h >= w ? rows : cols) = 2;
  if (nup == 4) cols = rows = 2;
  if (nup == 9) cols = rows = 3;
  if (nup == 16) cols = rows = 4;
  const int margin = std::max(3, w / 16), gap = nup > 1 ? std::max(2, w / 40) : 0;
  const int cw = (w - 2 * margin - (cols - 1) * gap) / cols, ch = (h - 2 * margin - (rows - 1) * gap) / rows;
  for (int k = 0; k < nup; ++k) {
    // 1 right then down, 2 down then right, 3 left then down, 4 down then left
    int col = (order == 2 || order == 4) ? k / rows : k % cols;
    const int row = (order == 2 || order == 4) ? k % rows : k / cols;
    if (order >= 3) col = cols - 1 - col;
    const int x = r.page.left + margin + col * (cw + gap), y = r.page.top + margin + row * (ch + gap);
    r.cells.push_back(RECT{x, y, x + cw, y + ch});
  }
  return r;
}

bool inside_any(const std::vector<RECT>& cells, int x, int y) {
  for (const RECT& c : cells)
    if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) return true;
  return false;
}

int black_inside(const Canvas& cv, const RECT& c) {
  int n = 0;
  for (int y = c.top + 1; y < c.bottom - 1; ++y)
    for (int x = c.left + 1; x < c.right - 1; ++x) n += cv.at(x, y) == kBlack;
  return n;
}

class SheetPreview : public nxtest::RootTest {
 protected:
  void SetUp() override {
    write_settings(u"nx Laser", network_model());
    add_queue(u"Office", u"nx Laser");
    printer_ = std::make_unique<Printer>(u"Office");
    ui_ = PSUI_FillUiData(printer_->get(), nullptr);
    ASSERT_NE(ui_, nullptr);
    // A watermark store with one text item, named by the record.
    const std::filesystem::path ini = root() / "wm.ini";
    std::vector<WMITEM> list(WM_TEXT_ENTRIES, WM_DefaultItem(WM_KIND_TEXT));
    list[1] = WM_DefaultItem(WM_KIND_TEXT, u"Draft");
    ASSERT_TRUE(nx::copy_to_field(list[1].szString, u"DRAFT"));
    list[1].wResize = 144;
    list[1].wAngleDegree = 0;
    ASSERT_TRUE(WM_SaveWM(nx::to_utf16(ini.string()).c_str(), WM_KIND_TEXT, list));
    ASSERT_TRUE(nx::copy_to_field(ui_->wmIniFile, nx::to_utf16(ini.string())));
    ENVIRONMENT& e = ui_->env;
    e.dm.dmPaperSize = 9;
    e.pdm.ScaleOption = 0;
    e.pdm.WMBGEnable = 0;
    e.pdm.WMBGApply = 1;
    ASSERT_TRUE(nx::copy_to_field(e.pdm.wmName, u"Draft"));
    ASSERT_TRUE(nx::copy_to_field(e.pdm.wmString, u"DRAFT"));
  }
  void TearDown() override { PSUI_DestroyUiData(ui_); }
  std::unique_ptr<Printer> printer_;
  UIDATA* ui_ = nullptr;
};

struct Shape {
  int nup;
  bool landscape;
  int order;
  int border;  // 1 solid, 2 dotted
};

TEST_F(SheetPreview, CellsBordersAndWatermarkMatchTheReference) {
  std::vector<Shape> shapes;
  for (int nup : {1, 2, 4, 9, 16})
    for (bool landscape : {false, true}) shapes.push_back({nup, landscape, 1, 1});
  shapes.push_back({4, false, 2, 2});
  shapes.push_back({9, true, 3, 1});
  shapes.push_back({16, false, 4, 2});
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.nup << "-up " << (s.landscape ? "landscape" : "portrait")
                                    << " order " << s.order << " border " << s.border);
    ui_->env.pdm.NUP = static_cast<DWORD>(s.nup);
    ui_->env.dm.dmOrientation = s.landscape ? 2 : 1;
    ui_->env.pdm.NUPLayoutStyle = static_cast<DWORD>(s.order);
    ui_->env.pdm.NUPBorder = static_cast<DWORD>(s.border);
    const Reference ref = reference(s.nup, s.landscape, s.order);
    const NUP_GEOMETRY g = Util_NupGeometry(ui_, RECT{0, 0, kW, kH});
    ASSERT_EQ(g.cells.size(), ref.cells.size());
    EXPECT_EQ(std::memcmp(&g.page, &ref.page, sizeof(RECT)), 0);
    for (std::size_t k = 0; k < ref.cells.size(); ++k)
      EXPECT_EQ(std::memcmp(&g.cells[k], &ref.cells[k], sizeof(RECT)), 0) << "cell " << k;

    Canvas cv;
    Util_DrawNupParer(cv.dc(), RECT{0, 0, kW, kH}, ui_);
    int wrong = 0;
    // Above the sheet: the backdrop.
    for (int x = 1; x < kW - 1; ++x) wrong += !(cv.at(x, 3) == kBackdrop);
    // Each cell's frame: every pixel solid; dotted, dots of three pixels with gaps of three.
    for (const RECT& c : ref.cells) {
      auto edge = [&](int x0, int y0, int dx, int dy, int length) {
        int ink = 0;
        for (int i = 0; i < length; ++i) ink += cv.at(x0 + i * dx, y0 + i * dy) == kBlack;
        if (s.border == 1 ? ink != length : (ink < length / 3 || ink > (2 * length + 2) / 3 + 1)) ++wrong;
      };
      edge(c.left, c.top, 1, 0, c.right - c.left);
      edge(c.left, c.top, 0, 1, c.bottom - c.top);
      edge(c.left, c.bottom - 1, 1, 0, c.right - c.left);
      edge(c.right - 1, c.top, 0, 1, c.bottom - c.top);
    }
    // Between the cells and in the margins nothing is drawn.
    for (int y = ref.page.top + 1; y < ref.page.bottom - 1; ++y)
      for (int x = ref.page.left + 1; x < ref.page.right - 1; ++x)
        if (!inside_any(ref.cells, x, y)) wrong += !(cv.at(x, y) == kWhite);
    EXPECT_EQ(wrong, 0);
    // The watermark's black text in every cell.
    for (std::size_t k = 0; k < ref.cells.size(); ++k)
      EXPECT_GT(black_inside(cv, ref.cells[k]), 0) << "cell " << k;
  }
}

TEST_F(SheetPreview, AFirstPageWatermarkIsDrawnInTheFirstCellOnly) {
  ui_->env.pdm.NUP = 4;
  ui_->env.pdm.NUPBorder = 0;
  ui_->env.pdm.WMBGApply = 2;
  const Reference ref = reference(4, false, 1);
  Canvas cv;
  Util_DrawNupParer(cv.dc(), RECT{0, 0, kW, kH}, ui_);
  EXPECT_GT(black_inside(cv, ref.cells[0]), 0);
  for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(black_inside(cv, ref.cells[k]), 0) << "cell " << k;
  // No watermark named: no black at all.
  ui_->env.pdm.wmName[0] = 0;
  Canvas bare;
  Util_DrawNupParer(bare.dc(), RECT{0, 0, kW, kH}, ui_);
  for (const RECT& c : ref.cells) EXPECT_EQ(black_inside(bare, c), 0);
}

// Negative printing inverts the sheet; a user scale below 100 % shows the printed part on white.
TEST_F(SheetPreview, NegativeAndUserScale) {
  ui_->env.pdm.NUP = 1;
  ui_->env.pdm.NUPBorder = 0;
  ui_->env.pdm.wmName[0] = 0;
  const Reference ref = reference(1, false, 1);
  const int x = ref.page.right - 4, y = ref.page.bottom - 4;  // a corner of the sheet, outside the text
  Canvas plain;
  Util_DrawNupParer(plain.dc(), RECT{0, 0, kW, kH}, ui_);
  EXPECT_EQ(plain.at(x, y), kWhite);
  ui_->env.pdm.Negative = 1;
  Canvas negative;
  Util_DrawNupParer(negative.dc(), RECT{0, 0, kW, kH}, ui_);
  EXPECT_EQ(negative.at(x, y), kBlack);
  ui_->env.pdm.Negative = 0;
  ui_->env.pdm.ScaleOption = 2;
  ui_->env.pdm.ScaleRatio = 50;
  ui_->env.dm.dmScale = 100;
  Canvas half;
  Util_DrawNupParer(half.dc(), RECT{0, 0, kW, kH}, ui_);
  EXPECT_NE(half.at(x, y), kWhite) << "outside the printed half";
  EXPECT_EQ(half.at(ref.cells[0].left + 1, ref.cells[0].top + 1), kWhite);
}

}  // namespace
