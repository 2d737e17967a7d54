// The driver's pictures by resource number, drawn in code.
#pragma once

#include "nx/wingdi.h"

namespace nx::ui {

// Resource numbers of the pictures; a reversed copies picture is the number + 1.
inline constexpr int kArtCopies = 1014, kArtCopiesCollated = 1017, kArtCustomSize = 1020, kArtAccount = 1118,
                     kArtStorage = 1120, kArtSecurity = 1122, kArtDuplexLong = 1124, kArtDuplexShort = 1126,
                     kArtBooklet = 1144;

// Draws picture `bitmap` into `r`, leaving the rest of the rectangle as it is (the pictures'
// masks); any number not listed above is the page logo.
void draw_artwork(HDC dc, const RECT& r, int bitmap);

}  // namespace nx::ui
