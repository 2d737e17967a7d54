// Window drawing under the Win32 names (the GDI32 subset the dialogs, previews and the status
// window's pictures use), drawn by the graphics engine: every line, fill, glyph and blit below
// ends in an Eng* service, so a window and a printed page are rasterised by the same code.
//
// Model: every device context is a memory DC compatible with a 1920 x 1080, 96-dpi, 24-bpp screen.
// A window bitmap (HBITMAP) is an engine bitmap surface; monochrome bitmaps hold 1 = white,
// 0 = black. Coordinates use the default mapping mode only (logical = device - viewport origin +
// window origin, one logical unit per pixel). Clipping is one rectangle per DC.
//
// Honoured in general: bad handles and arguments return 0 / FALSE / nullptr with
// ERROR_INVALID_PARAMETER (ERROR_NOT_ENOUGH_MEMORY when memory is short); nothing throws. Stock
// objects are never deleted; an object still selected into a DC is not deleted (FALSE).
// Not honoured: mapping modes other than MM_TEXT, world transforms, ROP2 mixes other than
// R2_COPYPEN, general regions, paths, palettes, metafiles, printing DCs, hatch and pattern
// brushes, extended pens, lfWidth (fonts keep their natural width), lfOrientation separate from
// lfEscapement. A DC and the objects selected into it are used by one thread at a time.
#pragma once

#include "nx/gdi-types.h"
#include "nx/wintypes.h"

// ---- types ---------------------------------------------------------------------------------------
using COLORREF = DWORD;  // 0x00BBGGRR, made with RGB()
using HGDIOBJ = void*;   // any of the handles below, as Windows passes them
struct HPEN__;
struct HBRUSH__;
struct HFONT__;
using HPEN = HPEN__*;
using HBRUSH = HBRUSH__*;
using HFONT = HFONT__*;

inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

struct TEXTMETRICW {
  LONG tmHeight;  // pixels: ascent + descent
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;  // tmHeight - em height
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;  // TMPF_* bits
  BYTE tmCharSet;
};

using FONTENUMPROCW = int (*)(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD font_type, LPARAM param);

struct BITMAP {
  LONG bmType;  // 0
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;  // device bitmaps: rows padded to 2 bytes; DIB sections: to 4 bytes
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;  // DIB sections: their pixels; others nullptr
};

