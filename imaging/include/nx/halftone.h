// Reducing gray to one bit: the halftone threshold tables, the Density gamma curve, threshold
// (line art) and ordered-dither (halftone) conversion in memory and for BMP files.
//
// Gray is one byte per pixel, 255 = white. A 1-bit result has the most significant bit leftmost
// and 1 = white; gray 0 always gives a clear bit and gray 255 a set bit.
#pragma once

#include "nx/imaging-context.h"
#include "nx/wintypes.h"

// Halftone types of the built-in tables (any other number selects HT_FINE_16X16).
namespace nx::halftone_type {
inline constexpr int fine_16x16 = 0;
inline constexpr int fine_128x128 = 1;
inline constexpr int lpi106_600_b = 2;
inline constexpr int lpi212_600_c = 3;
inline constexpr int lpi212_600_d = 4;
inline constexpr int lpi106_600_d = 5;
inline constexpr int lpi160_1200_d = 6;
inline constexpr int lpi106_1200_e = 7;
inline constexpr int lpi212_600_b = 8;
}  // namespace nx::halftone_type

// A copy of the built-in table of `type` (width = height = 16, 64 or 128) in a MemAlloc block that
// the caller frees with MemFree. FALSE (outputs zeroed) when memory is short.
BOOL MISC_GetHalftoneTable(int type, DWORD* width, DWORD* height, BYTE** table);

// The custom table named by the printer data "HNAME" (file), "HWIDTH" and "HHEIGHT": a MemAlloc
// block of width x height bytes, or nullptr with both sizes 0 when there is none, the file is
// shorter or cannot be read, or the sizes are out of range (up to 4096 x 4096).
BYTE* MISC_ReadHalftoneFile(HANDLE hPrinter, DWORD* width, DWORD* height);

// The 256-entry tone curve of Density 1..7 (gamma 0.4 ... 3.5); Density 3 is the identity.
// A Density outside 1..7 gives the identity too.
void MISC_CreateGammaTable(BYTE table[256], int density);

// Threshold conversion in place: each line of `width` gray bytes becomes outLineBytes bytes with
// the bit of pixel x set when its gray is above `threshold`; bits past outLineBytes x 8 are dropped,
// bytes past the pixels are zero. FALSE (nothing changed) when outLineBytes is 0 or above width.
BOOL iBitmap_GrayToLineart(nx::ImagingContext* context, BYTE* buffer, int outLineBytes, int width, int lines,
                           int threshold);

// Ordered-dither conversion in place with a threshold table: line n (counted from firstLine) uses
// table row (firstLine + n) mod tableHeight and pixel x column x mod tableWidth; the bit is set when
// gray >= threshold and gray is not 0, or gray is 255. Output lines are (width + 7) / 8 bytes,
// written over the start of the buffer. FALSE without a table or with bad sizes.
BOOL iBitmap_GrayToHalftone(nx::ImagingContext* context, BYTE* buffer, const BYTE* table, int tableWidth,
                            int tableHeight, int firstLine, int width, int lines);

// The BMP file forms. The source may have any bit count the readers accept (its palette turns it
// to gray); the target is a new 1-bit BMP with the source's size and resolution. Tables are
// 16..128 on each side. Results: 1, or -1 memory, -3 size, -4 open, -5 read/write, -7 arguments.
int iBitmap_BMPGrayToHalftone(nx::ImagingContext* context, const char* grayBmp, const char* monoBmp,
                              const BYTE* table, int tableWidth, int tableHeight);
int iBitmap_BMPGrayToLineart(nx::ImagingContext* context, const char* grayBmp, const char* monoBmp);
