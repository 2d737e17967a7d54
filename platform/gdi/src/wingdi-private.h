// Shared state of window drawing: the objects behind HDC, HPEN, HBRUSH, HFONT and the bookkeeping
// a window bitmap needs beside its engine surface, and the helpers that hand a DC's state to the
// engine (target surface, clip object, brushes). Only public engine calls are made from here on:
// window drawing has no pixel loops of its own except colour comparisons and format checks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "nx/gdi-engine.h"
#include "nx/gdi-services.h"
#include "nx/lasterror.h"
#include "nx/wingdi.h"

namespace nx::wingdi {

enum class Kind : std::uint8_t { dc, pen, brush, font };

struct Object {
  Kind kind = Kind::pen;
  bool stock = false;  // never deleted
};

struct Pen : Object {
  int style = PS_SOLID;  // PS_*
  int width = 1;         // pixels; 0 and 1 draw one-pixel lines
  COLORREF colour = 0;
};

struct Brush : Object {
  bool null = false;  // NULL_BRUSH: nothing is painted
  COLORREF colour = 0;
};

struct Font : Object {
  LOGFONTW lf{};
  // Realised on first use: `upright` measures and lays out lines, `turned` (the same font at the
  // escapement) draws; both are the same object when the escapement is 0.
  FONTOBJ* upright = nullptr;
  FONTOBJ* turned = nullptr;
  nx::gdi::FontMetrics metrics;  // of `upright`
  LONG em = 0;                   // em height in pixels
  ~Font();
};

// What a window bitmap needs beside its engine surface.
struct BitmapInfo {
  HBITMAP hbm = nullptr;
  SURFOBJ* so = nullptr;       // locked for the bitmap's life
  bool mono = false;           // a monochrome device bitmap (1 = white, 0 = black)
  bool dib = false;            // a DIB section: bits live in `memory`
  bool stock = false;          // the 1 x 1 bitmap of fresh memory DCs
  bool owned = true;           // made here (else an engine bitmap adopted on first use)
  void* memory = nullptr;      // DIB section pixels (MemAlloc), freed with the bitmap
  HPALETTE palette = nullptr;  // colour table of an indexed DIB section
  LONG stride = 0;             // bytes per row of `memory`
};

struct DcState {
  Pen* pen = nullptr;
  Brush* brush = nullptr;
  Font* font = nullptr;
  BitmapInfo* bitmap = nullptr;
  COLORREF text = 0;         // text colour
  COLORREF bk = 0x00FFFFFF;  // background colour
  int bk_mode = OPAQUE;
  UINT align = TA_LEFT | TA_TOP;
  int stretch_mode = STRETCH_ANDSCANS;
  POINT viewport{0, 0};  // device units
  POINT window{0, 0};    // logical units
  POINT current{0, 0};   // logical current position
  bool clipped = false;
  alignas(4) RECTL clip{0, 0, 0, 0};  // device pixels, right/bottom exclusive, when `clipped`
};

struct Dc : Object {
  DcState s;
  std::vector<DcState> saved;  // SaveDC stack; level n is saved[n - 1]
};

// ---- registry (guarded by registry_mutex inside the functions) ---------------------------------
void register_object(const Object* p);
void unregister_object(const Object* p);
Object* find_object(const void* p);  // nullptr when not a live object of ours
Dc* dc_from(HDC hdc);
Pen* pen_from(const void* h);
Brush* brush_from(const void* h);
Font* font_from(const void* h);
// Our bitmaps, or an engine bitmap surface adopted on first sight; nullptr otherwise.
BitmapInfo* bitmap_from(const void* h);
void forget_bitmap(BitmapInfo* bm);  // unregisters, unlocks and deletes the surface
// True when some DC (current or saved state) holds the object.
bool object_in_use(const void* obj);
// The DC other than `except` that has the bitmap selected, or nullptr.
Dc* dc_holding_bitmap(const BitmapInfo* bm, const Dc* except);

// ---- stock objects ---------------------------------------------------------------------------------
Pen* stock_pen(int index);      // WHITE_PEN, BLACK_PEN, NULL_PEN
Brush* stock_brush(int index);  // WHITE_BRUSH ... NULL_BRUSH
Font* stock_font(int index);
BitmapInfo* stock_bitmap();
Brush* system_colour_brush(int index);  // nullptr for unknown indexes

// ---- helpers ----------------------------------------------------------------------------------------
// Bitmap creation: format BMF_1BPP / BMF_24BPP ... over engine memory (or `memory` when given).
BitmapInfo* make_bitmap(LONG cx, LONG cy, ULONG format, bool mono, bool top_down, void* memory, LONG stride);

POINTL to_device(const Dc& dc, LONG x, LONG y);
POINTL to_logical(const Dc& dc, LONG x, LONG y);
RECTL to_device(const Dc& dc, const RECT& r);  // ordered
inline bool is_mono(const BitmapInfo& bm) {
  return bm.so->iBitmapFormat == BMF_1BPP;
}
// A colour as a one-bit target shows it: the nearer of black and white.
COLORREF nearest_mono(COLORREF c);

// An engine solid brush of `colour` for drawing on `bm`; `nearest`: on a monochrome target the
// nearer of black and white instead of a halftone (pens and text).
struct EngineBrush {
  BRUSHOBJ* bo = nullptr;
  EngineBrush(COLORREF colour, const BitmapInfo& bm, bool nearest);
  ~EngineBrush();
  EngineBrush(const EngineBrush&) = delete;
  EngineBrush& operator=(const EngineBrush&) = delete;
};

// The clip object of a drawing call: the DC's clip, the bitmap and optionally one more device
// rectangle. `empty` tells that nothing can be drawn.
struct DrawClip {
  CLIPOBJ* co = nullptr;
  alignas(4) RECTL bounds{0, 0, 0, 0};
  bool empty = true;
  DrawClip(const Dc& dc, const RECTL* extra = nullptr);
  ~DrawClip();
  DrawClip(const DrawClip&) = delete;
  DrawClip& operator=(const DrawClip&) = delete;
};

// The font realised for drawing (nullptr when it cannot be found).
bool realise(Font& f);
Font* current_font(Dc& dc);
// The Windows cell of a realised font: the face's Windows ascent and descent at its em height.
void cell_metrics(const Font& f, LONG& ascent, LONG& descent);

// Runs `body` and turns an escaping exception into the failure value: nothing crosses a Win32 name.
template <class R, class F>
R guarded(R failure, F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  return failure;
}
template <class R>
R invalid(R failure) {
  SetLastError(ERROR_INVALID_PARAMETER);
  return failure;
}

// The mix of every window drawing call: the pen or brush replaces the destination.
inline constexpr MIX copy_pen_mix = R2_COPYPEN | (R2_COPYPEN << 8);

// Fills a device rectangle (ordered, exclusive) with an engine brush through the clip, with a ROP3.
BOOL paint_rect(const Dc& dc, const RECTL& r, BRUSHOBJ* bo, BYTE rop3);

// ---- blits ---------------------------------------------------------------------------------------------
// An engine surface for the length of one call (over `memory` when given, else engine memory).
struct TempSurface {
  HBITMAP hbm = nullptr;
  SURFOBJ* so = nullptr;
  TempSurface(LONG cx, LONG cy, ULONG format, void* memory = nullptr, LONG stride = 0, bool top_down = true);
  ~TempSurface();
  TempSurface(const TempSurface&) = delete;
  TempSurface& operator=(const TempSurface&) = delete;
};

// What a blit reads: a surface, whether it is a monochrome device bitmap (its 0 and 1 take the
// destination's text and background colours), the background colour that marks white when it is
// copied onto a monochrome bitmap, and its colour table.
struct BlitSource {
  SURFOBJ* so = nullptr;
  bool mono = false;
  COLORREF bk = 0x00FFFFFF;
  HPALETTE palette = nullptr;
};
// Device rectangles; extents may be negative (mirroring). rop3: the raster operation's code.
BOOL stretch_blit(Dc& dst, LONG x, LONG y, LONG cx, LONG cy, const BlitSource* src, LONG sx, LONG sy,
                  LONG scx, LONG scy, BYTE rop3);
constexpr bool rop3_reads_source(BYTE rop3) {
  return (((rop3 >> 2) ^ rop3) & 0x33) != 0;
}
constexpr bool rop3_reads_pattern(BYTE rop3) {
  return (((rop3 >> 4) ^ rop3) & 0x0F) != 0;
}

// ---- DIB checks ---------------------------------------------------------------------------------------
struct DibLayout {
  LONG width = 0, height = 0;  // height positive
  bool top_down = false;
  int bits = 0;
  ULONG format = 0;  // BMF_*
  LONG stride = 0;   // bytes per row, padded to 4
  std::size_t image_bytes = 0;
  DWORD colours = 0;  // entries of the colour table
  const RGBQUAD* table = nullptr;
};
// Checks a BITMAPINFO as one read from a file would need: false (and ERROR_INVALID_PARAMETER)
// for anything out of range.
bool check_bitmapinfo(const BITMAPINFO* bmi, UINT usage, DibLayout& out);
ULONG format_of_bits(int bits);  // 0 for unsupported depths
// An engine palette of a DIB's colour table (nullptr for formats without one).
HPALETTE palette_of(const DibLayout& d);

}  // namespace nx::wingdi
