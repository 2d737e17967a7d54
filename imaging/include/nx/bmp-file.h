// Windows BMP files as the imaging library reads and writes them.
//
// Written layout: a 14-byte file header ("BM", file size, two zero words, pixel data offset), a
// 40-byte information header (positive height: bottom line first, 1 plane, no compression), the
// palette (1 bit: black, white; 4 bits: 16 grays i x 16 and 255; 8 bits: 256 grays; 16 and 24
// bits: none), then the lines, each padded to a multiple of 4 bytes (the stride). Resolution is
// stored as dpi x 10000 / 254 pixels per metre and read back as x 254 / 10000.
//
// Reading accepts what other programs write as well: an information header of 40 bytes or more,
// 1, 4, 8, 16, 24 or 32 bits, no compression, a palette of up to 2^bits entries. Every size is
// checked against the file before anything is allocated or read.
//
// All routines process the pixel data in blocks of at most about 6.4 MB and return 1 or a negative
// code (nx::imgrc): -1 memory, -3 size or layout, -4 open, -5 read or write, -7 arguments. On a
// failure the files are closed and a partly written target is left for the caller to remove.
// Paths are native (UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>

#include "nx/gray.h"
#include "nx/imaging-context.h"
#include "nx/wintypes.h"

namespace nx {

#pragma pack(push, 1)
struct BmpFileHeader {
  WORD bfType;       // "BM"
  DWORD bfSize;      // bytes of the whole file
  WORD bfReserved1;  // 0
  WORD bfReserved2;  // 0
  DWORD bfOffBits;   // offset of the pixel data, bytes
};
struct BmpInfoHeader {
  DWORD biSize;          // 40 (readers accept more)
  LONG biWidth;          // pixels
  LONG biHeight;         // lines; positive = bottom line first
  WORD biPlanes;         // 1
  WORD biBitCount;       // 1, 4, 8, 16, 24 or 32
  DWORD biCompression;   // 0 = none
  DWORD biSizeImage;     // height x stride, bytes
  LONG biXPelsPerMeter;  // horizontal resolution
  LONG biYPelsPerMeter;  // vertical resolution
  DWORD biClrUsed;       // palette entries (0 = 2^bits for 8 bits or fewer)
  DWORD biClrImportant;  // as biClrUsed
};
#pragma pack(pop)
static_assert(sizeof(BmpFileHeader) == 14);
static_assert(offsetof(BmpFileHeader, bfSize) == 2 && offsetof(BmpFileHeader, bfReserved1) == 6 &&
              offsetof(BmpFileHeader, bfReserved2) == 8 && offsetof(BmpFileHeader, bfOffBits) == 10);
static_assert(sizeof(BmpInfoHeader) == 40);
static_assert(offsetof(BmpInfoHeader, biWidth) == 4 && offsetof(BmpInfoHeader, biHeight) == 8 &&
              offsetof(BmpInfoHeader, biPlanes) == 12 && offsetof(BmpInfoHeader, biBitCount) == 14 &&
              offsetof(BmpInfoHeader, biCompression) == 16 && offsetof(BmpInfoHeader, biSizeImage) == 20 &&
              offsetof(BmpInfoHeader, biXPelsPerMeter) == 24 &&
              offsetof(BmpInfoHeader, biYPelsPerMeter) == 28 && offsetof(BmpInfoHeader, biClrUsed) == 32 &&
              offsetof(BmpInfoHeader, biClrImportant) == 36);

inline constexpr size_t kBmpHeadersSize = 54;  // file header + information header
// Pixel data budget of one block of the file routines, bytes.
inline constexpr size_t kBmpBlockBudget = 6451200;

// BMP line bytes (a multiple of 4) of `width` pixels at `bits`; 0 for another bit count or a
// width below 1.
constexpr size_t bmp_stride(int bits, int64_t width) {
  if (width < 1) return 0;
  const uint64_t w = static_cast<uint64_t>(width);
  switch (bits) {
    case 1:
      return static_cast<size_t>(((w + 7) / 8 + 3) & ~uint64_t{3});
    case 4:
      return static_cast<size_t>(((w + 1) / 2 + 3) & ~uint64_t{3});
    case 8:
      return static_cast<size_t>((w + 3) & ~uint64_t{3});
    case 16:
      return static_cast<size_t>((2 * w + 3) & ~uint64_t{3});
    case 24:
      return static_cast<size_t>((3 * w + 3) & ~uint64_t{3});
    case 32:
      return static_cast<size_t>(4 * w);
    default:
      return 0;
  }
}
// Line bytes without padding; 0 for another bit count or a width below 1.
constexpr size_t bmp_packed_line_bytes(int bits, int64_t width) {
  if (width < 1) return 0;
  const uint64_t w = static_cast<uint64_t>(width);
  switch (bits) {
    case 1:
      return static_cast<size_t>((w + 7) / 8);
    case 4:
      return static_cast<size_t>((w + 1) / 2);
    case 8:
      return static_cast<size_t>(w);
    case 16:
      return static_cast<size_t>(2 * w);
    case 24:
      return static_cast<size_t>(3 * w);
    case 32:
      return static_cast<size_t>(4 * w);
    default:
      return 0;
  }
}
// Pixels per metre of a resolution in dpi (x 10000 / 254, rounded) and back (x 254 / 10000).
LONG bmp_dpi_to_ppm(int dpi);
int bmp_ppm_to_dpi(LONG ppm);

// What a reader learnt from a BMP file's headers, after every check.
struct BmpLayout {
  BmpFileHeader file{};
  BmpInfoHeader info{};
  int width = 0;                   // pixels
  int height = 0;                  // lines
  int bits = 0;                    // bits per pixel
  int dpi = 0;                     // from biXPelsPerMeter
  DWORD colours = 0;               // palette entries in the file
  uint64_t paletteOffset = 0;      // bytes from the start of the file
  uint64_t dataOffset = 0;         // bytes from the start of the file
  size_t stride = 0;               // BMP line bytes
  BmpPaletteEntry palette[256]{};  // the file's entries, zero past them
};

// Checks the headers at the start of a file of `fileSize` bytes; `head` holds the first
// `headBytes` bytes of it (at least the headers and the palette to be read in full). Returns 1 and
// fills `out`, or -3 (not a BMP we can read: signature, sizes, bit count, compression, palette)
// or -5 (the file is shorter than its headers say). Used by every reader; `function` names the
// caller in the log.
int bmp_check_layout(const BYTE* head, size_t headBytes, uint64_t fileSize, BmpLayout& out,
                     const char* function);

}  // namespace nx

