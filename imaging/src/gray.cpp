// Palette and true-colour pixels to 8-bit gray.
#include "nx/gray.h"

#include <algorithm>
#include <cstring>

#include "nx/alloc.h"
#include "nx/dbglog.h"

namespace {

// 5-bit channel to 8 bits, so that 31 is 255.
constexpr BYTE widen5(unsigned v) {
  return static_cast<BYTE>((v << 3) | (v >> 2));
}

void line_to_gray(const BYTE* s, BYTE* g, const BYTE* lut, int width, int bits) {
  switch (bits) {
    case 1: {
      int x = 0;
      for (; x + 8 <= width; x += 8) {
        const unsigned b = *s++;
        for (int k = 0; k < 8; ++k) g[x + k] = (b & (0x80u >> k)) ? 255 : 0;
      }
      if (x < width) {
        const unsigned b = *s;
        for (int k = 0; x < width; ++k, ++x) g[x] = (b & (0x80u >> k)) ? 255 : 0;
      }
      break;
    }
    case 4: {
      int x = 0;
      for (; x + 2 <= width; x += 2, ++s) {
        g[x] = lut[*s >> 4];
        g[x + 1] = lut[*s & 0x0F];
      }
      if (x < width) g[x] = lut[*s >> 4];
      break;
    }
    case 8:
      for (int x = 0; x < width; ++x) g[x] = lut[s[x]];
      break;
    case 16:
      // 5-5-5 with blue in the low bits, red in bits 10..14. Each channel is widened to 8 bits
      // and weighted like the 24-bit pixels, so that white stays 255 and red keeps red's weight.
      for (int x = 0; x < width; ++x, s += 2) {
        const unsigned w = static_cast<unsigned>(s[0]) | (static_cast<unsigned>(s[1]) << 8);
        g[x] = nx::gray_of(widen5((w >> 10) & 31), widen5((w >> 5) & 31), widen5(w & 31));
      }
      break;
    case 24:
      for (int x = 0; x < width; ++x, s += 3) g[x] = nx::gray_of(s[2], s[1], s[0]);
      break;
    case 32:
      for (int x = 0; x < width; ++x, s += 4) g[x] = nx::gray_of(s[2], s[1], s[0]);
      break;
    default:
      break;
  }
}

}  // namespace

BOOL iBitmap_ImageToGray(nx::ImagingContext* context, const BYTE* src, BYTE* gray,
                         const nx::BmpPaletteEntry* palette, int width, int lines, int srcStride,
                         int grayStride, int bitsPerPixel) {
  DbgScope scope("iBitmap_ImageToGray");
  const int bits = bitsPerPixel;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    Dbg_LogError("iBitmap_ImageToGray", "%d bits per pixel cannot be converted", bits);
    return FALSE;
  }
  if (!src || !gray || width < 1 || lines < 0 || grayStride < width ||
      static_cast<int64_t>(srcStride) * 8 < static_cast<int64_t>(width) * bits ||
      ((bits == 4 || bits == 8) && !palette)) {
    Dbg_LogError("iBitmap_ImageToGray", "bad arguments (width %d, lines %d, strides %d / %d)", width, lines,
                 srcStride, grayStride);
    return FALSE;
  }
  BYTE lut[256] = {};
  if (bits == 4 || bits == 8) {
    for (int i = 0; i < (1 << bits); ++i)
      lut[i] = nx::gray_of(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue);
  }
  // In place (the band buffer of 24-bit pages) works line by line when no gray line is longer than
  // its source line; depths that grow (1 and 4 bits) go through a copy of each source line.
  const BYTE* srcEnd = src + static_cast<size_t>(srcStride) * static_cast<size_t>(lines);
  const BYTE* grayEnd = gray + static_cast<size_t>(grayStride) * static_cast<size_t>(lines);
  const bool overlap = lines > 0 && gray < srcEnd && src < grayEnd;
  BYTE* copy = nullptr;
  void* owned = nullptr;
  if (overlap) {
    if (gray != src || grayStride > srcStride) {
      Dbg_LogError("iBitmap_ImageToGray",
                   "in place, gray lines must start with their source lines and be no longer");
      return FALSE;
    }
    if (bits < 8) {
      copy = context ? nx::imaging_work_block(context, 0, static_cast<SIZE_T>(srcStride))
                     : static_cast<BYTE*>(owned = MemAlloc(static_cast<SIZE_T>(srcStride)));
      if (!copy) {
        Dbg_LogError("iBitmap_ImageToGray", "alloc memory fail!");
        return FALSE;
      }
    }
  }
  for (int y = 0; y < lines; ++y) {
    const BYTE* s = src + static_cast<size_t>(y) * srcStride;
    if (copy) {
      std::memcpy(copy, s, static_cast<size_t>(srcStride));
      s = copy;
    }
    line_to_gray(s, gray + static_cast<size_t>(y) * grayStride, lut, width, bits);
  }
  MemFree(owned);
  return TRUE;
}
