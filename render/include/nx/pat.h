// The driver's own part of the drawing hooks: the plane choice and colour test for twin colour,
// the band brush origin, the source clamp, the realised pattern brushes and the pattern fill of
// 1-bit band planes.
//
// Threads: the engine calls one context from one thread at a time; the scratch areas of brush
// realisation and pattern fills are module-wide and guarded by one mutex inside the module, so
// different contexts may draw from different threads. The clip rectangle list is the context's.
#pragma once

#include <cstdint>

#include "nx/gdi-types.h"
#include "nx/pdev.h"
#include "nx/wintypes.h"

// ---- colour test and plane choice ----
// 0 keep the plane, 1 red (second-colour plane), 2 white.
inline constexpr int BRUSH_COLOR_OTHER = 0;
inline constexpr int BRUSH_COLOR_RED = 1;
inline constexpr int BRUSH_COLOR_WHITE = 2;
int CheckBrushColor(BRUSHOBJ* pbo, const PDEV* lpDevice);

namespace nx {
// The band plane a drawing call goes to. `color_test` is CheckBrushColor's answer, or -1 for the
// calls that choose only between the main plane and the 24-bit drawing plane.
SURFOBJ* hook_plane(const PDEV* lpDevice, int color_test);
// The brush or halftone origin handed to the engine while the page is drawn in bands: the given
// page origin (or none) plus the band origin, reduced to the halftone cell so that cells continue
// across bands. Without banding the given origin is passed unchanged (nullptr stays nullptr).
POINTL* band_brush_origin(const PDEV* lpDevice, const POINTL* given, POINTL* out);
// Clamps the source rectangle (source point + the destination's size) to the source bitmap and
// moves the destination's edges by the same amounts. FALSE when nothing is left to draw.
bool clamp_source(const SURFOBJ* psoSrc, RECTL* prclDest, POINTL* pptlSrc, RECTL* prclSrc);
}  // namespace nx

// The four-byte raster operation of a mix (each mix byte 1..16 becomes the ternary operation of
// that binary operation); logged by the fill calls.
ROP4 Bitblt_MixToRop4(MIX mix);

// ---- realised pattern brushes ----
inline constexpr DWORD RBRUSH_TYPE_PATTERN = 2;
inline constexpr LONG RBRUSH_SIDE = 32;             // pixels of the usual realised pattern
inline constexpr LONG RBRUSH_SIDE_1200_COLOR = 96;  // coloured patterns at 1200 dpi
inline constexpr DWORD RBRUSH_CLASS_OTHER = 7;      // a pattern of no known class

// The realisation kept by the engine with the brush: this header followed by the bit pattern
// (cy rows of cx / 8 bytes, 1 = white).
struct RealizedBrush {
  DWORD type = RBRUSH_TYPE_PATTERN;  // always 2
  ULONG iHatch = 0;                  // hatch index 0..5, or the engine's index of a pattern brush
  SIZEL sizlPattern{};               // source pattern, pixels (8 x 8)
  ULONG iFormat = 0;                 // BMF_* of the source pattern
  USHORT fjBitmap = 0;               // BMF_TOPDOWN ... of the source pattern
  USHORT reserved = 0;               // 0
  LONG lineWidth = 0;                // bytes of one source pattern row
  DWORD patternClass = 0;            // 0..2, 255..258 or 7 (patterns above 300 dpi), 7 otherwise
  BYTE source[8] = {};               // the 8 x 8 source rows, first byte of each
  LONG cx = 0;                       // realised width, pixels (32 or 96)
  LONG cy = 0;                       // realised height, lines
  LONG cjRow = 0;                    // bytes per realised row (cx / 8)
  // BYTE bits[cy * cjRow] follow
  const BYTE* bits() const { return reinterpret_cast<const BYTE*>(this + 1); }
  BYTE* bits() { return reinterpret_cast<BYTE*>(this + 1); }
};

// The class of an 8 x 8 pattern (first byte of each row): 0..2, 255..258 or 7.
DWORD Pat_ClassifyPattern(const BYTE rows[8]);

// ---- pattern fill on 1-bit planes ----
// The result of a pattern operation on destination bits D and pattern bits P (32 at a time);
// false for operations outside the table (they draw nothing).
bool Pat_RopApply(ROP4 rop4, uint32_t D, uint32_t P, uint32_t* result);
// Fills prclTrg (limited by the clip) on the 1-bit plane with the realised brush, pattern origin
// pptlOrg (already reduced to the brush). Operations outside the table draw nothing; TRUE.
BOOL Pat_PatternFill(PDEV* lpDevice, SURFOBJ* plane, CLIPOBJ* pco, const RECTL* prclTrg,
                     const RealizedBrush* rb, POINTL ptlOrg, ROP4 rop4);
// The rectangles of a complex clip, kept in the context (pClipRects) and reused while the clip's
// unique number is the same and not 0. nullptr when memory is short ("Alloc memory fail in
// EnumClipLine"); *count gets the number.
const RECTL* Pat_EnumClipLines(PDEV* lpDevice, CLIPOBJ* pco, ULONG* count);
// Releases the context's list (its surface is going away, or the list's clip number was 0).
void Pat_FreeClipLines(PDEV* lpDevice);
// A colour source drawn with a general raster operation: the source is first halftoned into a
// temporary bitmap of the plane's format, then combined by the engine.
BOOL Pat_BitBltSrc24Bits(PDEV* lpDevice, SURFOBJ* plane, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                         XLATEOBJ* pxlo, RECTL* prclTrg, RECTL* prclSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                         POINTL* pptlBrush, ROP4 rop4);
// A temporary top-down bitmap of `size` in format iFormat (the plane's), associated with the device and
// locked; nullptr on failure (*phbm cleared).
SURFOBJ* Pat_CreateBitmapSURFOBJ(PDEV* lpDevice, SIZEL size, ULONG iFormat, HBITMAP* phbm);
