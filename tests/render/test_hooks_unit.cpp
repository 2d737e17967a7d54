// The drawing hooks called directly on an enabled context (the test program is its own engine):
// plane choice and colour test with twin colour, brush realisation and the pattern fill, the clip
// rectangle cache, the source clamp, and band continuity of halftoned copies.
#include <array>
#include <cstring>
#include <vector>

#include "nx/alloc.h"
#include "nx/pat.h"
#include "spine_test_util.h"

using namespace spinetest;

namespace {

// Packs red into the low byte, green into the next and blue into the third, so rgb(255, 0, 0) is
// 0x0000FF and rgb(0, 0, 255) is 0xFF0000.
constexpr ULONG rgb(int r, int g, int b) {
  return static_cast<ULONG>(r) | (static_cast<ULONG>(g) << 8) | (static_cast<ULONG>(b) << 16);
}

// Reads a 1-bpp row where bit 7 of each byte is the leftmost pixel and a clear bit is black. For x
// = 10 it tests byte 1 with mask 0x20. Nothing is bounds-checked, so callers keep x and y inside
// the bitmap.
bool black_at(const SURFOBJ* pso, LONG x, LONG y) {
  const BYTE* row = static_cast<const BYTE*>(pso->pvScan0) + static_cast<std::ptrdiff_t>(y) * pso->lDelta;
  return (row[x / 8] & (0x80 >> (x % 8))) == 0;
}

// Counts black pixels in the half-open rectangle [left, right) by [top, bottom), so an empty or
// inverted rectangle gives 0.
long black_count(const SURFOBJ* pso, const RECTL& r) {
  long n = 0;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) n += black_at(pso, x, y) ? 1 : 0;
  return n;
}

// Sets every byte covering the cx pixels of each row: 0x00 turns the plane all black and 0xFF all
// white. The width rounds up, so cx = 100 writes 13 bytes, and row padding beyond that is left
// alone.
void fill_plane(const SURFOBJ* pso, BYTE value) {
  for (LONG y = 0; y < pso->sizlBitmap.cy; ++y)
    std::memset(static_cast<BYTE*>(pso->pvScan0) + static_cast<std::ptrdiff_t>(y) * pso->lDelta, value,
                static_cast<std::size_t>((pso->sizlBitmap.cx + 7) / 8));
}

// Builds a closed four-corner outline of r in fixed-point device coordinates; the caller owns the
// path and frees it with EngDeletePath.
PATHOBJ* rect_path(const RECTL& r) {
  PATHOBJ* p = nx::gdi::create_path();
  nx::gdi::path_move_to(p, {nx::gdi::to_fix(r.left), nx::gdi::to_fix(r.top)});
  nx::gdi::path_line_to(p, {nx::gdi::to_fix(r.right), nx::gdi::to_fix(r.top)});
  nx::gdi::path_line_to(p, {nx::gdi::to_fix(r.right), nx::gdi::to_fix(r.bottom)});
  nx::gdi::path_line_to(p, {nx::gdi::to_fix(r.left), nx::gdi::to_fix(r.bottom)});
  nx::gdi::path_close(p);
  return p;
}

// Default settings with only twin colour switched on or off. The difference of 30 is the boundary
// the colour test probes: rgb(30, 0, 0) is classed as other and rgb(31, 0, 0) as red.
ENVIRONMENT twin_settings(bool twin) {
  ENVIRONMENT env = default_settings();
  env.pdm.TwinColorEnable = twin ? 1 : 0;
  env.pdm.TwinColorDiff = 30;
  env.pdm.QualityMode = 0;
  return env;
}

// A 1-bpp bitmap of the engine, with its own memory.
struct Bitmap1 {
  // hbm owns the engine bitmap, and pso is the surface locked on it for the object's whole life,
  // so tests can write through pvScan0.
  HBITMAP hbm = nullptr;
  SURFOBJ* pso = nullptr;
  // Passing null bits lets the engine allocate the top-down 1-bpp memory; neither call's result is
  // checked here.
  Bitmap1(LONG cx, LONG cy) {
    hbm = EngCreateBitmap(SIZEL{cx, cy}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
    pso = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  }
  // Unlocks before deleting, the reverse of construction.
  ~Bitmap1() {
    EngUnlockSurface(pso);
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
  }
};

// All setup, such as the installed printer root, comes from SpineTest.
class HooksUnit : public SpineTest {};

}  // namespace