#pragma pack(push, 1)
struct BITMAPFILEHEADER {
  WORD bfType;  // "BM"
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct BITMAPINFOHEADER {
  DWORD biSize;  // 40 (larger headers are accepted; the colour table follows biSize bytes)
  LONG biWidth;
  LONG biHeight;  // > 0 bottom-up, < 0 top-down
  WORD biPlanes;  // 1
  WORD biBitCount;
  DWORD biCompression;  // BI_RGB only
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;  // 0 = all 2^biBitCount entries for indexed formats
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct ENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[64];
  WCHAR elfStyle[32];
  WCHAR elfScript[32];
};

// ---- constants -------------------------------------------------------------------------------------
// GetDeviceCaps
inline constexpr int TECHNOLOGY = 2;
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int NULLREGION = 1;  // clip results
inline constexpr int SIMPLEREGION = 2;

// Stock objects
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int OEM_FIXED_FONT = 10;
inline constexpr int ANSI_FIXED_FONT = 11;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEVICE_DEFAULT_FONT = 14;
inline constexpr int SYSTEM_FIXED_FONT = 16;
inline constexpr int DEFAULT_GUI_FONT = 17;

// System colours
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;

// Pens
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_DASHDOT = 3;
inline constexpr int PS_DASHDOTDOT = 4;
inline constexpr int PS_NULL = 5;
inline constexpr int PS_INSIDEFRAME = 6;

// Background modes, text alignment, stretch modes
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr UINT TA_NOUPDATECP = 0;
inline constexpr UINT TA_UPDATECP = 1;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;
inline constexpr UINT GDI_ERROR = 0xFFFFFFFF;
inline constexpr int STRETCH_ANDSCANS = 1;  // BLACKONWHITE
inline constexpr int STRETCH_ORSCANS = 2;   // WHITEONBLACK
inline constexpr int STRETCH_DELETESCANS = 3;
inline constexpr int STRETCH_HALFTONE = 4;

// ExtTextOut, DrawText
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_EXPANDTABS = 0x0040;
inline constexpr UINT DT_NOCLIP = 0x0100;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;
inline constexpr UINT DT_HIDEPREFIX = 0x00100000;
inline constexpr UINT DT_PREFIXONLY = 0x00200000;

// Raster operations (ROP3 code in bits 16..23)
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD MERGECOPY = 0x00C000CA;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATPAINT = 0x00FB0A09;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// Fonts
inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_THIN = 100;
inline constexpr LONG FW_LIGHT = 300;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_MEDIUM = 500;
inline constexpr LONG FW_SEMIBOLD = 600;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SHIFTJIS_CHARSET = 128;
inline constexpr BYTE HANGUL_CHARSET = 129;
inline constexpr BYTE GB2312_CHARSET = 134;
inline constexpr BYTE CHINESEBIG5_CHARSET = 136;
inline constexpr BYTE GREEK_CHARSET = 161;
inline constexpr BYTE TURKISH_CHARSET = 162;
inline constexpr BYTE HEBREW_CHARSET = 177;
inline constexpr BYTE ARABIC_CHARSET = 178;
inline constexpr BYTE RUSSIAN_CHARSET = 204;
inline constexpr BYTE THAI_CHARSET = 222;
inline constexpr BYTE EASTEUROPE_CHARSET = 238;
inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;
inline constexpr BYTE TMPF_FIXED_PITCH = 0x01;  // set when the font is NOT fixed pitch (Windows' naming)
inline constexpr BYTE TMPF_VECTOR = 0x02;
inline constexpr BYTE TMPF_TRUETYPE = 0x04;
inline constexpr DWORD RASTER_FONTTYPE = 0x0001;
inline constexpr DWORD DEVICE_FONTTYPE = 0x0002;
inline constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;

// DIBs
inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;

// ---- device contexts --------------------------------------------------------------------------------
// A memory DC compatible with the screen (hdc nullptr) or with another DC (the same screen): the
// stock 1 x 1 monochrome bitmap is selected, as on Windows, with BLACK_PEN, WHITE_BRUSH,
// SYSTEM_FONT, black text on a white opaque background, TA_LEFT | TA_TOP, origins 0, no clip.
HDC CreateCompatibleDC(HDC hdc);
// Deselects (does not delete) the DC's objects and frees the DC.
BOOL DeleteDC(HDC hdc);
// Saves pen, brush, font, bitmap, colours, background mode, alignment, stretch mode, origins,
// clip and current position. Returns the new save level (1, 2, ...), 0 on failure.
int SaveDC(HDC hdc);
// level > 0: back to the state that SaveDC returned `level` for; level < 0: relative (-1 = the
// last one). Later saved states are dropped. FALSE for a level that was never saved.
BOOL RestoreDC(HDC hdc, int level);
// Origins of the default mapping mode: device = logical - window origin + viewport origin.
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetViewportOrgEx(HDC hdc, POINT* pt);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetWindowOrgEx(HDC hdc, POINT* pt);
BOOL DPtoLP(HDC hdc, POINT* pts, int count);
BOOL LPtoDP(HDC hdc, POINT* pts, int count);
// Clip rectangle (logical, right/bottom exclusive) intersected with the current one; it is kept in
// device coordinates, so later origin changes do not move it. Returns SIMPLEREGION (2), NULLREGION
// (1) when nothing is left, ERROR (0) on bad arguments.
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
// Only a null region is understood: it removes the clip (returns SIMPLEREGION).
int SelectClipRgn(HDC hdc, void* hrgn);
// The clip (or, without one, the bitmap's) rectangle in logical coordinates; SIMPLEREGION.
int GetClipBox(HDC hdc, RECT* rc);
// The screen's values: HORZRES 1920, VERTRES 1080, HORZSIZE 508 mm, VERTSIZE 285 mm (so that
// RES x 25.4 / SIZE truncates to 96), LOGPIXELSX/Y 96, BITSPIXEL 24, PLANES 1, TECHNOLOGY
// DT_RASDISPLAY, NUMCOLORS -1. Other indexes give 0.
int GetDeviceCaps(HDC hdc, int index);

// ---- objects -----------------------------------------------------------------------------------------
// Selecting a bitmap makes it the drawing target; a bitmap is selected into one DC at a time
// (nullptr otherwise), except the stock 1 x 1 bitmap. Returns the previous object of that kind.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
// Stock objects: TRUE, nothing happens. Objects still selected into a DC (or kept by SaveDC):
// FALSE, nothing happens (Windows would leave a dangling selection).
BOOL DeleteObject(HGDIOBJ obj);
// BITMAP for bitmaps, LOGFONTW for fonts; returns the bytes written (the needed size when buf is
// nullptr), 0 for other objects or too small a buffer.
int GetObjectW(HGDIOBJ obj, int size, void* buf);
HGDIOBJ GetStockObject(int index);
// Classic light-gray theme colours; unknown indexes give 0.
DWORD GetSysColor(int index);
// A stock brush of that colour (never to be deleted; DeleteObject on it is harmless).
HBRUSH GetSysColorBrush(int index);
// PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL; PS_INSIDEFRAME draws as PS_SOLID.
// Width 0 or 1: a one-pixel line; wider pens are solid with round ends and joins (styles apply only
// to one-pixel pens, as on Windows).
HPEN CreatePen(int style, int width, COLORREF colour);
// On a monochrome target a colour that is neither black nor white is halftoned (Windows dithers).
HBRUSH CreateSolidBrush(COLORREF colour);
// lfHeight > 0: cell height (ascent + descent) in pixels; < 0: em height; 0: a 16-pixel cell.
// lfWeight >= 600 picks the bold face; lfItalic the italic one; lfUnderline, lfStrikeOut draw
// lines; lfEscapement (tenths of a degree) turns the whole string counter-clockwise about the
// reference point. Faces: Windows names map to metric-compatible free fonts (fontconfig's own
// aliases, plus the dialog faces: MS Shell Dlg, System, Tahoma... -> Liberation Sans; Fixedsys,
// Terminal, Courier -> Liberation Mono; MS UI Gothic, MS Gothic -> Noto Sans CJK JP when
// installed). lfWidth is not honoured.
HFONT CreateFontIndirectW(const LOGFONTW* lf);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision,
                  DWORD quality, DWORD pitch_and_family, LPCWSTR face);
