/*
 * Draws a watermark item's text onto a device context. nxDrawWatermarkText picks a font height
 * from the pages-per-sheet count and passes it to draw_watermark_text. That function builds the
 * font with nxCreateFont and selects it under a TextState guard. It then measures the text and
 * works out the box of the rotated string, drawing it once centred or tiled in a grid clipped to
 * the rectangle. nxCreateFont looks up the face's character set first and converts tenths of a
 * point into logical units.
 */
#include "nx/wm-text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nx/dbglog.h"
#include "nx/strings.h"

namespace {

// Enumeration callback: stores the first font's character set in the BYTE behind param; returning
// 0 stops the enumeration after that one call.
int enum_first_charset(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM param) {
  *reinterpret_cast<BYTE*>(param) = lf->lfCharSet;
  return 0;  // the first one is the one
}

// When no font of the face is enumerated the callback never runs and DEFAULT_CHARSET is returned;
// the face is cut to 31 characters to fit lfFaceName with its terminator.
BYTE charset_of(HDC hdc, LPCWSTR face) {
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  (void)nx::copy_to_field(query.lfFaceName, nx::u16view(face).substr(0, 31));
  BYTE charset = DEFAULT_CHARSET;
  (void)EnumFontFamiliesExW(hdc, &query, enum_first_charset, reinterpret_cast<LPARAM>(&charset), 0);
  return charset;
}

// Restores what the drawing changed on the context, whatever way it ends.
struct TextState {
  HDC hdc;
  HGDIOBJ old_font;
  COLORREF old_colour;
  int old_mode;
  UINT old_align;
  HFONT font;
  // The old font is selected back before the new one is deleted, so the font is no longer in the
  // context when it goes.
  ~TextState() {
    SetTextAlign(hdc, old_align);
    SetBkMode(hdc, old_mode);
    SetTextColor(hdc, old_colour);
    SelectObject(hdc, old_font);
    DeleteObject(font);
  }
};

}  // namespace

HFONT nxCreateFont(HDC hdc, LPCWSTR face, int height, int style, int escapement) {
  constexpr const char* kFn = "nxCreateFont";
  const BYTE charset = charset_of(hdc, face);
  // The origins are reset inside a saved state so that DPtoLP below converts only the scale, not
  // an offset; RestoreDC undoes this on both exits.
  const int saved = SaveDC(hdc);
  SetViewportOrgEx(hdc, 0, 0, nullptr);
  SetWindowOrgEx(hdc, 0, 0, nullptr);
  const int horzres = GetDeviceCaps(hdc, HORZRES), horzsize = GetDeviceCaps(hdc, HORZSIZE);
  const int vertres = GetDeviceCaps(hdc, VERTRES), vertsize = GetDeviceCaps(hdc, VERTSIZE);
  // Dots per inch from the physical size in millimetres; 0 when no size is reported, which makes
  // lfHeight 0 and the result nullptr.
  const int cxDpi = horzsize > 0 ? static_cast<int>(horzres * 25.4 / horzsize) : 0;
  const int cyDpi = vertsize > 0 ? static_cast<int>(vertres * 25.4 / vertsize) : 0;
  Dbg_Log(kFn, "HORZRES %d HORZSIZE %d VERTRES %d VERTSIZE %d cxDpi %d cyDpi %d", horzres, horzsize, vertres,
          vertsize, cxDpi, cyDpi);
  // height is in tenths of a point: 120 (12 pt) at 600 dpi gives 120 * 600 / 72 = 1000 device
  // units, then 100 once scaled to logical units with a one-to-one mapping, divided by 10 and
  // rounded. The absolute value covers mapping modes whose y axis points up.
  POINT pt{0, static_cast<LONG>(static_cast<long long>(height) * cyDpi / 72)};
  DPtoLP(hdc, &pt, 1);
  const LONG lfHeight = static_cast<LONG>(std::abs(static_cast<double>(pt.y)) / 10 + 0.5);
  if (lfHeight == 0) {
    RestoreDC(hdc, saved);
    return nullptr;
  }
  LOGFONTW lf{};
  lf.lfHeight = lfHeight;
  lf.lfWidth = 0;
  lf.lfEscapement = escapement;
  lf.lfOrientation = 0;
  // A weight of 0 leaves the weight to the font mapper's default.
  lf.lfWeight = (style & WM_STYLE_BOLD) ? FW_BOLD : 0;
  lf.lfItalic = (style & WM_STYLE_ITALIC) ? 1 : 0;
  lf.lfUnderline = (style & WM_STYLE_UNDERLINE) ? 1 : 0;
  lf.lfStrikeOut = (style & WM_STYLE_STRIKEOUT) ? 1 : 0;
  lf.lfCharSet = charset;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  (void)nx::copy_to_field(lf.lfFaceName, nx::u16view(face).substr(0, 31));
  HFONT font = CreateFontIndirectW(&lf);
  RestoreDC(hdc, saved);
  return font;
}