// Probes both sides of each boundary: 31 red is red but 30 is other, and only exact white is
// white, so rgb(254, 255, 255) is other. Black and a null brush are also other.
TEST_F(HooksUnit, ColourTestSeparatesRedAndWhite) {
  install_printer({});
  Context ctx(twin_settings(true));
  ASSERT_NE(ctx.pso(), nullptr);
  struct Case {
    ULONG colour;
    int expected;
  };
  const Case cases[] = {
      {rgb(255, 0, 0), BRUSH_COLOR_RED},       {rgb(200, 180, 0), BRUSH_COLOR_OTHER},
      {rgb(255, 255, 255), BRUSH_COLOR_WHITE}, {rgb(0, 0, 0), BRUSH_COLOR_OTHER},
      {rgb(30, 0, 0), BRUSH_COLOR_OTHER},      {rgb(31, 0, 0), BRUSH_COLOR_RED},
      {rgb(254, 255, 255), BRUSH_COLOR_OTHER},
  };
  for (const Case& c : cases) {
    BRUSHOBJ* pbo = nx::gdi::create_solid_brush(ctx.hdev(), c.colour);
    EXPECT_EQ(CheckBrushColor(pbo, ctx.pdev()), c.expected) << std::hex << c.colour;
    nx::gdi::delete_brush(pbo);
  }
  EXPECT_EQ(CheckBrushColor(nullptr, ctx.pdev()), BRUSH_COLOR_OTHER);
}

// Red, near-red and white fills with twin colour on and off: which plane is drawn on. White is
// drawn on both planes (it must clear black already on the main plane).
TEST_F(HooksUnit, FillsLandOnThePlaneOfTheirColour) {
  // Each case builds a fresh Context so its twin setting takes effect at enable time.
  install_printer({});
  struct Case {
    bool twin;
    ULONG colour;
    bool main_black, twin_black;  // after the fill, on planes that start white
    bool main_cleared;            // a white fill clears black on the main plane
  };
  const Case cases[] = {
      {true, rgb(255, 0, 0), false, true, false},     {true, rgb(200, 180, 0), true, false, false},
      {true, rgb(255, 255, 255), false, false, true}, {false, rgb(255, 0, 0), true, false, false},
      {false, rgb(200, 180, 0), true, false, false},  {false, rgb(255, 255, 255), false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "twin " << c.twin << " colour " << std::hex << c.colour);
    Context ctx(twin_settings(c.twin));
    ASSERT_NE(ctx.pso(), nullptr);
    PDEV* d = ctx.pdev();
    ASSERT_EQ(d->TwinColorEnable, c.twin ? 1 : 0);
    // The second plane exists exactly when twin colour is enabled.
    ASSERT_EQ(d->pTwinSurf != nullptr, c.twin);
    const RECTL r{64, 64, 192, 192};
    BRUSHOBJ* pbo = nx::gdi::create_solid_brush(ctx.hdev(), c.colour);
    PATHOBJ* path = rect_path(r);
    CLIPOBJ* clip = nx::gdi::create_trivial_clip({0, 0, d->psurf->sizlBitmap.cx, d->psurf->sizlBitmap.cy});
    POINTL org{0, 0};
    // White can only show by clearing, so both planes are blackened first.
    if (c.colour == rgb(255, 255, 255)) {
      fill_plane(d->psurf, 0x00);
      if (d->pTwinSurf) fill_plane(d->pTwinSurf, 0x00);
    }
    EXPECT_TRUE(DrvFillPath(ctx.pso(), path, clip, pbo, &org, 0x0D0D, FP_ALTERNATEMODE));
    // inner is r shrunk by 8 on every side, so pixels along the path's edge cannot decide the
    // count.
    const RECTL inner{72, 72, 184, 184};
    // With twin off, red is a plain colour drawn black on the main plane; with twin on it moves to
    // the twin plane and leaves the main plane white.
    if (c.main_cleared) {
      EXPECT_EQ(black_count(d->psurf, inner), 0);
      if (d->pTwinSurf) {
        EXPECT_EQ(black_count(d->pTwinSurf, inner), 0);
      }
    } else {
      EXPECT_EQ(black_count(d->psurf, inner) > 0, c.main_black);
      if (d->pTwinSurf) {
        EXPECT_EQ(black_count(d->pTwinSurf, inner) > 0, c.twin_black);
      }
    }
    EngDeletePath(path);
    EngDeleteClip(clip);
    nx::gdi::delete_brush(pbo);
  }
}