// planes 1; bpp 1 (monochrome) or 24 (colour). bits (optional): rows padded to 2 bytes, top row
// first, as Windows device bitmaps take them. Pixels start black (0).
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits);
// Same format as the bitmap selected into hdc (so a fresh memory DC gives a monochrome bitmap, as
// on Windows); hdc nullptr: the screen's 24 bpp. Width or height 0 gives a 1 x 1 monochrome bitmap.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// 1, 4, 8, 24 or 32 bpp, BI_RGB, DIB_RGB_COLORS; top-down when biHeight < 0. *bits receives the
// pixel memory, which the bitmap draws into and reads from. Section handles are not supported.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
COLORREF SetTextColor(HDC hdc, COLORREF colour);  // returns the previous, CLR_INVALID on error
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF colour);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);  // OPAQUE, TRANSPARENT; returns the previous, 0 on error
int GetBkMode(HDC hdc);
// TA_LEFT / TA_CENTER / TA_RIGHT with TA_TOP / TA_BOTTOM / TA_BASELINE, TA_UPDATECP. Returns the
// previous value, GDI_ERROR on error.
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
// Remembered; StretchBlt uses it (HALFTONE halftones onto monochrome targets).
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);

// ---- text --------------------------------------------------------------------------------------------
// The reference point is the top-left of the text cell for TA_TOP | TA_LEFT; with escapement the
// string turns about it. The text colour is mapped to the nearest of black and white on a
// monochrome target; OPAQUE mode fills the (turned) cell with the background colour first.
// TA_UPDATECP advances the current position by the string's width.
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count);
// ETO_OPAQUE fills rc with the background colour; ETO_CLIPPED clips to rc; dx: advance of each
// character in logical units. Other options are ignored.
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT count,
                 const INT* dx);
