// The nine built-in halftone threshold tables, indexed by halftone type (0 = HT_FINE_16X16).
// The data is generated (halftone-tables.cpp); imaging/tools/halftone-design.h says how.
#pragma once

#include <array>

#include "nx/wintypes.h"

namespace nx {

struct BuiltInHalftone {
  const char* name;   // as logged: "using %s"
  int size;           // width = height, pixels (16, 64 or 128)
  const BYTE* cells;  // size x size thresholds, row-major
};

extern const std::array<BuiltInHalftone, 9> kBuiltInHalftones;

}  // namespace nx
