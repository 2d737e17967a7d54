// Device contexts: creation, saved states, origins, the clip rectangle, the screen's capabilities,
// colours and modes; and the helpers that hand a DC's state to the engine.
#include <algorithm>
#include <utility>

#include "wingdi-private.h"

namespace nx::wingdi {

namespace {

// The screen every DC is compatible with. The sizes in millimetres are chosen so that
// RES x 25.4 / SIZE truncates to 96, the resolution the dialogs' font sizes assume:
// 1920 x 25.4 / 508 = 96.0 and 1080 x 25.4 / 285 = 96.25.
constexpr int screen_width = 1920, screen_height = 1080;
constexpr int screen_width_mm = 508, screen_height_mm = 285;
// BITSPIXEL reports 24, and NUMCOLORS reports -1, the value used for devices with more than 256
// colours.
constexpr int screen_dpi = 96, screen_bits = 24;

}  // namespace

// The mapping is a pure translation with no scaling: device = logical - window origin + viewport
// origin. Example: window (100,0), viewport (10,10) and logical (150,5) give device (60,15).
POINTL to_device(const Dc& dc, LONG x, LONG y) {
  return POINTL{x - dc.s.window.x + dc.s.viewport.x, y - dc.s.window.y + dc.s.viewport.y};
}
// The exact inverse of to_device.
POINTL to_logical(const Dc& dc, LONG x, LONG y) {
  return POINTL{x + dc.s.window.x - dc.s.viewport.x, y + dc.s.window.y - dc.s.viewport.y};
}
// Reorders the mapped corners so the result is ordered even if r's edges were reversed.
RECTL to_device(const Dc& dc, const RECT& r) {
  const POINTL a = to_device(dc, r.left, r.top), b = to_device(dc, r.right, r.bottom);
  return RECTL{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

COLORREF nearest_mono(COLORREF c) {
  // The same gray the engine uses: (77 R + 151 G + 28 B) / 256.
  const ULONG gray = (77 * GetRValue(c) + 151 * GetGValue(c) + 28 * GetBValue(c)) >> 8;
  // Example: pure red gives (77 * 255) >> 8 = 76, so black; mid gray 128 gives 128, so white.
  return gray >= 128 ? RGB(255, 255, 255) : RGB(0, 0, 0);
}

// With nearest set and a monochrome target, the colour is first snapped to black or white. The
// high byte is always stripped.
EngineBrush::EngineBrush(COLORREF colour, const BitmapInfo& bm, bool nearest) {
  if (nearest && is_mono(bm)) colour = nearest_mono(colour);
  bo = nx::gdi::create_solid_brush(nullptr, colour & 0xFFFFFF);
  if (bo == nullptr) throw std::bad_alloc();
}
EngineBrush::~EngineBrush() {
  nx::gdi::delete_brush(bo);
}

// Starts from the whole surface and cuts it by the DC's device-space clip, if any, and by extra.
// When nothing remains, no clip object is created and empty is left as initialised.
DrawClip::DrawClip(const Dc& dc, const RECTL* extra) {
  const SURFOBJ* so = dc.s.bitmap->so;
  RECTL r{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
  auto cut = [&r](const RECTL& c) {
    r = RECTL{std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right),
              std::min(r.bottom, c.bottom)};
  };
  if (dc.s.clipped) cut(dc.s.clip);
  if (extra != nullptr) cut(*extra);
  if (r.left >= r.right || r.top >= r.bottom) return;
  empty = false;
  bounds = r;
  co = nx::gdi::create_clip(nx::gdi::Region(r));
  if (co == nullptr) throw std::bad_alloc();
}
DrawClip::~DrawClip() {
  // Only a clip the constructor created is deleted.
  if (co) EngDeleteClip(co);
}

// Fills r, in device coordinates, with the brush under the given ROP3. An empty or fully clipped
// area succeeds without drawing.
BOOL paint_rect(const Dc& dc, const RECTL& r, BRUSHOBJ* bo, BYTE rop3) {
  if (r.left >= r.right || r.top >= r.bottom) return TRUE;
  DrawClip clip(dc, &r);
  if (clip.empty) return TRUE;
  RECTL target = r;
  POINTL org{0, 0};
  return EngBitBlt(dc.s.bitmap->so, nullptr, nullptr, clip.co, nullptr, &target, nullptr, nullptr, bo, &org,
                   rop3 * 0x101u);
}

}  // namespace nx::wingdi

using namespace nx::wingdi;

HDC CreateCompatibleDC(HDC hdc) {
  // The reference DC is only checked for validity. Every new DC starts on the stock bitmap,
  // whatever hdc was.
  if (hdc != nullptr && dc_from(hdc) == nullptr) return invalid<HDC>(nullptr);
  return guarded<HDC>(nullptr, [&]() -> HDC {
    BitmapInfo* bm = stock_bitmap();
    if (bm == nullptr) return nullptr;
    auto* dc = new Dc;
    dc->kind = Kind::dc;
    dc->s.pen = stock_pen(BLACK_PEN);
    dc->s.brush = stock_brush(WHITE_BRUSH);
    dc->s.font = stock_font(SYSTEM_FONT);
    dc->s.bitmap = bm;
    // The Dc pointer itself serves as the returned HDC once it is registered.
    register_object(dc);
    return dc;
  });
}

BOOL DeleteDC(HDC hdc) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(FALSE);
  unregister_object(dc);
  // The saved-state stack goes with the DC.
  delete dc;
  return TRUE;
}

int SaveDC(HDC hdc) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(0);
  return guarded<int>(0, [&] {
    // Pushes a copy of the whole state and returns the new depth, so the first save returns 1.
    dc->saved.push_back(dc->s);
    return static_cast<int>(dc->saved.size());
  });
}