// Lines split at "\n" ("\r\n") unless DT_SINGLELINE; DT_WORDBREAK wraps at spaces; '&' marks
// the next character underlined ("&&" is '&') unless DT_NOPREFIX; DT_CALCRECT only measures
// (right = left + widest line, bottom = top + height). Lines are laid out unturned even if the
// font has an escapement. Returns the text height (with DT_VCENTER/DT_BOTTOM: the offset from
// rc->top to the bottom of the text), 0 on failure. count -1: zero-terminated.
int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rc, UINT format);
// Width is the sum of the advances of the unturned string, height the cell height.
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size);
BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm);
// One call per family and character set of the catalogue (fontconfig's families plus the Windows
// faces that resolve to a metric-compatible one, e.g. "Arial"), filtered by lf->lfFaceName
// (case-insensitive; empty = all) and lf->lfCharSet (DEFAULT_CHARSET = all). The LOGFONTW passed
// is the start of an ENUMLOGFONTEXW; the TEXTMETRICW carries only the pitch, charset and weight.
// Outline fonts have TRUETYPE_FONTTYPE. Stops when the callback returns 0; returns the last value
// the callback returned (1 when it was never called).
int EnumFontFamiliesExW(HDC hdc, const LOGFONTW* lf, FONTENUMPROCW proc, LPARAM param, DWORD flags);

// ---- lines and shapes ------------------------------------------------------------------------------
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old);
// From the current position to (x, y) with the pen; the last pixel is not drawn.
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* pts, int count);
// Outline with the pen along the right/bottom-exclusive box, inside with the brush; NULL_PEN
// leaves the box one pixel smaller, NULL_BRUSH leaves the inside alone.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
// brush may be a system colour as (HBRUSH)(COLOR_x + 1). Returns nonzero on success.
int FillRect(HDC hdc, const RECT* rc, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rc, HBRUSH brush);
BOOL InvertRect(HDC hdc, const RECT* rc);
// CLR_INVALID outside the bitmap or the clip.
COLORREF GetPixel(HDC hdc, int x, int y);
// Returns the colour actually set (nearest on a monochrome bitmap), CLR_INVALID when outside.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour);

// ---- blits ------------------------------------------------------------------------------------------
// Any ROP3 (bits 16..23 of rop), the pattern being the destination DC's brush (with NULL_BRUSH a
// ROP that needs a pattern draws nothing). Monochrome source onto colour: 0 -> the destination DC's
// text colour, 1 -> its background colour. Colour source onto monochrome: pixels equal to the
// source DC's background colour become 1 (white), all others 0. Source and destination may be the
// same DC (overlap handled).
BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, DWORD rop);
// Nearest-pixel scaling for every mode except HALFTONE onto a monochrome target with SRCCOPY,
// which halftones; negative extents mirror. Conversions and ROPs as BitBlt.
BOOL StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, DWORD rop);
// ROPs without a source only.
BOOL PatBlt(HDC hdc, int x, int y, int cx, int cy, DWORD rop);

// ---- DIBs ---------------------------------------------------------------------------------------------
// Every BITMAPINFO is checked before use: biSize >= 40, biPlanes 1, biBitCount 1/4/8/24/32,
// BI_RGB, 0 < biWidth <= 32767, 0 < |biHeight| <= 32767, biClrUsed within the format, biSizeImage
// (when not 0) large enough; only DIB_RGB_COLORS. Rows are padded to 4 bytes.
//
// bits nullptr: fills the header (biBitCount 0) or the colour table; else copies `lines` rows
// from scan line `start` (counted from the bottom for bottom-up, from the top for top-down
// layouts) in the requested format: 1 bpp with a black/white table, 4 and 8 bpp as grays with a
// gray table, 24 and 32 bpp as B, G, R(, 0). Returns the rows copied, 0 on failure.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, void* bits, BITMAPINFO* bmi, UINT usage);
// The reverse: rows of the DIB into the bitmap, colours through the DIB's table, nearest colour
// on monochrome bitmaps. Returns the rows copied.
int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi,
              UINT usage);
// The DIB's source rectangle (ys counted from the bottom row for bottom-up DIBs, as Windows does)
// stretched onto the DC with the ROP, as StretchBlt. Returns the source height, 0 on failure.
int StretchDIBits(HDC hdc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy, const void* bits,
                  const BITMAPINFO* bmi, UINT usage, DWORD rop);
