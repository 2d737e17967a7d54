// Whole-buffer bit operations of the page pipeline.
#pragma once

#include <cstddef>

#include "nx/wintypes.h"

namespace nx {

// Complements every byte (1-bit pages: drawing polarity 1 = white <-> printer polarity 1 = black).
void invert_bytes(BYTE* data, size_t bytes);

}  // namespace nx
