// Conversion of palette and true-colour pixels to 8-bit gray (255 = white).
#pragma once

#include "nx/imaging-context.h"
#include "nx/wintypes.h"

namespace nx {

// One palette entry as stored in BMP files and device palettes: blue, green, red, reserved.
#pragma pack(push, 1)
struct BmpPaletteEntry {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
#pragma pack(pop)
static_assert(sizeof(BmpPaletteEntry) == 4);

// Gray of a colour: (red x 30 + green x 53 + blue x 17 + 1) / 100.
constexpr BYTE gray_of(int red, int green, int blue) {
  return static_cast<BYTE>((red * 30 + green * 53 + blue * 17 + 1) / 100);
}

}  // namespace nx

// Converts `lines` lines of `width` pixels at bitsPerPixel (1, 4, 8, 16, 24 or 32) to gray lines.
// 1 bit: set = 255, clear = 0 (no palette). 4 and 8 bits: the gray of the palette entry, which
// must have 2^bits entries. 16 bits (5-5-5, blue in the low bits): each channel widened to 8 bits,
// then the same gray formula. 24 and 32 bits: blue, green, red bytes. Other depths leave the output
// untouched (FALSE). The output may be the source itself when grayStride <= srcStride.
BOOL iBitmap_ImageToGray(nx::ImagingContext* context, const BYTE* src, BYTE* gray,
                         const nx::BmpPaletteEntry* palette, int width, int lines, int srcStride,
                         int grayStride, int bitsPerPixel);
