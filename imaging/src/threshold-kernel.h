// The inner loop shared by line art and halftoning: one line of gray bytes against one line of
// thresholds, packed into bits (most significant bit leftmost).
#pragma once

#include <cstddef>

#include "nx/wintypes.h"

namespace nx {

// Sets bit x when gray[x] >= thr[x]; writes min((width + 7) / 8, outBytes) bytes of bits (pixels
// past outBytes x 8 are dropped, bits past the width are 0), then zeros up to outBytes.
// thr must be readable for `width` bytes. `out` may be the start of `gray`'s line or lie before it
// (conversion in place): every output byte is written after the pixels it covers were read.
void threshold_line(const BYTE* gray, const BYTE* thr, BYTE* out, size_t width, size_t outBytes);

}  // namespace nx
