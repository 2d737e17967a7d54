// Whole-page transforms of 1-bit page bitmaps: 90-degree rotation, mirror, 180-degree turn, and
// the placement of a page on the paper.
//
// Bitmaps are rows top-down, `lineBytes` bytes per row, most significant bit = leftmost pixel.
// Only the `width` pixels of a row are moved; the padding bits after the last pixel of a row come
// out clear (0) in every result, whatever they held before.
#pragma once

#include "nx/wintypes.h"

namespace nx {

// The ways a rotation can run: the fastest this processor has (AVX-512, AVX2, SSE2 on x86-64,
// else 8 x 8 blocks), at most AVX2, at most SSE2, or 8 x 8 blocks only. All give the same bits;
// tests and benchmarks name one to check or measure it.
enum class RotateKernel { best, avx2, sse2, blocks };

// Rotates a width x height page by 90 degrees into `dst`, which must hold `width` rows of
// dstLineBytes >= (height + 7) / 8 bytes: clockwise (the left column becomes the top row) or
// counter-clockwise (the right column becomes the top row). A bit transpose of 8 x 8 pixel blocks
// (or 16, 32 or 64 rows at a time with vector instructions); src and dst must not overlap.
void rotate_1bit_90(const BYTE* src, LONG width, LONG height, LONG srcLineBytes, BYTE* dst, LONG dstLineBytes,
                    bool clockwise, RotateKernel kernel = RotateKernel::best);

// Reverses the pixels of every row in place (pixel 0 <-> pixel width - 1).
void mirror_1bit_rows(BYTE* bits, LONG width, LONG height, LONG lineBytes);

// Turns the page by 180 degrees in place (the last pixel of the last row becomes the first).
void turn_1bit_180(BYTE* bits, LONG width, LONG height, LONG lineBytes);

// Where a page of pageWidth x pageHeight goes on a destination of dstWidth x dstHeight for a
// 3 x 3 placement code (code mod 3: 0 left, 1 centre, 2 right; code / 3: 0 top, 1 centre,
// 2 bottom). X is rounded down to a multiple of 8 so that rows are copied in whole bytes; neither
// offset is below 0 (a page larger than the paper keeps its top-left part).
struct PlacementOffset {
  LONG x;  // pixels, multiple of 8
  LONG y;  // lines
};
PlacementOffset placement_offset(LONG dstWidth, LONG dstHeight, LONG pageWidth, LONG pageHeight, int code);

}  // namespace nx
