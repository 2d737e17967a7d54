// Copies, stretches and the colour-computing blits, and the device surface.
#include "gdi_test_util.h"

using gditest::Bitmap;

namespace {

// A device surface marked as banding and associated with a device reports the band bitmap's bits,
// delta and type. The device's abort flag shows through EngCheckAbort.
TEST(GdiSurface, DeviceSurfaceReadsAsTheBandBitmap) {
  HDEV hdev = nx::gdi::create_device();
  // 512 pixels at 1 bpp is 64 bytes per row, and there are 4 rows.
  std::vector<BYTE> band(64 * 4, 0xFF);
  HBITMAP hbm = EngCreateBitmap(SIZEL{512, 4}, 64, BMF_1BPP, BMF_TOPDOWN | BMF_NOZEROINIT, band.data());
  ASSERT_NE(hbm, nullptr);
  ASSERT_TRUE(EngAssociateSurface(reinterpret_cast<HSURF>(hbm), hdev, 0));
  // The driver handle is opaque here and is checked to come back unchanged in dhsurf.
  HSURF dev = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(0x1234), SIZEL{512, 4}, BMF_1BPP);
  ASSERT_TRUE(EngMarkBandingSurface(dev));
  ASSERT_TRUE(EngAssociateSurface(dev, hdev, HOOK_BITBLT | HOOK_TEXTOUT));
  SURFOBJ* so = EngLockSurface(dev);
  EXPECT_EQ(so->iType, STYPE_BITMAP);
  EXPECT_EQ(so->pvScan0, band.data());
  EXPECT_EQ(so->lDelta, 64);
  EXPECT_EQ(so->dhsurf, reinterpret_cast<DHSURF>(0x1234));
  EXPECT_EQ(nx::gdi::surface_hooks(dev), HOOK_BITBLT | HOOK_TEXTOUT);
  EXPECT_TRUE(nx::gdi::surface_is_banding(dev));
  EXPECT_EQ(nx::gdi::device_surface(hdev), dev);
  EXPECT_FALSE(EngCheckAbort(so));
  nx::gdi::device_abort(hdev);
  EXPECT_TRUE(EngCheckAbort(so));
  EngUnlockSurface(so);
  // The surface is unlocked before the surfaces are deleted, and the device is freed last.
  EXPECT_TRUE(EngDeleteSurface(dev));
  EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(hbm)));
  nx::gdi::delete_device(hdev);
  // Bad arguments fail cleanly.
  EXPECT_EQ(EngCreateBitmap(SIZEL{8, 8}, 0, 99, 0, nullptr), nullptr);
  EXPECT_EQ(EngGetLastError(), ERROR_INVALID_PARAMETER);
  // A pitch of 4 bytes is smaller than the 100 bytes one 8-bpp row of 100 pixels needs, so
  // creation fails.
  EXPECT_EQ(EngCreateBitmap(SIZEL{100, 2}, 4, BMF_8BPP, 0, nullptr), nullptr);
}

// A 4-bpp indexed, bottom-up source copied through a translation onto 1, 8 and 24 bpp.
TEST(GdiBlit, CopyBitsConvertsThroughTheTranslation) {
  ULONG colours[4] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 0, 0), RGB(90, 90, 90)};
  HPALETTE pal = EngCreatePalette(PAL_INDEXED, 4, colours, 0, 0, 0);
  // The source is bottom-up. Row 0 holds indices 0, 1, 2, 3, 0, 1 and row 1 holds index 1
  // throughout.
  Bitmap src(6, 2, BMF_4BPP, false);
  for (LONG x = 0; x < 6; ++x) src.set(x, 0, x % 4), src.set(x, 1, 1);
  struct Case {
    ULONG format;
    ULONG want[4];
  } cases[] = {
      {BMF_1BPP, {0, 1, 0, 0}}, {BMF_8BPP, {0, 255, 76, 90}}, {BMF_24BPP, {0, 0xFFFFFF, 0xFF0000, 0x5A5A5A}}};
  for (const Case& c : cases) {
    XLATEOBJ* x = nx::gdi::create_xlate(pal, BMF_4BPP, nullptr, c.format);
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->flXlate & XO_TABLE);
    Bitmap dst(8, 3, c.format);
    // This is a 6 x 2 destination at (1, 1) with source origin (0, 0). Destination (1 + i, 1)
    // takes source (i, 0), destination row 2 takes the all-index-1 row, and column 0 is left at 0.
    RECTL rc{1, 1, 7, 3};
    POINTL sp{0, 0};
    ASSERT_TRUE(EngCopyBits(dst.so(), src.so(), nullptr, x, &rc, &sp));
    for (LONG i = 0; i < 6; ++i) EXPECT_EQ(dst.get(1 + i, 1), c.want[i % 4]) << c.format << " " << i;
    EXPECT_EQ(dst.get(1, 2), c.want[1]);
    EXPECT_EQ(dst.get(0, 1), 0u);
    ULONG got[4];
    EXPECT_EQ(XLATEOBJ_cGetPalette(x, XO_SRCPALETTE, 4, got), 4u);
    EXPECT_EQ(got[2], RGB(255, 0, 0));
    nx::gdi::delete_xlate(x);
  }
  EngDeletePalette(pal);
}

