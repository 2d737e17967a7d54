// The drawing objects: registry of live handles, stock objects, system colours, creation,
// selection and deletion of pens, brushes, fonts and bitmaps.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "nx/alloc.h"
#include "wingdi-private.h"

namespace nx::wingdi {

namespace {

// Guards `objects` and `bitmaps`; the objects themselves belong to the thread drawing with them.
std::mutex registry_mutex;
// The map lives on the heap and is never freed, so stock handles can still be looked up during
// static destruction at exit. It maps each live object's address to the kind it had when it was
// registered.
std::unordered_map<const void*, Kind>& objects() {
  static auto* m = new std::unordered_map<const void*, Kind>;  // never destroyed: stock objects outlive exit
  return *m;
}
// Maps a bitmap handle to its bookkeeping. Entries come from make_bitmap or from bitmap_from
// adopting an engine bitmap, and they leave through forget_bitmap. Like objects(), this map is
// never destroyed.
std::unordered_map<const void*, BitmapInfo*>& bitmaps() {
  static auto* m = new std::unordered_map<const void*, BitmapInfo*>;
  return *m;
}

// Casts a handle only when the registry holds it with the expected kind. A brush passed as a pen,
// a freed pointer or a foreign pointer gives nullptr, and the pointer is never dereferenced before
// this check passes.
template <class T>
T* find_as(const void* h, Kind kind) {
  if (h == nullptr) return nullptr;
  std::lock_guard lock(registry_mutex);
  const auto it = objects().find(h);
  if (it == objects().end() || it->second != kind) return nullptr;
  return static_cast<T*>(const_cast<Object*>(static_cast<const Object*>(h)));
}

// The classic light-gray Windows scheme.
constexpr COLORREF system_colours[] = {
    RGB(192, 192, 192),  // scroll bar
    RGB(0, 128, 128),    // desktop
    RGB(0, 0, 128),      // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(192, 192, 192),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(192, 192, 192),  // active border
    RGB(192, 192, 192),  // inactive border
    RGB(128, 128, 128),  // application workspace
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // gray text
    RGB(0, 0, 0),        // button text
    RGB(192, 192, 192),  // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(0, 0, 0),        // 3-D dark shadow
    RGB(223, 223, 223),  // 3-D light
    RGB(0, 0, 0),        // tooltip text
    RGB(255, 255, 225),  // tooltip background
};
// Entry i of the table is the colour GetSysColor returns for index i, so the table order is the
// index order. With 25 entries, index 25 and above count as unknown.
constexpr int system_colour_count = static_cast<int>(std::size(system_colours));

// Sets stock = true, which makes DeleteObject report success without freeing the object. The
// caller still sets the kind and registers the object.
template <class T>
T* make_stock() {
  T* p = new T;
  p->stock = true;
  return p;
}

// Every LOGFONTW field other than height, weight, charset, pitch and face stays zero. The face
// copy stops at 31 characters or at the terminator, so lfFaceName[31] keeps the zero that `new T`
// value-initialisation gave it.
Font* stock_font_of(const char16_t* face, LONG height, LONG weight, BYTE pitch) {
  Font* f = make_stock<Font>();
  f->kind = Kind::font;
  f->lf.lfHeight = height;
  f->lf.lfWeight = weight;
  f->lf.lfCharSet = ANSI_CHARSET;
  f->lf.lfPitchAndFamily = pitch;
  for (int i = 0; i < 31 && face[i]; ++i) f->lf.lfFaceName[i] = face[i];
  register_object(f);
  return f;
}

}  // namespace

// ---- registry ----------------------------------------------------------------------------------------
void register_object(const Object* p) {
  // A reused address simply overwrites its old entry with the new kind.
  std::lock_guard lock(registry_mutex);
  objects()[p] = p->kind;
}
// Erasing an address that is not registered does nothing.
void unregister_object(const Object* p) {
  std::lock_guard lock(registry_mutex);
  objects().erase(p);
}
// Accepts every kind. DeleteObject and GetObjectW then branch on the kind themselves.
Object* find_object(const void* p) {
  if (p == nullptr) return nullptr;
  std::lock_guard lock(registry_mutex);
  return objects().contains(p) ? const_cast<Object*>(static_cast<const Object*>(p)) : nullptr;
}
Dc* dc_from(HDC hdc) {
  return find_as<Dc>(hdc, Kind::dc);
}
Pen* pen_from(const void* h) {
  return find_as<Pen>(h, Kind::pen);
}
Brush* brush_from(const void* h) {
  return find_as<Brush>(h, Kind::brush);
}
Font* font_from(const void* h) {
  return find_as<Font>(h, Kind::font);
}

// Tries the bitmap table first. Any other registered object is refused. Anything else is offered
// to the engine and, if the engine takes it, adopted and recorded, so later lookups of the same
// handle hit the table.
BitmapInfo* bitmap_from(const void* h) {
  if (h == nullptr) return nullptr;
  {
    std::lock_guard lock(registry_mutex);
    const auto it = bitmaps().find(h);
    if (it != bitmaps().end()) return it->second;
    // A live pen, brush, font or DC is not a bitmap, so returning here keeps it away from
    // EngLockSurface.
    if (objects().contains(h)) return nullptr;
  }
  // An engine bitmap made elsewhere (a resource, a driver's band): a window bitmap like ours.
  HBITMAP hbm = static_cast<HBITMAP>(const_cast<void*>(h));
  // The mutex is not held across the engine calls. The surface stays locked for as long as the
  // BitmapInfo exists, and forget_bitmap unlocks it.
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  if (so == nullptr) return nullptr;
  // Only plain bitmap surfaces are adopted. Any other surface is unlocked again before refusing.
  if (so->iType != STYPE_BITMAP) {
    EngUnlockSurface(so);
    return nullptr;
  }
  auto* bm = new (std::nothrow) BitmapInfo;
  if (bm == nullptr) {
    EngUnlockSurface(so);
    return nullptr;
  }
  bm->hbm = hbm;
  bm->so = so;
  bm->mono = so->iBitmapFormat == BMF_1BPP;
  bm->owned = false;
  // The mutex is taken again only for the insert.
  std::lock_guard lock(registry_mutex);
  bitmaps()[h] = bm;
  return bm;
}

BitmapInfo* make_bitmap(LONG cx, LONG cy, ULONG format, bool mono, bool top_down, void* memory, LONG stride) {
  HBITMAP hbm = EngCreateBitmap(SIZEL{cx, cy}, stride, format, top_down ? BMF_TOPDOWN : 0, memory);
  if (hbm == nullptr) return nullptr;
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  auto* bm = so ? new (std::nothrow) BitmapInfo : nullptr;
  if (bm == nullptr) {
    if (so) EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bm->hbm = hbm;
  bm->so = so;
  bm->mono = mono;
  // The map insert can allocate and throw. The catch undoes the lock, the surface and the info in
  // that order. Because the lock_guard lives inside the try, the mutex is already released when
  // the cleanup runs.
  try {
    std::lock_guard lock(registry_mutex);
    bitmaps()[hbm] = bm;
  } catch (const std::bad_alloc&) {
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    delete bm;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return bm;
}

// Removes the table entry first, so no lookup can return a half-freed bitmap. Then it releases the
// engine surface, the optional palette, the DIB memory and the bookkeeping.
void forget_bitmap(BitmapInfo* bm) {
  {
    std::lock_guard lock(registry_mutex);
    bitmaps().erase(bm->hbm);
  }
  EngUnlockSurface(bm->so);
  EngDeleteSurface(reinterpret_cast<HSURF>(bm->hbm));
  if (bm->palette) EngDeletePalette(bm->palette);
  if (bm->memory) MemFree(bm->memory);
  delete bm;
}

namespace {
// Bitmaps are compared by their handle, not by their BitmapInfo, so callers pass bm->hbm for
// bitmaps.
bool state_holds(const DcState& s, const void* obj) {
  return s.pen == obj || s.brush == obj || s.font == obj || (s.bitmap != nullptr && s.bitmap->hbm == obj);
}
// Copies the DC pointers under the lock. Callers then read each DC's state without holding
// registry_mutex.
std::vector<Dc*> live_dcs() {
  std::vector<Dc*> out;
  std::lock_guard lock(registry_mutex);
  for (const auto& [p, kind] : objects())
    if (kind == Kind::dc)
      out.push_back(const_cast<Dc*>(static_cast<const Dc*>(static_cast<const Object*>(p))));
  return out;
}
}  // namespace

// Checks the current state and every SaveDC level. An object that is selected and then saved stays
// undeletable until no level holds it.
bool object_in_use(const void* obj) {
  for (Dc* dc : live_dcs()) {
    if (state_holds(dc->s, obj)) return true;
    for (const DcState& s : dc->saved)
      if (state_holds(s, obj)) return true;
  }
  return false;
}

// Looks only at current states, not saved ones. SelectObject uses it to keep a non-stock bitmap in
// at most one DC at a time.
Dc* dc_holding_bitmap(const BitmapInfo* bm, const Dc* except) {
  for (Dc* dc : live_dcs())
    if (dc != except && dc->s.bitmap == bm) return dc;
  return nullptr;
}

// ---- stock objects -------------------------------------------------------------------------------------
namespace {

// Made once, never destroyed (they may be selected into DCs until the process ends).
struct Stock {
  // Indexed by stock index minus WHITE_PEN.
  Pen* pens[3] = {};       // WHITE_PEN, BLACK_PEN, NULL_PEN
  // Indexed directly by the stock index, since WHITE_BRUSH is 0 and NULL_BRUSH is 5.
  Brush* brushes[6] = {};  // WHITE_BRUSH ... NULL_BRUSH
  // Indexed directly by the stock font constant. Slots in that range that name no font stay null.
  Font* fonts[DEFAULT_GUI_FONT + 1] = {};
  Brush* system[system_colour_count] = {};
  BitmapInfo* bitmap = nullptr;
};

// Built in full on the first call. Function-local static initialisation is thread-safe in C++, so
// concurrent first callers all get the same Stock.
const Stock& stock() {
  static const Stock* const s = [] {
    auto* st = new Stock;
    constexpr COLORREF pen_colours[3] = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0)};
    // The pen kind is not set here. Object's default, Kind::pen, is exactly what these objects
    // need.
    for (int i = 0; i < 3; ++i) {
      Pen* p = make_stock<Pen>();
      p->colour = pen_colours[i];
      if (i == 2) p->style = PS_NULL;
      register_object(p);
      st->pens[i] = p;
    }
    constexpr COLORREF brush_colours[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                           RGB(64, 64, 64), RGB(0, 0, 0)};
    for (int i = 0; i < 6; ++i) {
      Brush* b = make_stock<Brush>();
      b->kind = Kind::brush;
      b->null = i == 5;
      // The null brush keeps colour 0. Painting code checks `null` before it uses the colour.
      b->colour = i < 5 ? brush_colours[i] : 0;
      register_object(b);
      st->brushes[i] = b;
    }
    for (int i = 0; i < system_colour_count; ++i) {
      Brush* b = make_stock<Brush>();
      b->kind = Kind::brush;
      b->colour = system_colours[i];
      register_object(b);
      st->system[i] = b;
    }
    // The faces Windows' stock fonts name; they resolve like any other face.
    st->fonts[SYSTEM_FONT] = stock_font_of(u"System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS);
    st->fonts[DEVICE_DEFAULT_FONT] = st->fonts[SYSTEM_FONT];
    st->fonts[SYSTEM_FIXED_FONT] = stock_font_of(u"Fixedsys", 15, FW_NORMAL, FIXED_PITCH | FF_MODERN);
    st->fonts[ANSI_FIXED_FONT] = stock_font_of(u"Courier", 13, FW_NORMAL, FIXED_PITCH | FF_MODERN);
    st->fonts[OEM_FIXED_FONT] = st->fonts[ANSI_FIXED_FONT];
    st->fonts[ANSI_VAR_FONT] = stock_font_of(u"MS Sans Serif", 13, FW_NORMAL, VARIABLE_PITCH | FF_SWISS);
    st->fonts[DEFAULT_GUI_FONT] = stock_font_of(u"MS Shell Dlg", -11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS);
    // The 1 x 1 monochrome bitmap for fresh memory DCs. If creation fails, it stays null and
    // stock_bitmap returns nullptr.
    st->bitmap = make_bitmap(1, 1, BMF_1BPP, true, true, nullptr, 0);
    if (st->bitmap) st->bitmap->stock = true;
    return st;
  }();
  return *s;
}

}  // namespace

Pen* stock_pen(int index) {
  // For example, BLACK_PEN maps to pens[1].
  if (index < WHITE_PEN || index > NULL_PEN) return nullptr;
  return stock().pens[index - WHITE_PEN];
}
Brush* stock_brush(int index) {
  if (index < WHITE_BRUSH || index > NULL_BRUSH) return nullptr;
  return stock().brushes[index];
}
Font* stock_font(int index) {
  // Indexes in range whose slot is empty still give nullptr.
  if (index < OEM_FIXED_FONT || index > DEFAULT_GUI_FONT) return nullptr;
  return stock().fonts[index];
}
BitmapInfo* stock_bitmap() {
  return stock().bitmap;
}
Brush* system_colour_brush(int index) {
  if (index < 0 || index >= system_colour_count) return nullptr;
  return stock().system[index];
}

}  // namespace nx::wingdi

using namespace nx::wingdi;

// The pen, brush and font ranges do not overlap, so at most one lookup succeeds. For example,
// index 3 fails as a pen and returns brushes[3]. The stock bitmap cannot be reached through this
// function.
HGDIOBJ GetStockObject(int index) {
  return guarded<HGDIOBJ>(nullptr, [&]() -> HGDIOBJ {
    if (Pen* p = stock_pen(index)) return p;
    if (Brush* b = stock_brush(index)) return b;
    if (Font* f = stock_font(index)) return f;
    return invalid<HGDIOBJ>(nullptr);
  });
}

// An unknown index yields 0, which is black, and does not set a last error.
DWORD GetSysColor(int index) {
  return index >= 0 && index < system_colour_count ? system_colours[index] : 0;
}

// An unknown index returns nullptr without setting a last error, because nothing inside the lambda
// throws.
HBRUSH GetSysColorBrush(int index) {
  return guarded<HBRUSH>(nullptr, [&] { return reinterpret_cast<HBRUSH>(system_colour_brush(index)); });
}

// PS_INSIDEFRAME is stored as PS_SOLID. Width 0 is kept, and stroke draws both 0 and 1 as
// one-pixel lines. The kind is left at Object's default, Kind::pen.
HPEN CreatePen(int style, int width, COLORREF colour) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME || width < 0 || width > 10000) return invalid<HPEN>(nullptr);
  return guarded<HPEN>(nullptr, [&] {
    auto* p = new Pen;
    p->style = style == PS_INSIDEFRAME ? PS_SOLID : style;
    p->width = width;
    // Keeps only the low 24 bits (blue, green, red) and drops the top byte.
    p->colour = colour & 0xFFFFFF;
    register_object(p);
    return reinterpret_cast<HPEN>(p);
  });
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  return guarded<HBRUSH>(nullptr, [&] {
    auto* b = new Brush;
    b->kind = Kind::brush;
    b->colour = colour & 0xFFFFFF;
    register_object(b);
    return reinterpret_cast<HBRUSH>(b);
  });
}

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  // Heights outside ±20000 are refused before any allocation.
  if (lf == nullptr || lf->lfHeight < -20000 || lf->lfHeight > 20000) return invalid<HFONT>(nullptr);
  return guarded<HFONT>(nullptr, [&] {
    auto* f = new Font;
    f->kind = Kind::font;
    f->lf = *lf;
    // Forces the face name to end within 32 characters, even when the caller's buffer was not
    // terminated.
    f->lf.lfFaceName[31] = 0;
    register_object(f);
    return reinterpret_cast<HFONT>(f);
  });
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision,
                  DWORD quality, DWORD pitch_and_family, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  // Any nonzero flag becomes 1.
  lf.lfItalic = static_cast<BYTE>(italic != 0);
  lf.lfUnderline = static_cast<BYTE>(underline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(strike_out != 0);
  lf.lfCharSet = static_cast<BYTE>(charset);
  lf.lfOutPrecision = static_cast<BYTE>(out_precision);
  lf.lfClipPrecision = static_cast<BYTE>(clip_precision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  // The copy stops at 31 characters or at the terminator. A null face leaves an empty name, since
  // lf was zeroed.
  for (int i = 0; face != nullptr && i < 31 && face[i]; ++i) lf.lfFaceName[i] = face[i];
  // Goes through CreateFontIndirectW so both entry points share the same height check.
  return CreateFontIndirectW(&lf);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
  if (width < 0 || height < 0 || width > 32767 || height > 32767 || planes != 1 || (bpp != 1 && bpp != 24))
    return invalid<HBITMAP>(nullptr);
  return guarded<HBITMAP>(nullptr, [&]() -> HBITMAP {
    // A zero dimension yields a 1 x 1 monochrome bitmap, and any bits passed in are ignored.
    if (width == 0 || height == 0) {
      width = height = 1;
      bpp = 1;
      bits = nullptr;
    }
    BitmapInfo* bm = make_bitmap(width, height, bpp == 1 ? BMF_1BPP : BMF_24BPP, bpp == 1, true, nullptr, 0);
    if (bm == nullptr) return nullptr;
    if (bits != nullptr) {
      // Device bitmap rows are padded to 2 bytes.
      const std::size_t row = (static_cast<std::size_t>(width) * bpp + 15) / 16 * 2;
      for (LONG y = 0; y < height; ++y)
        std::memcpy(static_cast<BYTE*>(bm->so->pvScan0) + static_cast<std::ptrdiff_t>(y) * bm->so->lDelta,
                    static_cast<const BYTE*>(bits) + row * static_cast<std::size_t>(y),
                    (static_cast<std::size_t>(width) * bpp + 7) / 8);
    }
    return bm->hbm;
  });
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  Dc* dc = nullptr;
  // A null hdc is allowed and leads to the 24-bpp case.
  if (hdc != nullptr && (dc = dc_from(hdc)) == nullptr) return invalid<HBITMAP>(nullptr);
  if (width < 0 || height < 0) return invalid<HBITMAP>(nullptr);
  if (width == 0 || height == 0) return CreateBitmap(0, 0, 1, 1, nullptr);
  if (dc != nullptr && dc->s.bitmap != nullptr && is_mono(*dc->s.bitmap))
    return CreateBitmap(width, height, 1, 1, nullptr);
  // For example, a DC holding an 8-bpp DIB section gets an 8-bpp bitmap with a copy of that
  // section's colour table.
  if (dc != nullptr && dc->s.bitmap != nullptr && dc->s.bitmap->so->iBitmapFormat != BMF_24BPP) {
    // Compatible with a DIB section: the same depth and colours.
    const BitmapInfo& src = *dc->s.bitmap;
    if (width > 32767 || height > 32767) return invalid<HBITMAP>(nullptr);
    return guarded<HBITMAP>(nullptr, [&]() -> HBITMAP {
      BitmapInfo* bm = make_bitmap(width, height, src.so->iBitmapFormat, false, true, nullptr, 0);
      if (bm == nullptr) return nullptr;
      if (src.palette != nullptr) {
        ULONG mode = 0;
        // The first query, with no buffer, returns the entry count n. The second fills n colours.
        const ULONG n = EngQueryPalette(src.palette, &mode, 0, nullptr);
        std::vector<ULONG> colours(n);
        EngQueryPalette(src.palette, &mode, n, colours.data());
        bm->palette = EngCreatePalette(PAL_INDEXED, n, colours.data(), 0, 0, 0);
        nx::gdi::surface_set_palette(reinterpret_cast<HSURF>(bm->hbm), bm->palette);
      }
      return bm->hbm;
    });
  }
  // Reached for a null hdc, a DC without a bitmap, or a 24-bpp target. CreateBitmap applies the
  // 32767 limits here.
  return CreateBitmap(width, height, 1, 24, nullptr);
}

// Returns the previously selected object of the same type. A pen, brush or font is swapped without
// further checks.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr || obj == nullptr) return invalid<HGDIOBJ>(nullptr);
  return guarded<HGDIOBJ>(nullptr, [&]() -> HGDIOBJ {
    if (Pen* p = pen_from(obj)) return std::exchange(dc->s.pen, p);
    if (Brush* b = brush_from(obj)) return std::exchange(dc->s.brush, b);
    if (Font* f = font_from(obj)) return std::exchange(dc->s.font, f);
    BitmapInfo* bm = bitmap_from(obj);
    if (bm == nullptr) return invalid<HGDIOBJ>(nullptr);
    // Only the shared stock bitmap may be selected into several DCs at once.
    if (!bm->stock && dc_holding_bitmap(bm, dc) != nullptr) return invalid<HGDIOBJ>(nullptr);
    BitmapInfo* old = std::exchange(dc->s.bitmap, bm);
    // nullptr when the DC had no bitmap.
    return old ? old->hbm : nullptr;
  });
}