TEST_F(HooksUnit, WhiteTextClearsBothPlanesAndRedPaintGoesToTheSecondColour) {
  install_printer({});
  Context ctx(twin_settings(true));
  ASSERT_NE(ctx.pso(), nullptr);
  PDEV* d = ctx.pdev();
  ASSERT_NE(d->pTwinSurf, nullptr);
  // Both planes start black so the glyphs of the white text show as cleared pixels.
  fill_plane(d->psurf, 0x00);
  fill_plane(d->pTwinSurf, 0x00);
  FONTOBJ* font = nx::gdi::create_font("Liberation Sans", 120);
  ASSERT_NE(font, nullptr);
  STROBJ* str = nx::gdi::create_string(font, u"HHHH", POINTL{100, 300});
  BRUSHOBJ* white = nx::gdi::create_solid_brush(ctx.hdev(), rgb(255, 255, 255));
  CLIPOBJ* clip = nx::gdi::create_trivial_clip({0, 0, d->psurf->sizlBitmap.cx, d->psurf->sizlBitmap.cy});
  POINTL org{0, 0};
  EXPECT_TRUE(DrvTextOut(ctx.pso(), str, font, clip, nullptr, nullptr, white, nullptr, &org, 0x0D0D));
  // The string's background box bounds all glyphs, so every cleared pixel falls inside it.
  const RECTL box = str->rclBkGround;
  const long area = (box.right - box.left) * (box.bottom - box.top);
  ASSERT_GT(area, 0);
  // Cleared pixels are the box area less the black still left in it, for instance 10000 - 9200 =
  // 800.
  const long mainCleared = area - black_count(d->psurf, box);
  const long twinCleared = area - black_count(d->pTwinSurf, box);
  // More than 5 % of the box must be cleared on the main plane.
  EXPECT_GT(mainCleared, area / 20) << "white text is drawn on the main plane too";
  // Equal counts on both planes mean the same glyphs were cleared on each.
  EXPECT_EQ(mainCleared, twinCleared) << "the same glyphs on both planes";

  // Paint follows the colour test (our choice): red paint lands on the second-colour plane.
  fill_plane(d->psurf, 0xFF);
  // Both planes go back to white so black left by the red paint can be seen.
  fill_plane(d->pTwinSurf, 0xFF);
  BRUSHOBJ* red = nx::gdi::create_solid_brush(ctx.hdev(), rgb(255, 0, 0));
  // The 64 x 64 region is both the clip and the painted area of DrvPaint.
  CLIPOBJ* rect = nx::gdi::create_clip(nx::gdi::Region(RECTL{0, 0, 64, 64}));
  EXPECT_TRUE(DrvPaint(ctx.pso(), rect, red, &org, 0x0D0D));
  EXPECT_EQ(black_count(d->psurf, {0, 0, 64, 64}), 0);
  EXPECT_GT(black_count(d->pTwinSurf, {0, 0, 64, 64}), 0);

  EngDeleteClip(rect);
  EngDeleteClip(clip);
  nx::gdi::delete_brush(red);
  nx::gdi::delete_brush(white);
  nx::gdi::delete_string(str);
  nx::gdi::delete_font(font);
}

// The built-in hatches: 8 x 8 cells up to 300 dpi, 16 x 16 cells above, both as 32 x 32 brushes.
TEST_F(HooksUnit, HatchesAreRealisedInTheCellOfTheResolution) {
  install_printer({});
  Context ctx(default_settings());
  ASSERT_NE(ctx.pso(), nullptr);
  // One byte per cell row, indexed [hatch][y % 8], with a clear bit meaning black as elsewhere in
  // this file.
  static constexpr BYTE kCells8[6][8] = {
      {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF}, {0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7},
      {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE}, {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},
      {0xF7, 0xF7, 0xF7, 0xF7, 0x00, 0xF7, 0xF7, 0xF7}, {0x7E, 0xBD, 0xDB, 0xE7, 0xE7, 0xDB, 0xBD, 0x7E},
  };
  // 16 x 16: lines one pixel wide in row 8, column 8 and along the corner diagonals.
  const auto black16 = [](ULONG hatch, LONG x, LONG y) {
    switch (hatch) {
      case 0:
        return y == 8;
      case 1:
        return x == 8;
      case 2:
        return x == y;
      case 3:
        return x == 15 - y;
      case 4:
        return x == 8 || y == 8;
      default:
        return x == y || x == 15 - y;
    }
  };
  // resolutionID is changed on the live PDEV between brush creations, and each brush is realised
  // for the value current when it is made.
  for (DWORD dpi : {300u, 600u}) {
    ctx.pdev()->resolutionID = dpi;
    for (ULONG hatch = 0; hatch < 6; ++hatch) {
      SCOPED_TRACE(testing::Message() << dpi << " dpi, hatch " << hatch);
      BRUSHOBJ* pbo = nx::gdi::create_hatch_brush(ctx.hdev(), hatch, rgb(0, 0, 0), rgb(255, 255, 255), false);
      const auto* rb = static_cast<const RealizedBrush*>(BRUSHOBJ_pvGetRbrush(pbo));
      ASSERT_NE(rb, nullptr);
      EXPECT_EQ(rb->type, 2u);
      EXPECT_EQ(rb->iHatch, hatch);
      // Both cell sizes fill a 32 x 32 brush: the 8 x 8 cell repeats four times each way, the 16 x
      // 16 cell twice.
      ASSERT_EQ(rb->cx, 32);
      ASSERT_EQ(rb->cy, 32);
      int wrong = 0;
      for (LONG y = 0; y < 32; ++y)
        for (LONG x = 0; x < 32; ++x) {
          // Rows of the realised bits are cjRow bytes apart, which may exceed cx / 8.
          const bool black = (rb->bits()[y * rb->cjRow + x / 8] & (0x80 >> (x % 8))) == 0;
          const bool expected =
              dpi <= 300 ? (kCells8[hatch][y % 8] & (0x80 >> (x % 8))) == 0 : black16(hatch, x % 16, y % 16);
          wrong += black != expected ? 1 : 0;
        }
      EXPECT_EQ(wrong, 0);
      nx::gdi::delete_brush(pbo);
    }
  }
}