// Creates a BMP of width x height at `bits` (1, 4, 8, 16 or 24) and `dpi`; its pixels are the
// given lines (file order, bottom line first, each stride bytes) or, with pixels = nullptr, all
// palette index 0 (black). -3 for a size or bit count it cannot create (32 bits included), -4 when
// the file cannot be created, -5 on a write failure.
int iBitmap_CreateBMP(nx::ImagingContext* context, const char* file, int bits, int dpi, int width, int height,
                      const BYTE* pixels = nullptr);

// A BMP of any readable kind to a new 8-bit gray BMP of the same size and resolution.
int iBitmap_ConvertToGray(nx::ImagingContext* context, const char* source, const char* target);

// Any image file (PNG, JPEG, BMP, GIF, PNM, TGA through stb_image; TIFF through libtiff) to a
// BMP that the readers accept: 8-bit gray for gray images, else 24 bits; transparent parts are laid
// on white. 1 on success, -7 for empty names, -1 for anything that failed (logged).
int iBitmap_ConvertToBmp(nx::ImagingContext* context, const char* source, const char* target);

// Copies a BMP; with `apply` the 8-bit bytes or the 24-bit blue, green and red bytes pass through
// the curve of wDensity 0..4 (gamma 0.25, 0.75, 1, 1.3, 4; above 4 as 4), which makes "Lightest"
// brighter and "Darkest" darker. nPageDensity and `reserved` are not used.
int iBitmap_BMPApplyDensity(nx::ImagingContext* context, const char* source, const char* target,
                            int nPageDensity, int reserved, int wDensity, BOOL apply);

// Tiles a BMP (8, 16 or 24 bits) over a new BMP of width x height, tiles aligned to the top-left
// of the image. -7 when width or height is below 1.
int iBitmap_BMPTiledImage(nx::ImagingContext* context, const char* source, const char* target, int width,
                          int height);
