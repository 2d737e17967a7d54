// Clip objects: complex regions honoured by drawing, restartable enumeration in batches, stable
// unique numbers, and the region arithmetic behind them.
#include "gdi_test_util.h"

using gditest::Bitmap;
using nx::gdi::Region;

namespace {

// An L: a tall bar on the left and a foot along the bottom.
Region l_shape() {
  const RECTL parts[] = {{2, 2, 6, 20}, {2, 16, 25, 20}};
  return Region::from_rects(parts);
}

TEST(GdiClip, FillHonoursAnLShapedRegion) {
  for (ULONG format : {BMF_1BPP, BMF_8BPP, BMF_24BPP}) {
    Bitmap dst(32, 24, format);
    const Region region = l_shape();
    CLIPOBJ* clip = nx::gdi::create_clip(region);
    ASSERT_EQ(clip->iDComplexity, DC_COMPLEX);
    BRUSHOBJ* white = nx::gdi::create_solid_brush(nullptr, RGB(255, 255, 255));
    RECTL rc{0, 0, 32, 24};
    ASSERT_TRUE(
        EngBitBlt(dst.so(), nullptr, nullptr, clip, nullptr, &rc, nullptr, nullptr, white, nullptr, 0xF0F0));
    for (LONG y = 0; y < 24; ++y)
      for (LONG x = 0; x < 32; ++x) ASSERT_EQ(dst.get(x, y) != 0, region.contains(x, y)) << x << "," << y;
    // A driver narrowing the bounds of the complex clip narrows the drawing too.
    Bitmap dst2(32, 24, format);
    clip->rclBounds = RECTL{0, 0, 4, 24};
    ASSERT_TRUE(
        EngBitBlt(dst2.so(), nullptr, nullptr, clip, nullptr, &rc, nullptr, nullptr, white, nullptr, 0xF0F0));
    EXPECT_EQ(dst2.count(0, RECTL{4, 0, 32, 24}), 28 * 24);
    EXPECT_GT(dst2.count(0, RECTL{0, 0, 4, 24}), 0);
    EngDeleteClip(clip);
    nx::gdi::delete_brush(white);
  }
}

TEST(GdiClip, EnumerationRestartsAndComesInBatches) {
  const RECTL parts[] = {{0, 0, 2, 1}, {4, 0, 6, 1}, {8, 0, 10, 1}, {0, 3, 10, 4}, {1, 6, 2, 7}};
  CLIPOBJ* clip = nx::gdi::create_clip(Region::from_rects(parts));
  struct {
    ULONG c;
    RECTL arcl[2];
  } batch;
  auto collect = [&] {
    std::vector<RECTL> got;
    bool more = true;
    while (more) {
      more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch));
      EXPECT_LE(batch.c, 2u);
      got.insert(got.end(), batch.arcl, batch.arcl + batch.c);
    }
    return got;
  };
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0), 5u);
  const std::vector<RECTL> first = collect();
  ASSERT_EQ(first.size(), 5u);
  // Enumerate part of it, then start over: the same list again.
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
  CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch));
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0), 5u);
  const std::vector<RECTL> second = collect();
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(gditest::same_rect(first[i], second[i]));
  EXPECT_TRUE(gditest::same_rect(second[0], RECTL{0, 0, 2, 1}));
  // Bottom-up order starts with the lowest band.
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_LEFTUP, 0);
  const std::vector<RECTL> up = collect();
  EXPECT_TRUE(gditest::same_rect(up.front(), RECTL{1, 6, 2, 7}));
  EXPECT_TRUE(gditest::same_rect(up.back(), RECTL{0, 0, 2, 1}));
  // More rectangles than the caller's limit.
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 3), 0xFFFFFFFFu);
  EngDeleteClip(clip);
}

TEST(GdiClip, UniqueNumberIsStableUntilTheRegionChanges) {
  CLIPOBJ* clip = nx::gdi::create_clip(l_shape());
  const ULONG u = clip->iUniq;
  EXPECT_NE(u, 0u);
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
  EXPECT_EQ(clip->iUniq, u);
  ASSERT_TRUE(nx::gdi::clip_set_region(clip, Region(RECTL{0, 0, 5, 5})));
  EXPECT_NE(clip->iUniq, u);
  EXPECT_EQ(clip->iDComplexity, DC_RECT);
  EngDeleteClip(clip);
  // A clip the driver fills in itself is never cacheable.
  CLIPOBJ* own = EngCreateClip();
  EXPECT_EQ(own->iUniq, 0u);
  own->iDComplexity = DC_RECT;
  own->rclBounds = RECTL{1, 1, 3, 2};
  Bitmap dst(8, 4, BMF_8BPP);
  BRUSHOBJ* white = nx::gdi::create_solid_brush(nullptr, RGB(255, 255, 255));
  ASSERT_TRUE(EngPaint(dst.so(), own, white, nullptr, R2_COPYPEN | (R2_COPYPEN << 8)));
  EXPECT_EQ(dst.count(255), 2);
  EXPECT_EQ(dst.get(1, 1), 255u);
  EXPECT_EQ(dst.get(2, 1), 255u);
  EngDeleteClip(own);
  nx::gdi::delete_brush(white);
}

TEST(GdiClip, RegionArithmetic) {
  const Region a(RECTL{0, 0, 10, 10}), b(RECTL{5, 5, 15, 15});
  EXPECT_EQ(a.united(b).rects().size(), 3u);  // three bands
  const Region i = a.intersected(b);
  ASSERT_EQ(i.rects().size(), 1u);
  EXPECT_TRUE(gditest::same_rect(i.rects()[0], RECTL{5, 5, 10, 10}));
  const Region d = a.subtracted(b);
  EXPECT_TRUE(d.contains(0, 0) && d.contains(9, 4) && d.contains(4, 9));
  EXPECT_FALSE(d.contains(5, 5));
  // Touching rectangles merge: two halves give one rectangle back.
  const RECTL halves[] = {{0, 0, 5, 4}, {5, 0, 10, 4}};
  const Region m = Region::from_rects(halves);
  ASSERT_EQ(m.rects().size(), 1u);
  EXPECT_TRUE(gditest::same_rect(m.bounds(), RECTL{0, 0, 10, 4}));
  Region o = a;
  o.offset(-3, 2);
  EXPECT_TRUE(gditest::same_rect(o.bounds(), RECTL{-3, 2, 7, 12}));
}

}  // namespace