// Copies within one bitmap that overlap give the result of a copy through a temporary.
TEST(GdiBlit, OverlappingCopyOnOneSurface) {
  for (ULONG format : {BMF_1BPP, BMF_8BPP}) {
    Bitmap b(40, 6, format);
    for (LONG y = 0; y < 6; ++y)
      for (LONG x = 0; x < 40; ++x)
        b.set(x, y, format == BMF_1BPP ? ((x * 7 + y) % 3 == 0) : (x + 10 * y) & 0xFF);
    Bitmap ref(40, 6, format);
    // Both bitmaps have the same size and format, hence the same pitch, so copying the bytes gives
    // an untouched copy of the original pixels.
    ref.memory() = b.memory();
    // The destination sits 3 right and 1 down from the source within the same memory. Every
    // destination pixel must equal the original at (x - 3, y - 1), whatever order the engine
    // copies in.
    RECTL rc{3, 1, 35, 6};
    POINTL sp{0, 0};
    ASSERT_TRUE(EngCopyBits(b.so(), b.so(), nullptr, nullptr, &rc, &sp));
    for (LONG y = 1; y < 6; ++y)
      for (LONG x = 3; x < 35; ++x) ASSERT_EQ(b.get(x, y), ref.get(x - 3, y - 1)) << x << "," << y;
  }
}

// Doubling 2 x 2 to 4 x 4 with nearest sampling: destination x = 2 maps to source x = 2 * 2 / 4 =
// 1, which holds 20.
TEST(GdiBlit, StretchNearestAndMirror) {
  Bitmap src(2, 2, BMF_8BPP);
  src.set(0, 0, 10), src.set(1, 0, 20), src.set(0, 1, 30), src.set(1, 1, 40);
  Bitmap dst(4, 4, BMF_8BPP);
  RECTL dr{0, 0, 4, 4}, sr{0, 0, 2, 2};
  ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &dr, &sr,
                            nullptr, COLORONCOLOR));
  EXPECT_EQ(dst.get(1, 1), 10u);
  EXPECT_EQ(dst.get(2, 1), 20u);
  EXPECT_EQ(dst.get(3, 3), 40u);
  // A left edge greater than the right edge mirrors horizontally, so destination x = 0 takes
  // source x = 1.
  RECTL mirrored{4, 0, 0, 4};
  ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &mirrored, &sr,
                            nullptr, COLORONCOLOR));
  EXPECT_EQ(dst.get(0, 0), 20u);
  EXPECT_EQ(dst.get(3, 0), 10u);
  // A source rectangle reaching past the bitmap leaves those destination pixels alone.
  Bitmap dst2(4, 4, BMF_8BPP, true, 99);
  // A 4 x 4 source rectangle on a 2 x 2 bitmap gives a 1:1 scale. (1, 1) gets source 40, and (2,
  // 2) has no source pixel, so it keeps the fill of 99.
  RECTL big{0, 0, 4, 4}, past{0, 0, 4, 4};
  ASSERT_TRUE(EngStretchBlt(dst2.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &big, &past,
                            nullptr, COLORONCOLOR));
  EXPECT_EQ(dst2.get(1, 1), 40u);
  EXPECT_EQ(dst2.get(2, 2), 99u);
}