namespace nx::wm {

int font_height_for_pages(const WMITEM& item, int pagesPerSheet) {
  // Sizes below 18 are raised to 18. Example: wResize 100 on one page gives 1000 * 100 / 915 = 109
  // tenths of a point; on 16 pages, 200 * 100 / 915 = 21.
  const int s = std::max<int>(item.wResize, 18);
  int factor = 0;
  switch (pagesPerSheet) {
    case 1:
      factor = s * 10;
      break;
    case 2:
      factor = s * 8;
      break;
    case 4:
      factor = s * 5;
      break;
    case 9:
      factor = s * 3;
      break;
    case 16:
      factor = s * 2;
      break;
    default:
      return 0;
  }
  return factor * 100 / 915;
}

void draw_watermark_text(HDC hdc, const RECT& rect, const WMITEM& item, int iFontHeight) {
  constexpr const char* kFn = "nxDrawWatermarkText";
  const int RW = rect.right - rect.left, RH = rect.bottom - rect.top;
  Dbg_Log(kFn, "szDrawRect.cx = %d", RW);
  Dbg_Log(kFn, "szDrawRect.cy = %d", RH);
  Dbg_Log(kFn, "xShift = %d", RW * item.xPlacement / 100);
  Dbg_Log(kFn, "yShift = %d", RH * item.yPlacement / -100);
  if (RW <= 0 || RH <= 0 || iFontHeight <= 0) return;
  // Escapement is in tenths of a degree, folded into one turn: 45 degrees gives 450.
  const int iEscapement = (item.wAngleDegree * 10) % 3600;
  Dbg_Log(kFn, "iFontHeight = %d", iFontHeight);
  Dbg_Log(kFn, "iEscapement = %d", iEscapement);
  HFONT font = nxCreateFont(hdc, item.szFace, iFontHeight, item.wPosition, iEscapement);
  if (!font) return;
  // The braced members are evaluated in order, so each old setting is captured; every return below
  // runs the destructor, which restores them and deletes the font.
  TextState state{hdc,
                  SelectObject(hdc, font),
                  SetTextColor(hdc, RGB(0, 0, 0)),
                  SetBkMode(hdc, TRANSPARENT),
                  SetTextAlign(hdc, TA_LEFT),
                  font};

  const std::u16string text = field_text(item.szString);
  const int len = static_cast<int>(text.size());
  Dbg_Log(kFn, "OutString len = %d", len);
  if (len == 0) return;
  SIZE ext{};
  if (!GetTextExtentPoint32W(hdc, text.c_str(), len, &ext)) return;
  const int cx = ext.cx, cy = ext.cy;
  Dbg_Log(kFn, "szText.cx = %d", cx);
  Dbg_Log(kFn, "szText.cy = %d", cy);
  const double theta = iEscapement * std::numbers::pi / 1800.0;
  // At multiples of 90 degrees the box includes the text height (0 gives cx by cy, 90 gives cy by
  // cx). Otherwise it spans only the baseline's projection: 30 degrees gives cx * 0.866 by cx *
  // 0.5.
  const double c = std::fabs(std::cos(theta)), s = std::fabs(std::sin(theta));
  const bool right_angle = iEscapement % 900 == 0;
  const int RX = static_cast<int>(cx * c) + (right_angle ? static_cast<int>(s * cy) : 0);
  const int RY = static_cast<int>(s * cx) + (right_angle ? static_cast<int>(cy * c) : 0);
  Dbg_Log(kFn, "szRotateText.cx = %d", RX);
  Dbg_Log(kFn, "szRotateText.cy = %d", RY);
  if (RX == 0 || RY == 0) return;

  // Where the text's reference point lies inside the box, per quadrant of the angle; below 90
  // degrees the text rises to the right, so it starts cx * sin lower.
  int startX = 0, startY = 0;
  if (iEscapement <= 900) {
    startY = static_cast<int>(cx * s);
  } else if (iEscapement <= 1800) {
    startX = static_cast<int>(cx * c);
    startY = RY;
  } else if (iEscapement <= 2700) {
    startX = RX;
    startY = RY - static_cast<int>(cx * s);
  } else {
    startX = RX - static_cast<int>(cx * c);
  }
  const int CenterH = (RH - RY) / 2;
  Dbg_Log(kFn, "iStartX = %d", startX);
  Dbg_Log(kFn, "iStartY = %d", startY);
  Dbg_Log(kFn, "CenterH = %d", CenterH);

  // Placement 0 draws one copy centred in the rectangle; any other value tiles it.
  if (item.wPlacement == 0) {
    ExtTextOutW(hdc, rect.left + startX + (RW - RX) / 2, rect.top + startY + CenterH, ETO_CLIPPED, &rect,
                text.c_str(), static_cast<UINT>(len), nullptr);
    return;
  }
  // Columns advance by the box width plus gap, the box width per character. Rows advance by gap
  // plus step, the smaller of cx and (cy + 1) / cos, with cx alone near 90 and 270 degrees.
  const int gap = RX / len;
  double step = cx;
  Dbg_Log(kFn, "cosVal = %f", c);
  if (c >= 0.001) step = std::min(static_cast<double>(cx), (cy + 1) / c);
  const int istep = static_cast<int>(step);
  Dbg_Log(kFn, "txtSpace = %d", gap);
  Dbg_Log(kFn, "fMoveH = %f", step);
  if (istep == 0) return;
  // Rows start above the rectangle: CenterH is lowered by whole steps to 0 or below, then by RY
  // more, so partly visible rows at the top are drawn. Example: CenterH 250, istep 100 gives 250 -
  // 300 - RY.
  const int firstY = CenterH - istep * ((istep + CenterH - 1) / istep) - RY;
  Dbg_Log(kFn, "maxMoveH = %d", RH);
  Dbg_Log(kFn, "MoveY = %d", firstY);
  for (int x = 0; x < RW; x += RX + gap)
    for (int y = firstY; y < RH; y += gap + istep)
      ExtTextOutW(hdc, rect.left + x + startX, rect.top + y + startY, ETO_CLIPPED, &rect, text.c_str(),
                  static_cast<UINT>(len), nullptr);
}

}  // namespace nx::wm

// A pages-per-sheet count other than 1, 2, 4, 9 or 16 gives height 0, and nothing is drawn.
void nxDrawWatermarkText(HDC hdc, const RECT& rect, const WMITEM& item, int pagesPerSheet) {
  nx::wm::draw_watermark_text(hdc, rect, item, nx::wm::font_height_for_pages(item, pagesPerSheet));
}