TEST_F(HooksUnit, PatternsAreClassifiedAndColoured) {
  const BYTE diag[8] = {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};
  const BYTE zig[8] = {0xEE, 0xDD, 0xBB, 0x77, 0x77, 0xBB, 0xDD, 0xEE};
  const BYTE lattice[8] = {0x77, 0xAA, 0xDD, 0xAA, 0x77, 0xAA, 0xDD, 0xAA};
  const BYTE dots[8] = {0x7F, 0xFF, 0xF7, 0xFF, 0x7F, 0xFF, 0xF7, 0xFF};
  const BYTE other[8] = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
  // Only the class numbers returned are checked; other alternates solid black and white rows and
  // gets class 7, which the realised brush reports below.
  EXPECT_EQ(Pat_ClassifyPattern(diag), 0u);
  EXPECT_EQ(Pat_ClassifyPattern(zig), 1u);
  EXPECT_EQ(Pat_ClassifyPattern(lattice), 2u);
  EXPECT_EQ(Pat_ClassifyPattern(dots), 256u);
  EXPECT_EQ(Pat_ClassifyPattern(other), 7u);

  install_printer({});
  Context ctx(default_settings());
  ASSERT_NE(ctx.pso(), nullptr);
  Bitmap1 cell(8, 8);
  // One byte per row fills the 8-pixel width of the cell, stepping by the surface stride.
  for (int y = 0; y < 8; ++y) static_cast<BYTE*>(cell.pso->pvScan0)[y * cell.pso->lDelta] = other[y];
  struct Case {
    DWORD dpi;
    bool coloured;
    LONG side;
  };
  // The brush stays 32 pixels wide except for a coloured pattern at 1200 dpi, which grows to 96.
  for (const Case& c :
       {Case{600, false, 32}, Case{600, true, 32}, Case{1200, false, 32}, Case{1200, true, 96}}) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi, coloured " << c.coloured);
    ctx.pdev()->resolutionID = c.dpi;
    // Palette index 0 colours the clear bits of the cell, the black rows of other, so they become
    // black or red; index 1 is white.
    ULONG colours[2] = {c.coloured ? rgb(255, 0, 0) : rgb(0, 0, 0), rgb(255, 255, 255)};
    HPALETTE pal = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
    BRUSHOBJ* pbo = nx::gdi::create_pattern_brush(ctx.hdev(), cell.pso, pal);
    const auto* rb = static_cast<const RealizedBrush*>(BRUSHOBJ_pvGetRbrush(pbo));
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->cx, c.side);
    EXPECT_EQ(rb->patternClass, 7u);
    // The realised brush keeps the eight source rows unchanged.
    EXPECT_EQ(std::memcmp(rb->source, other, 8), 0);
    // Rows of the pattern that are black lines: all black in black, partly (halftoned red) in red.
    long black = 0;
    // Each pattern row becomes 2 device rows at 600 dpi and 4 at 1200. At 600, y = 0 and 1 show
    // row 0 (black), y = 2 and 3 row 1 (white), so rows whose (y % 32) / scale is odd are skipped.
    const LONG scale = c.dpi == 600 ? 2 : 4;
    for (LONG y = 0; y < rb->cy; ++y) {
      if (((y % 32) / scale) % 2 != 0) continue;  // white rows of the pattern
      for (LONG x = 0; x < rb->cx; ++x) black += (rb->bits()[y * rb->cjRow + x / 8] & (0x80 >> (x % 8))) == 0;
    }
    // Half the rows are line rows, so a 32 x 32 brush has 512 line bits.
    const long lineBits = static_cast<long>(rb->cx) * rb->cy / 2;
    if (c.coloured) {
      EXPECT_GT(black, lineBits / 2) << "red (gray 76) is mostly black";
      EXPECT_LT(black, lineBits) << "but halftoned";
    } else {
      EXPECT_EQ(black, lineBits);
    }
    nx::gdi::delete_brush(pbo);
    EngDeletePalette(pal);
  }
}