BOOL RestoreDC(HDC hdc, int level) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(FALSE);
  const int depth = static_cast<int>(dc->saved.size());
  // A positive level is absolute and a negative one counts back from the newest save. Example:
  // depth 3 with level -1 gives target 3, and level -3 gives target 1.
  const int target = level < 0 ? depth + level + 1 : level;
  if (level == 0 || target < 1 || target > depth) return invalid(FALSE);
  // Copied before the stack is shrunk, because resize destroys the entry.
  const DcState s = dc->saved[static_cast<std::size_t>(target - 1)];
  // A bitmap cannot come back while another DC has taken it meanwhile.
  if (!s.bitmap->stock && dc_holding_bitmap(s.bitmap, dc) != nullptr) return invalid(FALSE);
  dc->s = s;
  // Keeps only the saves below the restored one; restoring level 1 empties the stack.
  dc->saved.resize(static_cast<std::size_t>(target - 1));
  return TRUE;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(FALSE);
  // The previous origin is reported before it is overwritten.
  if (old) *old = dc->s.viewport;
  dc->s.viewport = POINT{x, y};
  return TRUE;
}
BOOL GetViewportOrgEx(HDC hdc, POINT* pt) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr || pt == nullptr) return invalid(FALSE);
  *pt = dc->s.viewport;
  return TRUE;
}
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(FALSE);
  if (old) *old = dc->s.window;
  dc->s.window = POINT{x, y};
  return TRUE;
}
BOOL GetWindowOrgEx(HDC hdc, POINT* pt) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr || pt == nullptr) return invalid(FALSE);
  *pt = dc->s.window;
  return TRUE;
}

BOOL DPtoLP(HDC hdc, POINT* pts, int count) {
  Dc* dc = dc_from(hdc);
  // The points are converted in place. A count of 0 with null points succeeds.
  if (dc == nullptr || count < 0 || (pts == nullptr && count > 0)) return invalid(FALSE);
  for (int i = 0; i < count; ++i) pts[i] = to_logical(*dc, pts[i].x, pts[i].y);
  return TRUE;
}
BOOL LPtoDP(HDC hdc, POINT* pts, int count) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr || count < 0 || (pts == nullptr && count > 0)) return invalid(FALSE);
  for (int i = 0; i < count; ++i) pts[i] = to_device(*dc, pts[i].x, pts[i].y);
  return TRUE;
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(0);
  // Converted to device space and ordered, then intersected with any existing clip. The surface
  // bounds are applied later by DrawClip.
  RECTL r = to_device(*dc, RECT{left, top, right, bottom});
  if (dc->s.clipped)
    r = RECTL{std::max(r.left, dc->s.clip.left), std::max(r.top, dc->s.clip.top),
              std::min(r.right, dc->s.clip.right), std::min(r.bottom, dc->s.clip.bottom)};
  // An empty intersection is stored as the all-zero rectangle, so later draws are clipped away
  // entirely.
  if (r.left >= r.right || r.top >= r.bottom) r = RECTL{0, 0, 0, 0};
  dc->s.clipped = true;
  dc->s.clip = r;
  return r.right > r.left ? SIMPLEREGION : NULLREGION;
}

