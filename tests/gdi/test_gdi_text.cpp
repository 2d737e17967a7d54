// Text through FreeType glyph bitmaps at 0, 45 and 90 degrees, with opaque and extra rectangles.
#include "gdi_test_util.h"

using gditest::Bitmap;

namespace {

struct Drawn {
  RECTL ink;
  RECTL background;
};

Drawn draw(double angle, BRUSHOBJ* fore) {
  FONTOBJ* font = nx::gdi::create_font("Liberation Sans", 40, angle);
  EXPECT_NE(font, nullptr);
  STROBJ* str = nx::gdi::create_string(font, u"HHHHH", POINTL{150, 150});
  EXPECT_NE(str, nullptr);
  EXPECT_EQ(str->cGlyphs, 5u);
  Bitmap dst(300, 300, BMF_1BPP, true, 0xFF);
  EXPECT_TRUE(EngTextOut(dst.so(), str, font, nullptr, nullptr, nullptr, fore, nullptr, nullptr, R2_COPYPEN));
  Drawn d{dst.bounds_of(0), str->rclBkGround};
  nx::gdi::delete_string(str);
  nx::gdi::delete_font(font);
  return d;
}

TEST(GdiText, GlyphsTurnWithTheFont) {
  BRUSHOBJ* black = nx::gdi::create_solid_brush(nullptr, RGB(0, 0, 0));
  const Drawn h = draw(0, black), d = draw(45, black), v = draw(90, black);
  auto w = [](const RECTL& r) { return r.right - r.left; };
  auto ht = [](const RECTL& r) { return r.bottom - r.top; };
  // Horizontal: a wide box on the baseline, to the right of the origin, above it.
  ASSERT_GT(w(h.ink), 0);
  EXPECT_GT(w(h.ink), 3 * ht(h.ink));
  EXPECT_GE(h.ink.left, 150);
  EXPECT_LE(h.ink.bottom, 151);
  // Vertical (turned counter-clockwise): a tall box going up from the origin, left of it.
  ASSERT_GT(w(v.ink), 0);
  EXPECT_GT(ht(v.ink), 3 * w(v.ink));
  EXPECT_LE(v.ink.bottom, 151);
  EXPECT_LE(v.ink.right, 151);
  EXPECT_NEAR(ht(v.ink), w(h.ink), 3);
  EXPECT_NEAR(w(v.ink), ht(h.ink), 3);
  // 45 degrees: a roughly square box up and to the right.
  ASSERT_GT(w(d.ink), 0);
  EXPECT_NEAR(static_cast<double>(w(d.ink)) / ht(d.ink), 1.0, 0.25);
  // The glyph tops lean left of the origin by at most the cap height times sin 45.
  EXPECT_GE(d.ink.left, 150 - 22);
  EXPECT_GT((d.ink.left + d.ink.right) / 2, 150);
  EXPECT_LT((d.ink.top + d.ink.bottom) / 2, 150);
  EXPECT_LE(d.ink.bottom, 151 + 22);
  // The string's background box holds its ink.
  for (const Drawn& x : {h, d, v}) {
    EXPECT_LE(x.background.left, x.ink.left);
    EXPECT_LE(x.background.top, x.ink.top);
    EXPECT_GE(x.background.right, x.ink.right);
    EXPECT_GE(x.background.bottom, x.ink.bottom);
  }
  nx::gdi::delete_brush(black);
}

TEST(GdiText, OpaqueAndExtraRectangles) {
  FONTOBJ* font = nx::gdi::create_font("Liberation Sans", 20);
  ASSERT_NE(font, nullptr);
  STROBJ* str = nx::gdi::create_string(font, u"Ab", POINTL{10, 30});
  BRUSHOBJ* black = nx::gdi::create_solid_brush(nullptr, RGB(0, 0, 0));
  BRUSHOBJ* gray = nx::gdi::create_solid_brush(nullptr, RGB(200, 200, 200));
  Bitmap dst(80, 50, BMF_8BPP, true, 0xFF);
  RECTL opaque = str->rclBkGround;
  RECTL extra[2] = {{10, 34, 40, 36}, {0, 0, 0, 0}};  // an underline, then the terminator
  ASSERT_TRUE(EngTextOut(dst.so(), str, font, nullptr, extra, &opaque, black, gray, nullptr, R2_COPYPEN));
  EXPECT_GT(dst.count(200, opaque), 0);  // background where no ink
  EXPECT_GT(dst.count(0, opaque), 0);    // ink
  EXPECT_EQ(dst.count(0, RECTL{10, 34, 40, 36}), 60);
  EXPECT_EQ(dst.count(255, RECTL{0, 0, 80, opaque.top}), 80 * opaque.top);
  // Clipped text draws nothing outside the clip.
  Bitmap clipped(80, 50, BMF_8BPP, true, 0xFF);
  CLIPOBJ* clip = nx::gdi::create_clip(nx::gdi::Region(RECTL{0, 0, 18, 50}));
  ASSERT_TRUE(
      EngTextOut(clipped.so(), str, font, clip, nullptr, nullptr, black, nullptr, nullptr, R2_COPYPEN));
  EXPECT_GT(clipped.count(0), 0);
  EXPECT_EQ(clipped.count(0, RECTL{18, 0, 80, 50}), 0);
  EngDeleteClip(clip);
  nx::gdi::delete_brush(black);
  nx::gdi::delete_brush(gray);
  nx::gdi::delete_string(str);
  nx::gdi::delete_font(font);
}

}  // namespace