// A DC handle is refused. A stock object returns TRUE and stays alive. An object still selected or
// saved in a DC returns FALSE with no last error set.
BOOL DeleteObject(HGDIOBJ obj) {
  if (obj == nullptr) return invalid(FALSE);
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (Object* o = find_object(obj)) {
      if (o->kind == Kind::dc) return invalid(FALSE);
      if (o->stock) return TRUE;
      if (object_in_use(obj)) return FALSE;
      // Unregisters before deleting. Each case deletes through its own type, so Font's destructor
      // runs for fonts.
      unregister_object(o);
      switch (o->kind) {
        case Kind::pen:
          delete static_cast<Pen*>(o);
          break;
        case Kind::brush:
          delete static_cast<Brush*>(o);
          break;
        case Kind::font:
          delete static_cast<Font*>(o);
          break;
        case Kind::dc:
          break;
      }
      return TRUE;
    }
    // System colour brushes made with (HBRUSH)(COLOR_x + 1) are not objects: nothing to free.
    if (reinterpret_cast<std::uintptr_t>(obj) <= 64) return TRUE;
    BitmapInfo* bm = bitmap_from(obj);
    if (bm == nullptr) return invalid(FALSE);
    if (bm->stock) return TRUE;
    // The bitmap test goes through its handle, because state_holds compares bitmap handles.
    if (object_in_use(bm->hbm)) return FALSE;
    forget_bitmap(bm);
    return TRUE;
  });
}