// Every operation of the pattern table against the engine's own raster operations with the same
// pattern, on a rectangle whose edges fall inside words; any other operation draws nothing.
TEST_F(HooksUnit, PatternFillFollowsTheRopTable) {
  install_printer({});
  Context ctx(default_settings());
  ASSERT_NE(ctx.pso(), nullptr);
  // At 300 dpi the pattern is tiled unchanged, so it can be compared bit for bit with EngBitBlt.
  ctx.pdev()->resolutionID = 300;  // the 8 x 8 pattern tiled unchanged
  Bitmap1 cell(8, 8);
  const BYTE rows[8] = {0x3C, 0x81, 0x5A, 0xE7, 0x00, 0xFF, 0x96, 0x69};
  for (int y = 0; y < 8; ++y) static_cast<BYTE*>(cell.pso->pvScan0)[y * cell.pso->lDelta] = rows[y];
  BRUSHOBJ* pbo = nx::gdi::create_pattern_brush(ctx.hdev(), cell.pso, nullptr);
  const auto* rb = static_cast<const RealizedBrush*>(BRUSHOBJ_pvGetRbrush(pbo));
  ASSERT_NE(rb, nullptr);

  // Each of these raster operations must match the engine exactly; 0x6A6A below is outside the
  // list.
  const ROP4 table[] = {0xF0F0, 0x0F0F, 0xA0A0, 0x0A0A, 0x0505, 0x5050,
                        0x5A5A, 0xA5A5, 0xFAFA, 0xAFAF, 0x5F5F, 0xF5F5};
  // Left 5 and right 83 are not multiples of 8, so both edges need partial-byte masking.
  const RECTL r{5, 3, 83, 21};
  for (ROP4 rop : table) {
    SCOPED_TRACE(testing::Message() << std::hex << rop);
    // Fresh bitmaps for every operation keep earlier results from leaking into the next
    // comparison.
    Bitmap1 ours(96, 24), engine(96, 24);
    for (LONG y = 0; y < 24; ++y)
      for (LONG i = 0; i < 12; ++i) {
        // The same varied bytes in both destinations, so operations that read the destination see
        // both bit values.
        const BYTE v = static_cast<BYTE>((y * 37 + i * 11) ^ 0xA5);
        static_cast<BYTE*>(ours.pso->pvScan0)[y * ours.pso->lDelta + i] = v;
        static_cast<BYTE*>(engine.pso->pvScan0)[y * engine.pso->lDelta + i] = v;
      }
    EXPECT_TRUE(Pat_PatternFill(ctx.pdev(), ours.pso, nullptr, &r, rb, POINTL{0, 0}, rop));
    RECTL er = r;
    POINTL org{0, 0};
    ASSERT_TRUE(
        EngBitBlt(engine.pso, nullptr, nullptr, nullptr, nullptr, &er, nullptr, nullptr, pbo, &org, rop));
    int wrong = 0;
    for (LONG y = 0; y < 24; ++y)
      for (LONG x = 0; x < 96; ++x) wrong += black_at(ours.pso, x, y) != black_at(engine.pso, x, y) ? 1 : 0;
    EXPECT_EQ(wrong, 0);
  }
  Bitmap1 untouched(96, 24);
  // 0x5A has four set and four clear bits, so exactly half the plane is black: 1152 of 2304
  // pixels.
  fill_plane(untouched.pso, 0x5A);
  // An operation outside the table still returns true but must leave the plane as it was.
  EXPECT_TRUE(Pat_PatternFill(ctx.pdev(), untouched.pso, nullptr, &r, rb, POINTL{0, 0}, 0x6A6A));
  EXPECT_EQ(black_count(untouched.pso, {0, 0, 96, 24}), 96 * 24 / 2) << "0x6A6A draws nothing";
  nx::gdi::delete_brush(pbo);
}

