// Drawing a text watermark onto a device context with the window-drawing layer: the status monitor
// draws the page-sized watermark bitmap with it, the settings pages their preview.
#pragma once

#include "nx/wingdi.h"
#include "nx/wm-store.h"

// Style bits of nxCreateFont.
inline constexpr int WM_STYLE_BOLD = 0x1;
inline constexpr int WM_STYLE_ITALIC = 0x2;
inline constexpr int WM_STYLE_UNDERLINE = 0x4;
inline constexpr int WM_STYLE_STRIKEOUT = 0x8;

// A font of `height` tenths of a point at the context's resolution, with the face's character set
// as the font enumeration reports it first. nullptr for height 0 or when no font can be made.
HFONT nxCreateFont(HDC hdc, LPCWSTR face, int height, int style, int escapement);

// Draws the item's text into `rect`, centred or tiled, at the item's angle, with the font height
// that the pages-per-sheet rule gives (1, 2, 4, 9 or 16; other counts draw nothing).
void nxDrawWatermarkText(HDC hdc, const RECT& rect, const WMITEM& item, int pagesPerSheet);

namespace nx::wm {

// The font height of the pages-per-sheet rule, in tenths of a point; 0 for another count.
int font_height_for_pages(const WMITEM& item, int pagesPerSheet);

// The drawing steps after the font height is chosen (the status monitor chooses its own).
void draw_watermark_text(HDC hdc, const RECT& rect, const WMITEM& item, int iFontHeight);

}  // namespace nx::wm
