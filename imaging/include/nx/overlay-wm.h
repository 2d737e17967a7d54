// Turning an image file into the page-sized 1-bit watermark ("overlay") a job stamps on its pages.
#pragma once

#include "nx/wintypes.h"

// Steps of the overlay pipeline (bit set = step wanted).
inline constexpr int OVERLAY_DENSITY = 0x1;
inline constexpr int OVERLAY_DENSITY_CURVE = 0x2;
inline constexpr int OVERLAY_TONER_SAVE = 0x4;
inline constexpr int OVERLAY_HALFTONE = 0x8;
inline constexpr int OVERLAY_LINEART = 0x10;

// Any image the imaging library reads → BMP → gray → density → scaled (scaleMethod 0: wResize 0
// actual size, 2 shrink to the page) or tiled (scaleMethod 1) to nWidth x nHeight → halftone or line
// art, written to `target`. Every step writes a fresh temporary file (common documents folder) and
// renames it over the current one; the temporary files are always removed. 1, or -7 arguments,
// -4 missing source, -1 memory or a failed step, -99 no temporary name.
int MISC_CreateOverlayWM(LPCWSTR source, LPCWSTR target, int nWidth, int nHeight, int nDstScale, int ratio,
                         int nPageDensity, const BYTE* table, int tableW, int tableH, int wDensity,
                         int wResize, int scaleMethod, int flags);