TEST_F(HooksUnit, ComplexClipRectanglesAreCachedByTheClipNumber) {
  install_printer({});
  Context ctx(default_settings());
  ASSERT_NE(ctx.pso(), nullptr);
  // Two disjoint rectangles make the clip complex, the only kind that is enumerated into a list.
  const RECTL parts[] = {{0, 0, 40, 10}, {50, 20, 90, 30}};
  CLIPOBJ* pco = nx::gdi::create_clip(nx::gdi::Region::from_rects(parts));
  ASSERT_EQ(pco->iDComplexity, DC_COMPLEX);
  ULONG n1 = 0, n2 = 0;
  const RECTL* l1 = Pat_EnumClipLines(ctx.pdev(), pco, &n1);
  const RECTL* l2 = Pat_EnumClipLines(ctx.pdev(), pco, &n2);
  ASSERT_EQ(n1, 2u);
  // A second call with an unchanged clip returns the same pointer, not a new list.
  EXPECT_EQ(l1, l2) << "the same clip number reuses the list";
  // The rectangles keep their order; the second one starts at 50.
  EXPECT_EQ(l1[1].left, 50);
  // Setting a new region changes what the clip describes, so the next call must enumerate again.
  ASSERT_TRUE(nx::gdi::clip_set_region(
      pco, nx::gdi::Region(RECTL{0, 0, 8, 8}).united(nx::gdi::Region(RECTL{16, 16, 24, 24}))));
  const RECTL* l3 = Pat_EnumClipLines(ctx.pdev(), pco, &n1);
  ASSERT_EQ(n1, 2u);
  EXPECT_EQ(l3[1].left, 16) << "a changed clip is enumerated again";

  // Memory short: nothing is filled and the fill still reports success.
  ctx.pdev()->resolutionID = 600;
  // Made after resolutionID is set to 600, so it is realised in its 16 x 16 cell.
  BRUSHOBJ* pbo =
      nx::gdi::create_hatch_brush(ctx.hdev(), HS_FDIAGONAL, rgb(0, 0, 0), rgb(255, 255, 255), false);
  const auto* rb = static_cast<const RealizedBrush*>(BRUSHOBJ_pvGetRbrush(pbo));
  ASSERT_NE(rb, nullptr);
  // Dropping the cached list makes the next fill allocate a new one, which is what the failure
  // scope hits.
  Pat_FreeClipLines(ctx.pdev());
  Bitmap1 plane(96, 32);
  fill_plane(plane.pso, 0xFF);
  const RECTL all{0, 0, 96, 32};
  {
    // Allocations inside this scope fail.
    nx::AllocFailureScope fail(0, true);
    // The failed fill still reports success but draws nothing.
    EXPECT_TRUE(Pat_PatternFill(ctx.pdev(), plane.pso, pco, &all, rb, POINTL{0, 0}, 0xF0F0));
  }
  EXPECT_EQ(black_count(plane.pso, all), 0);
  EXPECT_TRUE(Pat_PatternFill(ctx.pdev(), plane.pso, pco, &all, rb, POINTL{0, 0}, 0xF0F0));
  // Only the clip's rectangles {0, 0, 8, 8} and {16, 16, 24, 24} may receive black; the band above
  // y = 16 to their right stays white.
  EXPECT_GT(black_count(plane.pso, {0, 0, 8, 8}), 0);
  EXPECT_EQ(black_count(plane.pso, {8, 0, 96, 16}), 0) << "only the clip's rectangles";
  nx::gdi::delete_brush(pbo);
  EngDeleteClip(pco);
}

// Each context keeps its own list: a fill in one context does not throw away another's, and the
// list goes with the context's surface (a leak check sees it freed by DrvDisableSurface).
TEST_F(HooksUnit, ClipRectanglesBelongToTheirContext) {
  install_printer({});
  Context a(default_settings());
  Context b(default_settings());
  ASSERT_NE(a.pso(), nullptr);
  ASSERT_NE(b.pso(), nullptr);
  const RECTL parts[] = {{0, 0, 40, 10}, {50, 20, 90, 30}};
  CLIPOBJ* pco = nx::gdi::create_clip(nx::gdi::Region::from_rects(parts));
  ULONG na = 0, nb = 0;
  // Two contexts enumerating the same clip must get separate lists.
  const RECTL* la = Pat_EnumClipLines(a.pdev(), pco, &na);
  const RECTL* lb = Pat_EnumClipLines(b.pdev(), pco, &nb);
  ASSERT_EQ(na, 2u);
  ASSERT_EQ(nb, 2u);
  EXPECT_NE(la, lb);
  // The PDEV holds its list in pClipRects, and Pat_EnumClipLines hands it out.
  EXPECT_EQ(a.pdev()->pClipRects, la);
  EXPECT_EQ(Pat_EnumClipLines(a.pdev(), pco, &na), la) << "still a's list after b's fill";
  // Freeing b's list resets b's pointer and count and leaves a's list in place.
  Pat_FreeClipLines(b.pdev());
  EXPECT_EQ(b.pdev()->pClipRects, nullptr);
  EXPECT_EQ(b.pdev()->cClipRects, 0u);
  EXPECT_EQ(a.pdev()->pClipRects, la);
  EngDeleteClip(pco);
}

