// Paths: fill rules on a five-pointed star, pixel-centre coverage, cosmetic line end points and
// styles, wide strokes.
#include <cmath>
#include <numbers>

#include "gdi_test_util.h"

using gditest::Bitmap;

namespace {

POINTFIX fx(double x, double y) {
  return POINTFIX{static_cast<FIX>(std::lround(x * 16)), static_cast<FIX>(std::lround(y * 16))};
}

// A pentagram drawn in one stroke: its centre pentagon is wound twice.
PATHOBJ* star(double cx, double cy, double r) {
  PATHOBJ* p = nx::gdi::create_path();
  for (int k = 0; k < 5; ++k) {
    const double a = -std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
    const POINTFIX pt = fx(cx + r * std::cos(a), cy + r * std::sin(a));
    k == 0 ? nx::gdi::path_move_to(p, pt) : nx::gdi::path_line_to(p, pt);
  }
  nx::gdi::path_close(p);
  return p;
}

TEST(GdiPath, StarCentreDependsOnFillMode) {
  BRUSHOBJ* black = nx::gdi::create_solid_brush(nullptr, RGB(0, 0, 0));
  PATHOBJ* p = star(40, 40, 30);
  Bitmap alt(80, 80, BMF_1BPP, true, 0xFF), wind(80, 80, BMF_1BPP, true, 0xFF);
  ASSERT_TRUE(EngFillPath(alt.so(), p, nullptr, black, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
  ASSERT_TRUE(EngFillPath(wind.so(), p, nullptr, black, nullptr, R2_COPYPEN, FP_WINDINGMODE));
  EXPECT_EQ(alt.get(40, 40), 1u);   // centre stays white
  EXPECT_EQ(wind.get(40, 40), 0u);  // centre filled
  // The points are filled in both.
  EXPECT_EQ(alt.get(40, 14), 0u);
  EXPECT_EQ(wind.get(40, 14), 0u);
  EXPECT_GT(wind.count(0), alt.count(0));
  EngDeletePath(p);
  nx::gdi::delete_brush(black);
}

// A rectangle path on whole coordinates fills exactly its pixels: left/top in, right/bottom out.
TEST(GdiPath, RectangleFillsPixelCentresInside) {
  BRUSHOBJ* black = nx::gdi::create_solid_brush(nullptr, RGB(0, 0, 0));
  PATHOBJ* p = nx::gdi::create_path();
  nx::gdi::path_move_to(p, fx(2, 3));
  nx::gdi::path_line_to(p, fx(12, 3));
  nx::gdi::path_line_to(p, fx(12, 9));
  nx::gdi::path_line_to(p, fx(2, 9));
  nx::gdi::path_close(p);
  Bitmap dst(16, 12, BMF_8BPP, true, 0xFF);
  ASSERT_TRUE(EngFillPath(dst.so(), p, nullptr, black, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
  EXPECT_TRUE(gditest::same_rect(dst.bounds_of(0), RECTL{2, 3, 12, 9}));
  EXPECT_EQ(dst.count(0), 60);
  RECTFX b;
  PATHOBJ_vGetBounds(p, &b);
  EXPECT_EQ(b.xLeft, 32);
  EXPECT_EQ(b.yBottom, 9 * 16);
  EngDeletePath(p);
  nx::gdi::delete_brush(black);
}

// Cosmetic lines leave out their last pixel.
TEST(GdiPath, CosmeticLineEndPoints) {
  struct Case {
    POINTL a, b;
    long pixels;
  } cases[] = {{{1, 1}, {9, 1}, 8},
               {{9, 5}, {1, 5}, 8},
               {{3, 0}, {3, 7}, 7},
               {{0, 0}, {6, 6}, 6},
               {{4, 4}, {4, 4}, 0}};
  BRUSHOBJ* black = nx::gdi::create_solid_brush(nullptr, RGB(0, 0, 0));
  for (const Case& c : cases) {
    Bitmap dst(12, 10, BMF_1BPP, true, 0xFF);
    ASSERT_TRUE(EngLineTo(dst.so(), nullptr, black, c.a.x, c.a.y, c.b.x, c.b.y, nullptr, R2_COPYPEN));
    EXPECT_EQ(dst.count(0), c.pixels);
    if (c.pixels > 0) {
      EXPECT_EQ(dst.get(c.a.x, c.a.y), 0u) << "first pixel drawn";
      EXPECT_EQ(dst.get(c.b.x, c.b.y), 1u) << "last pixel left out";
    }
  }
  // A closed cosmetic path draws every corner once: the outline of a 6 x 4 box has 20 pixels.
  PATHOBJ* p = nx::gdi::create_path();
  nx::gdi::path_move_to(p, fx(1, 1));
  nx::gdi::path_line_to(p, fx(7, 1));
  nx::gdi::path_line_to(p, fx(7, 5));
  nx::gdi::path_line_to(p, fx(1, 5));
  nx::gdi::path_close(p);
  Bitmap box(10, 8, BMF_1BPP, true, 0xFF);
  ASSERT_TRUE(EngStrokePath(box.so(), p, nullptr, nullptr, black, nullptr, nullptr, R2_COPYPEN));
  EXPECT_EQ(box.count(0), 20);
  EngDeletePath(p);
  nx::gdi::delete_brush(black);
}

TEST(GdiPath, StyledAndWideLines) {
  BRUSHOBJ* black = nx::gdi::create_solid_brush(nullptr, RGB(0, 0, 0));
  PATHOBJ* p = nx::gdi::create_path();
  nx::gdi::path_move_to(p, fx(0, 2));
  nx::gdi::path_line_to(p, fx(40, 2));
  // Cosmetic dashes of 3 on, 2 off (style units of one pixel without a device).
  FLOAT_LONG style[2];
  style[0].l = 3;
  style[1].l = 2;
  LINEATTRS la{};
  la.fl = LA_STYLED;
  la.elWidth.l = 1;
  la.cstyle = 2;
  la.pstyle = style;
  Bitmap dashed(44, 5, BMF_1BPP, true, 0xFF);
  ASSERT_TRUE(EngStrokePath(dashed.so(), p, nullptr, nullptr, black, nullptr, &la, R2_COPYPEN));
  EXPECT_EQ(dashed.count(0), 24);
  for (LONG x = 0; x < 10; ++x) EXPECT_EQ(dashed.get(x, 2), (x % 5) < 3 ? 0u : 1u) << x;
  // A geometric line 5 pixels wide with butt caps covers rows 0..4 (centre row 2) and x 0..39.
  LINEATTRS wide{};
  wide.fl = LA_GEOMETRIC;
  wide.iJoin = JOIN_MITER;
  wide.iEndCap = ENDCAP_BUTT;
  wide.elWidth.e = 5.0f;
  wide.eMiterLimit = 10.0f;
  Bitmap thick(44, 8, BMF_1BPP, true, 0xFF);
  nx::gdi::path_offset(p, 0, 1);
  ASSERT_TRUE(EngStrokePath(thick.so(), p, nullptr, nullptr, black, nullptr, &wide, R2_COPYPEN));
  EXPECT_TRUE(gditest::same_rect(thick.bounds_of(0), RECTL{0, 1, 40, 6}));
  EXPECT_EQ(thick.count(0), 200);
  // Square caps reach half the width further at both ends.
  wide.iEndCap = ENDCAP_SQUARE;
  nx::gdi::path_offset(p, 3, 0);
  Bitmap capped(50, 8, BMF_1BPP, true, 0xFF);
  ASSERT_TRUE(EngStrokePath(capped.so(), p, nullptr, nullptr, black, nullptr, &wide, R2_COPYPEN));
  EXPECT_TRUE(gditest::same_rect(capped.bounds_of(0), RECTL{1, 1, 46, 6}));
  EngDeletePath(p);
  nx::gdi::delete_brush(black);
}

TEST(GdiPath, BezierIsFlattenedWithinItsHull) {
  BRUSHOBJ* black = nx::gdi::create_solid_brush(nullptr, RGB(0, 0, 0));
  PATHOBJ* p = nx::gdi::create_path();
  nx::gdi::path_move_to(p, fx(2, 30));
  nx::gdi::path_bezier_to(p, fx(2, 2), fx(38, 2), fx(38, 30));
  nx::gdi::path_close(p);
  Bitmap dst(40, 32, BMF_1BPP, true, 0xFF);
  ASSERT_TRUE(EngFillPath(dst.so(), p, nullptr, black, nullptr, R2_COPYPEN, FP_WINDINGMODE));
  const RECTL b = dst.bounds_of(0);
  // The curve's apex touches y = 30 - 0.75 * 28 = 9 in a single point, so row 10 is the first
  // with an inside pixel centre; the shape stays within its hull.
  EXPECT_EQ(b.top, 10);
  EXPECT_GE(b.left, 2);
  EXPECT_LE(b.left, 3);
  EXPECT_GE(b.right, 37);
  EXPECT_LE(b.right, 38);
  EXPECT_EQ(b.bottom, 30);
  PATHDATA pd;
  PATHOBJ_vEnumStart(p);
  EXPECT_FALSE(PATHOBJ_bEnum(p, &pd));
  EXPECT_EQ(pd.count, 4u);
  EXPECT_TRUE(pd.flags & PD_BEZIERS);
  EngDeletePath(p);
  nx::gdi::delete_brush(black);
}

}  // namespace
