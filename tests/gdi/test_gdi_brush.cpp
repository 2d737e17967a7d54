// Brushes: hatch cells and the brush origin, pattern brushes, the driver's realisation.
#include "gdi_test_util.h"

using gditest::Bitmap;

namespace {

// Horizontal hatch: row 4 of every 8 is the line (black), other rows background (white).
TEST(GdiBrush, HatchFollowsTheBrushOrigin) {
  BRUSHOBJ* hatch =
      nx::gdi::create_hatch_brush(nullptr, HS_HORIZONTAL, RGB(0, 0, 0), RGB(255, 255, 255), false);
  ASSERT_NE(hatch, nullptr);
  EXPECT_EQ(hatch->iSolidColor, 0xFFFFFFFFu);
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(hatch), RGB(0, 0, 0));
  for (LONG oy : {0, 3, -2}) {
    Bitmap dst(16, 24, BMF_1BPP, true, 0x55);
    RECTL rc{0, 0, 16, 24};
    POINTL org{5, oy};
    ASSERT_TRUE(
        EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &rc, nullptr, nullptr, hatch, &org, 0xF0F0));
    for (LONG y = 0; y < 24; ++y) {
      const bool line = ((y - oy) % 8 + 8) % 8 == 4;
      EXPECT_EQ(dst.count(0, RECTL{0, y, 16, y + 1}), line ? 16 : 0) << "origin " << oy << " row " << y;
    }
  }
  // The vertical hatch moves with the x origin.
  BRUSHOBJ* vert = nx::gdi::create_hatch_brush(nullptr, HS_VERTICAL, RGB(0, 0, 0), RGB(255, 255, 255), false);
  Bitmap dst(16, 2, BMF_8BPP);
  RECTL rc{0, 0, 16, 2};
  POINTL org{2, 0};
  ASSERT_TRUE(
      EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &rc, nullptr, nullptr, vert, &org, 0xF0F0));
  for (LONG x = 0; x < 16; ++x) EXPECT_EQ(dst.get(x, 0), (x - 2 + 8) % 8 == 4 ? 0u : 255u) << x;
  nx::gdi::delete_brush(hatch);
  nx::gdi::delete_brush(vert);
}

// A transparent hatch leaves its background alone; a paint mix's background code applies there.
TEST(GdiBrush, TransparentHatchBackground) {
  BRUSHOBJ* hatch = nx::gdi::create_hatch_brush(nullptr, HS_CROSS, RGB(0, 0, 0), RGB(255, 255, 255), true);
  Bitmap dst(8, 8, BMF_8BPP, true, 100);
  RECTL rc{0, 0, 8, 8};
  ASSERT_TRUE(
      EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &rc, nullptr, nullptr, hatch, nullptr, 0xF0F0));
  EXPECT_EQ(dst.count(0), 15);  // row 4 and column 4
  EXPECT_EQ(dst.count(100), 49);
  nx::gdi::delete_brush(hatch);
}

// Driver realisation: asked once, kept with the brush, freed with it.
namespace realize {
int calls = 0;
ULONG hatch_seen = 99;
LONG pattern_width = 0;
ULONG xlate_flags = 0;
BOOL realize_brush(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* pat, SURFOBJ* mask, XLATEOBJ* pxlo, ULONG iHatch) {
  ++calls;
  hatch_seen = iHatch;
  pattern_width = pat ? pat->sizlBitmap.cx : -1;
  xlate_flags = pxlo ? pxlo->flXlate : 0;
  if (mask != nullptr || pat == nullptr || pat->iBitmapFormat != BMF_1BPP) return FALSE;
  auto* mem = static_cast<BYTE*>(BRUSHOBJ_pvAllocRbrush(pbo, 16));
  if (mem == nullptr) return FALSE;
  mem[0] = 0x5A;
  return TRUE;
}
ULONG dither(DHPDEV, ULONG, ULONG, ULONG*) {
  return DCR_HALFTONE;
}
}  // namespace realize