TEST(GdiBlit, AlphaGradientTransparentParallelogram) {
  // Constant alpha 128 of white over black gives mid gray.
  Bitmap white(4, 4, BMF_24BPP, true, 0xFF);
  Bitmap dst(4, 4, BMF_8BPP);
  RECTL r{0, 0, 4, 4};
  // A constant alpha of 128 of 255 over black gives about 255 * 128 / 255 = 128 on the 8-bpp
  // destination.
  BLENDOBJ half{{AC_SRC_OVER, 0, 128, 0}};
  ASSERT_TRUE(EngAlphaBlend(dst.so(), white.so(), nullptr, nullptr, &r, &r, &half));
  EXPECT_NEAR(static_cast<int>(dst.get(2, 2)), 128, 1);
  // Per-pixel alpha: a premultiplied 32-bpp pixel of alpha 0 leaves the destination.
  Bitmap argb(2, 1, BMF_32BPP);
  // Written little-endian, the bytes are B = 0xFF, G = 0, R = 0, alpha = 0xFF.
  argb.set(0, 0, 0xFF0000FF);  // opaque blue
  argb.set(1, 0, 0x00000000);  // transparent
  Bitmap colour(2, 1, BMF_24BPP, true, 0x80);
  RECTL r2{0, 0, 2, 1};
  BLENDOBJ per_pixel{{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}};
  ASSERT_TRUE(EngAlphaBlend(colour.so(), argb.so(), nullptr, nullptr, &r2, &r2, &per_pixel));
  EXPECT_EQ(colour.get(0, 0), 0x0000FFu);
  // A zero pixel with zero alpha adds nothing and keeps 0x80 in every byte.
  EXPECT_EQ(colour.get(1, 0), 0x808080u);

  // Horizontal gradient from black to white over 256 pixels: pixel x has gray x.
  Bitmap grad(256, 2, BMF_8BPP);
  // Vertices give x, y and 16-bit channels, so 0xFF00 is 255. Across 256 pixels, pixel 255 comes
  // to about 255 * 255 / 256 = 254.
  TRIVERTEX v[2] = {{0, 0, 0, 0, 0, 0}, {256, 2, 0xFF00, 0xFF00, 0xFF00, 0}};
  GRADIENT_RECT gr{0, 1};
  ASSERT_TRUE(
      EngGradientFill(grad.so(), nullptr, nullptr, v, 2, &gr, 1, nullptr, nullptr, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(grad.get(0, 0), 0u);
  EXPECT_NEAR(static_cast<int>(grad.get(128, 1)), 128, 1);
  EXPECT_NEAR(static_cast<int>(grad.get(255, 0)), 254, 1);
  // A triangle covers about half its bounding square.
  Bitmap tri(20, 20, BMF_8BPP);
  // Legs of 20 enclose an area of 200. The tolerance of 25 on 210 allows for how edge pixels are
  // counted, and the far corner (19, 19) lies outside.
  TRIVERTEX tv[3] = {{0, 0, 0xFF00, 0xFF00, 0xFF00, 0},
                     {20, 0, 0xFF00, 0xFF00, 0xFF00, 0},
                     {0, 20, 0xFF00, 0xFF00, 0xFF00, 0}};
  GRADIENT_TRIANGLE gt{0, 1, 2};
  ASSERT_TRUE(
      EngGradientFill(tri.so(), nullptr, nullptr, tv, 3, &gt, 1, nullptr, nullptr, GRADIENT_FILL_TRIANGLE));
  EXPECT_NEAR(tri.count(255), 210, 25);
  EXPECT_EQ(tri.get(19, 19), 0u);

  // Transparent blit: source value 7 stays out.
  Bitmap ts(4, 1, BMF_8BPP, true, 7);
  ts.set(1, 0, 200);
  Bitmap td(4, 1, BMF_8BPP, true, 50);
  RECTL r3{0, 0, 4, 1};
  // Source pixels equal to the transparent value 7 are skipped, so those destination pixels keep
  // 50.
  ASSERT_TRUE(EngTransparentBlt(td.so(), ts.so(), nullptr, nullptr, &r3, &r3, 7, 0));
  EXPECT_EQ(td.get(0, 0), 50u);
  EXPECT_EQ(td.get(1, 0), 200u);

  // A parallelogram that is an axis-aligned rectangle equals a stretch; a swapped one mirrors.
  Bitmap ps(2, 1, BMF_8BPP);
  ps.set(0, 0, 10), ps.set(1, 0, 20);
  Bitmap pd(4, 2, BMF_8BPP);
  // POINTFIX has 4 fraction bits, 16 per pixel. The points are the top-left, top-right and
  // bottom-left corners of a 4 x 2 rectangle, so columns 0-1 take 10 and columns 2-3 take 20.
  POINTFIX corners[3] = {{0, 0}, {4 * 16, 0}, {0, 2 * 16}};
  RECTL psr{0, 0, 2, 1};
  ASSERT_TRUE(EngPlgBlt(pd.so(), ps.so(), nullptr, nullptr, nullptr, nullptr, nullptr, corners, &psr, nullptr,
                        COLORONCOLOR));
  EXPECT_EQ(pd.get(0, 1), 10u);
  EXPECT_EQ(pd.get(3, 0), 20u);
  // Swapping the two top corners mirrors the stretch horizontally.
  POINTFIX flipped[3] = {{4 * 16, 0}, {0, 0}, {4 * 16, 2 * 16}};
  ASSERT_TRUE(EngPlgBlt(pd.so(), ps.so(), nullptr, nullptr, nullptr, nullptr, nullptr, flipped, &psr, nullptr,
                        COLORONCOLOR));
  EXPECT_EQ(pd.get(0, 1), 20u);
  EXPECT_EQ(pd.get(3, 0), 10u);
}

}  // namespace