// Only the edge that reaches past the source bitmap is clamped.
TEST_F(HooksUnit, SourceClampMovesOnlyTheOffendingEdges) {
  // The source is 100 x 50. In the first case dest is 30 wide, so a source starting at x = 80
  // would end at 110; it is cut to 100 and dest loses the same 10 pixels, giving right = 30.
  Bitmap1 src(100, 50);
  struct Case {
    RECTL dest;
    POINTL at;
    RECTL dest_after, src_after;
    bool drawn;
  };
  // For the left-and-top case, at (-5, -2) moves dest left by 5 and top by 2, to 15 and 12, and
  // the source then runs from 0 to 25 by 0 to 18.
  const Case cases[] = {
      {{10, 10, 40, 30}, {80, 5}, {10, 10, 30, 30}, {80, 5, 100, 25}, true},      // right only
      {{10, 10, 40, 30}, {5, 40}, {10, 10, 40, 20}, {5, 40, 35, 50}, true},       // bottom only
      {{10, 10, 40, 30}, {-5, -2}, {15, 12, 40, 30}, {0, 0, 25, 18}, true},       // left and top
      {{10, 10, 40, 30}, {120, 0}, {10, 10, -10, 30}, {120, 0, 100, 20}, false},  // nothing left
  };
  for (const Case& c : cases) {
    RECTL d = c.dest, s{};
    POINTL at = c.at;
    EXPECT_EQ(nx::clamp_source(src.pso, &d, &at, &s), c.drawn);
    // When nothing is left to draw, the output rectangles are not checked.
    if (!c.drawn) continue;
    const RECTL wantDest = c.dest_after, wantSrc = c.src_after;  // copies: EXPECT_EQ binds references
    EXPECT_EQ(d.left, wantDest.left);
    EXPECT_EQ(d.top, wantDest.top);
    EXPECT_EQ(d.right, wantDest.right);
    EXPECT_EQ(d.bottom, wantDest.bottom);
    EXPECT_EQ(s.left, wantSrc.left);
    EXPECT_EQ(s.top, wantSrc.top);
    EXPECT_EQ(s.right, wantSrc.right);
    EXPECT_EQ(s.bottom, wantSrc.bottom);
  }
}

// The origin handed to the engine makes a band pixel read the pattern at its page position less
// the brush origin, whatever the band.
TEST_F(HooksUnit, BandBrushOriginContinuesAcrossBands) {
  // Only the fields set below matter; every other field of the value-initialised PDEV is zero,
  // including BandOrgX.
  PDEV d{};
  d.ClusterWidth = 16;
  d.ClusterHeight = 12;
  d.NoBanding = 0;
  // Band tops 1000, 1136 and 2273 leave remainders 4, 8 and 5 modulo 12, so the band top is not a
  // whole number of cells.
  for (LONG band : {0, 1000, 1136, 2273}) {
    d.BandOrgY = band;
    for (POINTL given : {POINTL{0, 0}, POINTL{3, 5}, POINTL{-7, 40}}) {
      POINTL out{};
      ASSERT_NE(nx::band_brush_origin(&d, &given, &out), nullptr);
      for (LONG y = 0; y < 30; ++y) {
        // Adding 12 before the second modulo maps negative remainders into 0..11, so -7 becomes 5.
        const LONG engine = ((y - out.y) % 12 + 12) % 12;
        // The page row is band + y; the pattern row it should read is that page row less the given
        // origin.
        const LONG page = ((band + y - given.y) % 12 + 12) % 12;
        ASSERT_EQ(engine, page) << band << " " << given.y << " " << y;
      }
      // With no horizontal band offset, only the x phase at one column is checked against the
      // given origin.
      const LONG ex = ((5 - out.x) % 16 + 16) % 16, px = ((5 - given.x) % 16 + 16) % 16;
      EXPECT_EQ(ex, px);
    }
  }
  d.NoBanding = 1;
  POINTL out{};
  // With banding off it returns null and leaves the origin unchanged.
  EXPECT_EQ(nx::band_brush_origin(&d, nullptr, &out), nullptr) << "unchanged without bands";
}

