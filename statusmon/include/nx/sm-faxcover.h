// The fax cover page: what the status monitor draws into the bitmap of a "CreateTextBMP" request of
// the fax driver class. The sender's details, the labels and the paper come from the fax settings
// file "str.ini", the message from "cover.ini" (both in the common documents folder).
#pragma once

#include <array>
#include <string>

#include "nx/wingdi.h"
#include "nx/wintypes.h"

// One entry of a cover-page layout. Positions are 600-dpi units: texts land at x * 204 / 600,
// y * 196 / 600 device pixels (the fax raster), lines at (x, 2 * y) device pixels.
struct FaxLayoutEntry {
  int kind = 0;         // 1 text, 2 line
  int size = 0;         // font size (texts), pen width in pixels (lines)
  int x = 0, y = 0;     // start
  int x2 = 0, y2 = 0;   // end of a line
  int style = 1;        // font style bits: 0x2 italic, 0x4 underline, 0x8 strike-out
  std::u16string text;  // up to 260 characters
};

inline constexpr int kFaxLayoutEntries = 19;
using FaxLayout = std::array<FaxLayoutEntry, kFaxLayoutEntries>;

// Where the message lines go on one paper: x, font size, the first line's y and the step.
struct FaxMessagePlacement {
  int x = 350;
  int size = 40;
  int y0 = 2560;
  int step = 200;
};

// The three layouts, texts empty (entries 0-11 texts, 12-18 lines).
void MakeCoverPageTemp(FaxLayout& layout);
void MakeCoverPageTempB4(FaxLayout& layout);
void MakeCoverPageTempA3(FaxLayout& layout);

// A font of the "Arial" family for `size` (the layout's font size x 10) and style, narrowed to the
// fax raster's aspect (196 / 204); nullptr when the size gives a height of 0.
HFONT FaxCreateFont(HDC hdc, int size, int style);
// `text` with the layout's font size at the layout position (x, y), clipped to `clip`.
BOOL TextOutForCoverPage(HDC hdc, const RECT& clip, std::u16string_view text, int fontSize, int x, int y,
                         int style);
// A solid black line of `width` pixels from (x, 2 * y) to (x2, 2 * y2).
BOOL FaxLineTo(HDC hdc, int width, int x, int y, int x2, int y2);

// The fax page on a white 1-bit bitmap selected into `hdc`: the whole cover page (A4, B4, A3) or
// the "From:" line, as "DataForSM" of "str.ini" asks.
void WmForFax(HINSTANCE instance, HDC hdc, const RECT& clip);
