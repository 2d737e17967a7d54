// Shared inside the pattern and brush files: the module-wide lock of their scratch areas and the
// threshold screens used to colour pattern brushes.
#pragma once

#include <mutex>

#include "nx/wintypes.h"

namespace nx {
// Guards the scratch areas of brush realisation and pattern fills, which are module-wide: drawing
// of different contexts on different threads takes turns here.
std::recursive_mutex& pattern_lock();

// Threshold (1..255) of the brush colouring screens at (x, y); `screen` 0 or 1 (the colour index
// of the pattern pixel). A pixel is white when its gray is at least the threshold.
BYTE brush_screen16(int screen, LONG x, LONG y);
BYTE brush_screen24(int screen, LONG x, LONG y);
// The built-in 32 x 32 patterns of classes 0..2 used at 1200 dpi: true where the pixel is white.
bool builtin_class_pattern(DWORD patternClass, LONG x, LONG y);
}  // namespace nx
