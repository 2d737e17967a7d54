// Bilinear scaling of 8-bit gray (or 24/32-bit) images, streamed band by band or whole.
#pragma once

#include "nx/imaging-context.h"
#include "nx/wintypes.h"

// Scales the next `lines` source lines (srcWidth x pixelBits / 8 bytes each, packed) of an image
// of srcHigh lines and writes the target lines it can complete to dst (trgWidth x pixelBits / 8
// bytes each, packed). Returns the number of target lines written. A call with lines = srcHigh
// is whole-image mode; otherwise the context keeps the source lines the next band still needs.
// dst must have room for nx::scale_max_lines(lines, Yrate) lines (whole image: the target
// height, trunc(srcHigh x Yrate)). src = nullptr releases the stream and returns 0; so does a
// failed allocation or a bad argument (0 lines written, logged). pixelBits: 8, 24 or 32.
//
// The sampling: target column i reads the source at i / Xrate (+ 1 - Xrate when shrinking),
// target line k at k / Yrate (+ 1 - Yrate when shrinking), weighted between the two nearest
// pixels, plus 0.9, limited to 255. Bands of any height give exactly the whole-image result.
int iBitmap_ScaleProcess(nx::ImagingContext* context, const BYTE* src, int srcWidth, int srcHigh, int lines,
                         BYTE* dst, int trgWidth, float Xrate, float Yrate, int pixelBits);

// Scales the BMP file `source` into the new BMP file `target` block by block.
// type with ScaleRatio 1.0: 0 or 1 keep the source size, 2 fits nWidth x nHeight keeping the
// aspect, any other stretches to nWidth x nHeight; with another ScaleRatio the image is fitted
// into nWidth x nHeight and, for type 0 or 1, multiplied by ScaleRatio. nDstScale must be 1 or 2.
// 1 on success, else -1 memory, -3 size, -4 open, -5 read/write, -7 arguments. The context's scale
// stream is released before it returns; context may be nullptr.
int iBitmap_BMPFitRatioScale(nx::ImagingContext* context, const char* source, const char* target, int nWidth,
                             int nHeight, float ScaleRatio, int nDstScale, int type);

namespace nx {

// Room in target lines that one band call of iBitmap_ScaleProcess with `lines` source lines can
// need (a target line held back from the previous band, and the band's own lines).
constexpr int scale_max_lines(int lines, float Yrate) {
  return static_cast<int>((static_cast<double>(lines) + 2.0) * static_cast<double>(Yrate)) + 2;
}

}  // namespace nx
