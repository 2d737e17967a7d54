// Realisation of small pattern brushes for the driver's own pattern fill: the six built-in hatches
// in the cell size of the resolution, 8 x 8 one-bit patterns enlarged to the resolution (with
// built-in shapes for the known pattern classes at 1200 dpi), and two-colour patterns halftoned
// with the brush screens.
#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "nx/dbglog.h"
#include "nx/drv-entry.h"
#include "nx/enable.h"
#include "nx/gdi-hatch.h"
#include "nx/gdi-services.h"
#include "nx/pat.h"
#include "pat-private.h"

namespace {

// The 16 x 16 cells: lines one pixel wide in row 8, column 8 and along the corner diagonals.
constexpr std::array<std::array<WORD, 16>, HS_DDI_MAX> make_hatch16() {
  std::array<std::array<WORD, 16>, HS_DDI_MAX> h{};
  for (int y = 0; y < 16; ++y) {
    const WORD column8 = static_cast<WORD>(0xFFFF & ~(0x8000 >> 8));
    const WORD down = static_cast<WORD>(0xFFFF & ~(0x8000 >> y));
    const WORD up = static_cast<WORD>(0xFFFF & ~(0x8000 >> (15 - y)));
    h[0][y] = y == 8 ? 0x0000 : 0xFFFF;
    h[1][y] = column8;
    h[2][y] = down;
    h[3][y] = up;
    h[4][y] = y == 8 ? 0x0000 : column8;
    h[5][y] = static_cast<WORD>(down & up);
  }
  return h;
}
constexpr auto kHatch16 = make_hatch16();

struct ClassRows {
  DWORD patternClass;
  BYTE rows[8];
};
constexpr ClassRows kClasses[] = {
    {0, {0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB, 0xDD, 0xEE}},
    {0, {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE}},
    {1, {0xEE, 0xDD, 0xBB, 0x77, 0x77, 0xBB, 0xDD, 0xEE}},
    {1, {0xF7, 0xFB, 0xFD, 0xFE, 0x7F, 0xBF, 0xDF, 0xEF}},
    {2, {0x77, 0xAA, 0xDD, 0xAA, 0x77, 0xAA, 0xDD, 0xAA}},
    {2, {0x7E, 0xAD, 0xDA, 0xE7, 0xE7, 0xDA, 0xAD, 0x7E}},
    {255, {0x7F, 0xFF, 0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xFF}},
    {256, {0x7F, 0xFF, 0xF7, 0xFF, 0x7F, 0xFF, 0xF7, 0xFF}},
    {257, {0x77, 0xFF, 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF}},
    {258, {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}},
};

// A square bit image, one byte per pixel while it is being built (1 = white).
struct Pixels {
  LONG side = 0;
  std::vector<BYTE> px;
  explicit Pixels(LONG s) : side(s), px(static_cast<std::size_t>(s * s), 1) {}
  BYTE& at(LONG x, LONG y) { return px[static_cast<std::size_t>(y * side + x)]; }
  BYTE at(LONG x, LONG y) const { return px[static_cast<std::size_t>(y * side + x)]; }
};

// An 8 x 8 cell (first byte of each row) with every bit repeated `scale` times, tiled to 32 x 32.
Pixels from_cell8(const BYTE rows[8], LONG scale) {
  Pixels p(RBRUSH_SIDE);
  const LONG cell = 8 * scale;
  for (LONG y = 0; y < RBRUSH_SIDE; ++y)
    for (LONG x = 0; x < RBRUSH_SIDE; ++x) {
      const LONG cx = (x % cell) / scale, cy = (y % cell) / scale;
      p.at(x, y) = (rows[cy] & (0x80 >> cx)) ? 1 : 0;
    }
  return p;
}

bool palette_is_black_white(XLATEOBJ* pxlo, ULONG pal[2]) {
  if (pxlo == nullptr || (pxlo->flXlate & XO_TABLE) == 0) return true;
  if (XLATEOBJ_cGetPalette(pxlo, XO_SRCPALETTE, 2, pal) < 2) return true;  // nothing to colour with
  return (pal[0] & 0xFFFFFF) == 0x000000 && (pal[1] & 0xFFFFFF) == 0xFFFFFF;
}

int gray_of(ULONG rgb) {
  const int R = static_cast<int>(rgb & 0xFF), G = static_cast<int>((rgb >> 8) & 0xFF),
            B = static_cast<int>((rgb >> 16) & 0xFF);
  return (77 * R + 151 * G + 28 * B) / 256;
}

}  // namespace

DWORD Pat_ClassifyPattern(const BYTE rows[8]) {
  for (const ClassRows& c : kClasses)
    if (std::memcmp(c.rows, rows, 8) == 0) return c.patternClass;
  return RBRUSH_CLASS_OTHER;
}

BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch) {
  PDEV* lpDevice = nx::pdev_from_surface(psoTarget, "DrvRealizeBrush");
  if (lpDevice == nullptr || pbo == nullptr || psoPattern == nullptr || psoMask != nullptr) return FALSE;
  if (psoPattern->sizlBitmap.cx != 8 || psoPattern->iBitmapFormat != BMF_1BPP ||
      psoPattern->sizlBitmap.cy <= 0 || psoPattern->pvScan0 == nullptr)
    return FALSE;
  std::lock_guard lock(nx::pattern_lock());
  const DWORD r = lpDevice->resolutionID;
  const bool res1200 = r > 300 && r != 600;

  // The pattern's 8 rows (a shorter pattern repeats its rows); pvScan0 / lDelta give the top row
  // first for top-down and bottom-up bitmaps alike.
  BYTE rows[8];
  for (LONG y = 0; y < 8; ++y)
    rows[y] = static_cast<const BYTE*>(
        psoPattern->pvScan0)[static_cast<std::ptrdiff_t>(y % psoPattern->sizlBitmap.cy) * psoPattern->lDelta];

  DWORD patternClass = RBRUSH_CLASS_OTHER;
  Pixels pat(RBRUSH_SIDE);
  if (iHatch < HS_DDI_MAX) {
    if (r <= 300) {
      pat = from_cell8(kHatchCells[iHatch], 1);
    } else {
      for (LONG y = 0; y < RBRUSH_SIDE; ++y)
        for (LONG x = 0; x < RBRUSH_SIDE; ++x)
          pat.at(x, y) = (kHatch16[iHatch][y % 16] & (0x8000 >> (x % 16))) ? 1 : 0;
    }
  } else if (r <= 300) {
    pat = from_cell8(rows, 1);
  } else {
    patternClass = Pat_ClassifyPattern(rows);
    if (r == 600) {
      pat = from_cell8(rows, 2);
    } else if (patternClass <= 2) {
      for (LONG y = 0; y < RBRUSH_SIDE; ++y)
        for (LONG x = 0; x < RBRUSH_SIDE; ++x)
          pat.at(x, y) = nx::builtin_class_pattern(patternClass, x, y) ? 1 : 0;
    } else {
      pat = from_cell8(rows, 4);
    }
  }

  // Colouring: a two-colour pattern other than black on white is halftoned by the gray of each
  // pixel's own colour.
  Pixels out = pat;
  ULONG pal[2] = {0, 0xFFFFFF};
  if (!palette_is_black_white(pxlo, pal)) {
    int gray[2] = {gray_of(pal[0]), gray_of(pal[1])};
    if (res1200 && patternClass < 256) {
      out = Pixels(RBRUSH_SIDE_1200_COLOR);
      for (LONG y = 0; y < out.side; ++y)
        for (LONG x = 0; x < out.side; ++x) {
          const int idx = pat.at(x % RBRUSH_SIDE, y % RBRUSH_SIDE);
          out.at(x, y) = gray[idx] >= nx::brush_screen24(idx, x, y) ? 1 : 0;
        }
    } else {
      // Sparse dot patterns are darkened so that their few dots still read as the pattern.
      static constexpr int kTenths[4] = {4, 5, 6, 7};
      if (patternClass >= 255 && patternClass <= 258)
        for (int& g : gray)
          if (g != 255) g = g * kTenths[patternClass - 255] / 10;
      for (LONG y = 0; y < out.side; ++y)
        for (LONG x = 0; x < out.side; ++x) {
          const int idx = pat.at(x, y);
          out.at(x, y) = gray[idx] >= nx::brush_screen16(idx, x, y) ? 1 : 0;
        }
    }
  }

  const LONG cjRow = out.side / 8;
  const ULONG bytes = static_cast<ULONG>(sizeof(RealizedBrush) + static_cast<std::size_t>(cjRow * out.side));
  auto* rb = static_cast<RealizedBrush*>(BRUSHOBJ_pvAllocRbrush(pbo, bytes));
  if (rb == nullptr) {
    Dbg_LogError("DrvRealizeBrush", "BRUSHOBJ_pvAllocRbrush(%u) failed", static_cast<unsigned>(bytes));
    return FALSE;
  }
  new (rb) RealizedBrush{};
  rb->iHatch = iHatch;
  rb->sizlPattern = psoPattern->sizlBitmap;
  rb->iFormat = psoPattern->iBitmapFormat;
  rb->fjBitmap = psoPattern->fjBitmap;
  rb->lineWidth = psoPattern->lDelta < 0 ? -psoPattern->lDelta : psoPattern->lDelta;
  rb->patternClass = patternClass;
  std::memcpy(rb->source, rows, sizeof rows);
  rb->cx = out.side;
  rb->cy = out.side;
  rb->cjRow = cjRow;
  BYTE* bits = rb->bits();
  std::memset(bits, 0, static_cast<std::size_t>(cjRow * out.side));
  for (LONG y = 0; y < out.side; ++y)
    for (LONG x = 0; x < out.side; ++x)
      if (out.at(x, y)) bits[y * cjRow + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
  return TRUE;
}