TEST(GdiBrush, RealisationIsAskedOnce) {
  HDEV hdev = nx::gdi::create_device();
  DRVFN fns[] = {{INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(&realize::realize_brush)},
                 {INDEX_DrvDitherColor, reinterpret_cast<PFN>(&realize::dither)}};
  DRVENABLEDATA ded{DDI_DRIVER_VERSION_NT4, 2, fns};
  ASSERT_TRUE(nx::gdi::device_set_driver(hdev, ded));
  ULONG bw[2] = {RGB(0, 0, 0), RGB(255, 255, 255)};
  HPALETTE pal = EngCreatePalette(PAL_INDEXED, 2, bw, 0, 0, 0);
  GDIINFO gi{};
  DEVINFO di{};
  di.iDitherFormat = BMF_1BPP;
  di.hpalDefault = pal;
  ASSERT_TRUE(nx::gdi::device_set_pdev(hdev, nullptr, gi, di));
  Bitmap band(32, 8, BMF_1BPP);
  ASSERT_TRUE(EngAssociateSurface(band.hsurf(), hdev, 0));

  BRUSHOBJ* hatch = nx::gdi::create_hatch_brush(hdev, HS_FDIAGONAL, RGB(0, 0, 0), RGB(255, 255, 255), false);
  realize::calls = 0;
  void* r1 = BRUSHOBJ_pvGetRbrush(hatch);
  void* r2 = BRUSHOBJ_pvGetRbrush(hatch);
  EXPECT_EQ(realize::calls, 1);
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(hatch->pvRbrush, r1);
  EXPECT_EQ(static_cast<BYTE*>(r1)[0], 0x5A);
  EXPECT_EQ(realize::hatch_seen, HS_FDIAGONAL);
  EXPECT_EQ(realize::pattern_width, 8);
  EXPECT_TRUE(realize::xlate_flags & XO_TRIVIAL);  // black/white needs no colouring
  EXPECT_EQ(nx::gdi::brush_realize_calls(hatch), 1u);

  // A red hatch hands over a table whose source palette the driver can read.
  BRUSHOBJ* red = nx::gdi::create_hatch_brush(hdev, HS_CROSS, RGB(255, 0, 0), RGB(255, 255, 255), false);
  ASSERT_NE(BRUSHOBJ_pvGetRbrush(red), nullptr);
  EXPECT_TRUE(realize::xlate_flags & XO_TABLE);

  // A colour the device halftones is a non-solid brush; its cell goes to the driver as a pattern.
  BRUSHOBJ* gray = nx::gdi::create_solid_brush(hdev, RGB(128, 128, 128));
  EXPECT_EQ(gray->iSolidColor, 0xFFFFFFFFu);
  realize::calls = 0;
  BRUSHOBJ_pvGetRbrush(gray);
  BRUSHOBJ_pvGetRbrush(gray);
  EXPECT_EQ(realize::calls, 1);
  EXPECT_EQ(realize::hatch_seen, HS_DDI_MAX);

  // Black is solid on the device: index 0 of its palette, nothing to realise.
  BRUSHOBJ* black = nx::gdi::create_solid_brush(hdev, RGB(0, 0, 0));
  EXPECT_EQ(black->iSolidColor, 0u);
  realize::calls = 0;
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(black), nullptr);
  EXPECT_EQ(realize::calls, 0);

  for (BRUSHOBJ* b : {hatch, red, gray, black}) nx::gdi::delete_brush(b);
  EngDeletePalette(pal);
  nx::gdi::delete_device(hdev);
}

TEST(GdiBrush, PatternBrushTilesFromOrigin) {
  Bitmap pat(4, 2, BMF_24BPP);
  pat.set(0, 0, 0x0000FF);  // blue (0x00RRGGBB read of B, G, R bytes)
  Bitmap dst(9, 3, BMF_24BPP);
  BRUSHOBJ* brush = nx::gdi::create_pattern_brush(nullptr, pat.so(), nullptr);
  RECTL rc{0, 0, 9, 3};
  POINTL org{1, 1};
  ASSERT_TRUE(
      EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &rc, nullptr, nullptr, brush, &org, 0xF0F0));
  for (LONG y = 0; y < 3; ++y)
    for (LONG x = 0; x < 9; ++x)
      EXPECT_EQ(dst.get(x, y), ((x - 1) % 4 == 0 && (y - 1) % 2 == 0) ? 0x0000FFu : 0u) << x << "," << y;
  nx::gdi::delete_brush(brush);
}

}  // namespace