int SelectClipRgn(HDC hdc, void* hrgn) {
  Dc* dc = dc_from(hdc);
  // Only a null region is accepted; it removes clipping. Any real region is rejected.
  if (dc == nullptr || hrgn != nullptr) return invalid(0);
  dc->s.clipped = false;
  return SIMPLEREGION;
}

int GetClipBox(HDC hdc, RECT* rc) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr || rc == nullptr) return invalid(0);
  RECTL r{0, 0, dc->s.bitmap->so->sizlBitmap.cx, dc->s.bitmap->so->sizlBitmap.cy};
  // Without a clip the whole bitmap is reported, mapped back to logical coordinates.
  if (dc->s.clipped) r = dc->s.clip;
  const POINTL a = to_logical(*dc, r.left, r.top), b = to_logical(*dc, r.right, r.bottom);
  *rc = RECT{a.x, a.y, b.x, b.y};
  return r.right > r.left ? SIMPLEREGION : NULLREGION;
}

int GetDeviceCaps(HDC hdc, int index) {
  if (dc_from(hdc) == nullptr) return invalid(0);
  // The values are fixed and independent of the DC. Unknown indices return 0.
  switch (index) {
    case TECHNOLOGY:
      return static_cast<int>(DT_RASDISPLAY);
    case HORZSIZE:
      return screen_width_mm;
    case VERTSIZE:
      return screen_height_mm;
    case HORZRES:
      return screen_width;
    case VERTRES:
      return screen_height;
    case BITSPIXEL:
      return screen_bits;
    case PLANES:
      return 1;
    case NUMCOLORS:
      return -1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return screen_dpi;
    default:
      return 0;
  }
}

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(CLR_INVALID);
  // Only the low 24 bits are stored, and the previous colour is returned.
  return std::exchange(dc->s.text, colour & 0xFFFFFF);
}
COLORREF GetTextColor(HDC hdc) {
  Dc* dc = dc_from(hdc);
  return dc ? dc->s.text : invalid(CLR_INVALID);
}
COLORREF SetBkColor(HDC hdc, COLORREF colour) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(CLR_INVALID);
  return std::exchange(dc->s.bk, colour & 0xFFFFFF);
}
COLORREF GetBkColor(HDC hdc) {
  Dc* dc = dc_from(hdc);
  return dc ? dc->s.bk : invalid(CLR_INVALID);
}
int SetBkMode(HDC hdc, int mode) {
  Dc* dc = dc_from(hdc);
  // Only OPAQUE and TRANSPARENT are accepted.
  if (dc == nullptr || (mode != OPAQUE && mode != TRANSPARENT)) return invalid(0);
  return std::exchange(dc->s.bk_mode, mode);
}
int GetBkMode(HDC hdc) {
  Dc* dc = dc_from(hdc);
  return dc ? dc->s.bk_mode : invalid(0);
}
UINT SetTextAlign(HDC hdc, UINT align) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(GDI_ERROR);
  // Flags outside update-position, centre and baseline are dropped without error.
  return std::exchange(dc->s.align, align & (TA_UPDATECP | TA_CENTER | TA_BASELINE));
}
UINT GetTextAlign(HDC hdc) {
  Dc* dc = dc_from(hdc);
  return dc ? dc->s.align : invalid(GDI_ERROR);
}
int SetStretchBltMode(HDC hdc, int mode) {
  Dc* dc = dc_from(hdc);
  // Modes outside STRETCH_ANDSCANS to STRETCH_HALFTONE are rejected.
  if (dc == nullptr || mode < STRETCH_ANDSCANS || mode > STRETCH_HALFTONE) return invalid(0);
  return std::exchange(dc->s.stretch_mode, mode);
}
int GetStretchBltMode(HDC hdc) {
  Dc* dc = dc_from(hdc);
  return dc ? dc->s.stretch_mode : invalid(0);
}