int GetObjectW(HGDIOBJ obj, int size, void* buf) {
  return guarded<int>(0, [&]() -> int {
    if (Font* f = font_from(obj)) {
      if (buf == nullptr) return static_cast<int>(sizeof(LOGFONTW));
      if (size < static_cast<int>(sizeof(LOGFONTW))) return invalid(0);
      std::memcpy(buf, &f->lf, sizeof(LOGFONTW));
      return static_cast<int>(sizeof(LOGFONTW));
    }
    if (find_object(obj) != nullptr) return invalid(0);
    BitmapInfo* bm = bitmap_from(obj);
    if (bm == nullptr) return invalid(0);
    if (buf == nullptr) return static_cast<int>(sizeof(BITMAP));
    if (size < static_cast<int>(sizeof(BITMAP))) return invalid(0);
    // Indexed by the BMF_ format constant. Unknown formats give a depth of 0.
    static constexpr WORD depth[] = {0, 1, 4, 8, 16, 24, 32};
    const ULONG fmt = bm->so->iBitmapFormat;
    BITMAP b{};
    b.bmWidth = bm->so->sizlBitmap.cx;
    b.bmHeight = bm->so->sizlBitmap.cy;
    b.bmPlanes = 1;
    b.bmBitsPixel = fmt < std::size(depth) ? depth[fmt] : 0;
    const LONG bits = b.bmWidth * b.bmBitsPixel;
    // DIB sections pad rows to 4 bytes, device bitmaps to 2. For width 10 at 24 bpp: bits = 240,
    // so a DIB gives 271 / 32 * 4 = 32 bytes and a device bitmap gives 255 / 16 * 2 = 30.
    b.bmWidthBytes = bm->dib ? (bits + 31) / 32 * 4 : (bits + 15) / 16 * 2;
    b.bmBits = bm->dib ? bm->memory : nullptr;
    std::memcpy(buf, &b, sizeof b);
    return static_cast<int>(sizeof(BITMAP));
  });
}