// A gray image copied across a band boundary (as the engine hands it over: translated into each
// band and clipped to it) gives the same dots as the image copied onto the page in one piece. The
// boundary is not a multiple of the screen's height.
TEST_F(HooksUnit, HalftonedCopyHasNoSeamAtBandBoundaries) {
  install_printer({});
  Context ctx(default_settings());
  ASSERT_NE(ctx.pso(), nullptr);
  PDEV* d = ctx.pdev();
  // A cluster height above 1 makes the half-cluster offset below non-zero.
  ASSERT_GT(d->ClusterHeight, 1u);
  // 20.5 cells plus one row: with a height of 12 this is 247, which leaves remainder 7 modulo 12.
  const LONG boundary =
      static_cast<LONG>(d->ClusterHeight) * 20 + static_cast<LONG>(d->ClusterHeight) / 2 + 1;
  // The image starts 30 rows above the boundary and ends 34 rows below it, so both bands draw part
  // of it.
  const LONG W = 128, H = 64, x0 = 64, y0 = boundary - 30;

  HBITMAP hsrc = EngCreateBitmap(SIZEL{W, H}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* src = EngLockSurface(reinterpret_cast<HSURF>(hsrc));
  // x runs over bytes, so x / 3 is the pixel; all three channels of a pixel get the same value, 80
  // plus its column modulo 64, a repeating gray ramp.
  for (LONG y = 0; y < H; ++y)
    for (LONG x = 0; x < W * 3; ++x)
      static_cast<BYTE*>(src->pvScan0)[y * src->lDelta + x] = static_cast<BYTE>(80 + (x / 3) % 64);

  SURFOBJ* plane = d->psurf;
  const LONG rowBytes = plane->lDelta;
  // Places the image in band coordinates, shifting it up by the band's top, and clips to the
  // band's first bandLines rows, as the engine does for each band.
  const auto draw = [&](LONG bandTop, LONG bandLines) {
    RECTL dest{x0, y0 - bandTop, x0 + W, y0 - bandTop + H};
    POINTL at{0, 0};
    CLIPOBJ* clip = nx::gdi::create_clip(nx::gdi::Region(RECTL{0, 0, plane->sizlBitmap.cx, bandLines}));
    EXPECT_TRUE(DrvCopyBits(ctx.pso(), src, clip, nullptr, &dest, &at));
    EngDeleteClip(clip);
  };
  // One piece.
  d->NoBanding = 1;
  d->BandOrgX = d->BandOrgY = 0;
  fill_plane(plane, 0xFF);
  draw(0, plane->sizlBitmap.cy);
  // Only the page rows down to the image's bottom are kept for comparison.
  std::vector<BYTE> whole(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(y0 + H));
  std::memcpy(whole.data(), plane->pvScan0, whole.size());
  EXPECT_GT(black_count(plane, {x0, y0, x0 + W, y0 + H}), W * H / 10);
  // Two bands meeting at `boundary`.
  d->NoBanding = 0;
  std::vector<BYTE> banded(whole.size());
  d->BandOrgY = 0;
  fill_plane(plane, 0xFF);
  // The first band covers page rows 0 up to the boundary.
  draw(0, boundary);
  std::memcpy(banded.data(), plane->pvScan0,
              static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(boundary));
  // The plane is reused for the second band: its row 0 now stands for page row boundary.
  d->BandOrgY = boundary;
  fill_plane(plane, 0xFF);
  draw(boundary, plane->sizlBitmap.cy);
  // Only the rows down to the image's bottom are appended after the first band's rows.
  std::memcpy(banded.data() + static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(boundary),
              plane->pvScan0,
              static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(y0 + H - boundary));
  // Banding state goes back to one piece so later drawing on this context is not shifted.
  d->BandOrgY = 0;
  d->NoBanding = 1;
  EXPECT_TRUE(whole == banded) << "the halftone dots continue across the band boundary";
  EngUnlockSurface(src);
  EngDeleteSurface(reinterpret_cast<HSURF>(hsrc));
}

// While drawing in bands a stroke without a brush origin is drawn (our choice), not dropped.
TEST_F(HooksUnit, StrokeWithoutBrushOriginIsDrawnInBands) {
  install_printer({});
  Context ctx(default_settings());
  ASSERT_NE(ctx.pso(), nullptr);
  PDEV* d = ctx.pdev();
  // Banding is switched on with the band at the page top, so page and plane coordinates agree.
  d->NoBanding = 0;
  d->BandOrgY = 0;
  BRUSHOBJ* pen = nx::gdi::create_solid_brush(ctx.hdev(), rgb(0, 0, 0));
  PATHOBJ* path = nx::gdi::create_path();
  nx::gdi::path_move_to(path, {nx::gdi::to_fix(10), nx::gdi::to_fix(10)});
  nx::gdi::path_line_to(path, {nx::gdi::to_fix(200), nx::gdi::to_fix(10)});
  LINEATTRS la{};
  la.elWidth.l = 1;
  CLIPOBJ* clip = nx::gdi::create_trivial_clip({0, 0, d->psurf->sizlBitmap.cx, d->psurf->sizlBitmap.cy});
  // The brush origin argument is null.
  EXPECT_TRUE(DrvStrokePath(ctx.pso(), path, clip, nullptr, pen, nullptr, &la, 0x0D0D));
  // More than 150 of the 190 pixels of the line's row must be black.
  EXPECT_GT(black_count(d->psurf, {10, 10, 200, 11}), 150);
  // Banding is switched off again before the context is torn down.
  d->NoBanding = 1;
  EngDeleteClip(clip);
  EngDeletePath(path);
  nx::gdi::delete_brush(pen);
}
