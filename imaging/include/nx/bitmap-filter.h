// The 3 x 3 convolution of 8-bit gray images and the edge filter built on it.
#pragma once

#include "nx/imaging-context.h"
#include "nx/wintypes.h"

// Filters the first `lines` of a buffer of `totalLines` lines (lineBytes bytes each, 8 bits per
// pixel) in place with the kernel k[0..8] (signed bytes, rows above, same, below; a byte written
// as 244 is -12). Result = sum / divisor limited to 0..255, divisor = the kernel's sum, or 1 when
// that is below 1. Pixels beyond the left and right edges repeat the edge pixel; the line above
// the first is the first; the line below line lines - 1 is line `lines` of the buffer when
// lines < totalLines, else the last line repeated. Returns the lines written, 0 on bad arguments
// or when the work lines cannot be allocated ("s_imgbuf alloc Fail!").
int iBitmap_ApplyFilter3x3(nx::ImagingContext* context, BYTE* buffer, int lineBytes, int totalLines,
                           int lines, int bits, const BYTE kernel[9], int kernelSize);

// Edge filter of the border processing: the kernel 2 1 2 / 1 -12 1 / 2 1 2 over the whole buffer,
// then line art with threshold 220; the 1-bit result ((lineWidth + 7) / 8 bytes a line) replaces
// the start of the buffer. FALSE when the filter failed (the buffer is then unchanged).
BOOL MISC_QualityFilter(BYTE* buffer, int lineWidth, int lines);
