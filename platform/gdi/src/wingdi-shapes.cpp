// Lines and shapes: pen outlines through EngStrokePath (one-pixel pens as the engine's cosmetic
// lines, which leave out each segment's last pixel as Windows does; wider pens as round-ended
// geometric strokes), insides through EngFillPath or a brush blit, pixels read through EngCopyBits.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "wingdi-private.h"

namespace nx::wingdi {

namespace {

// Pixel centres of the figure in device pixels; a path point is a pixel centre.
struct Pt {
  double x, y;
};

// Coordinates become FIX, 28.4 fixed point, so 2.5 pixels becomes 40. pts must not be empty. Any
// engine failure deletes the partial path and throws bad_alloc, which guarded reports as
// ERROR_NOT_ENOUGH_MEMORY.
PATHOBJ* make_path(const std::vector<Pt>& pts, bool closed) {
  PATHOBJ* path = nx::gdi::create_path();
  if (path == nullptr) throw std::bad_alloc();
  auto fx = [](const Pt& p) {
    return POINTFIX{static_cast<FIX>(std::lround(p.x * 16)), static_cast<FIX>(std::lround(p.y * 16))};
  };
  bool ok = nx::gdi::path_move_to(path, fx(pts[0]));
  for (std::size_t i = 1; ok && i < pts.size(); ++i) ok = nx::gdi::path_line_to(path, fx(pts[i]));
  if (ok && closed) ok = nx::gdi::path_close(path);
  if (!ok) {
    EngDeletePath(path);
    throw std::bad_alloc();
  }
  return path;
}

// Windows' cosmetic pen styles in pixels: dash, gap, ...
const std::vector<FLOAT_LONG>& style_of(int style) {
  auto make = [](std::initializer_list<LONG> v) {
    std::vector<FLOAT_LONG> out;
    for (LONG x : v) out.push_back(FLOAT_LONG{.l = x});
    return out;
  };
  // These vectors are built once. PS_SOLID and every other style get the empty `none`, which means
  // an unstyled line.
  static const std::vector<FLOAT_LONG> dash = make({18, 6}), dot = make({3, 3}), dashdot = make({9, 6, 3, 6}),
                                       dashdotdot = make({9, 3, 3, 3, 3, 3}), none;
  switch (style) {
    case PS_DASH:
      return dash;
    case PS_DOT:
      return dot;
    case PS_DASHDOT:
      return dashdot;
    case PS_DASHDOTDOT:
      return dashdotdot;
    default:
      return none;
  }
}

// Nothing to draw counts as success: no pen, PS_NULL, fewer than two points, or a fully clipped
// DC. The pen colour uses the nearest-black-or-white rule on monochrome targets.
BOOL stroke(const Dc& dc, const std::vector<Pt>& pts, bool closed) {
  const Pen* pen = dc.s.pen;
  if (pen == nullptr || pen->style == PS_NULL || pts.size() < 2) return TRUE;
  DrawClip clip(dc);
  if (clip.empty) return TRUE;
  EngineBrush brush(pen->colour, *dc.s.bitmap, true);
  PATHOBJ* path = make_path(pts, closed);
  LINEATTRS la{};
  std::vector<FLOAT_LONG> style;
  XFORMOBJ* xo = nullptr;
  if (pen->width <= 1) {
    la.elWidth.l = 1;
    // The style is copied into a local vector, so la.pstyle points at storage that lives until
    // EngStrokePath returns.
    style = style_of(pen->style);
    if (!style.empty()) {
      la.fl = LA_STYLED;
      la.cstyle = static_cast<ULONG>(style.size());
      la.pstyle = style.data();
    }
  } else {
    // Wide pens are solid with round ends and joins, whatever style was asked for.
    la.fl = LA_GEOMETRIC;
    la.iJoin = JOIN_ROUND;
    la.iEndCap = ENDCAP_ROUND;
    la.elWidth.e = static_cast<FLOATL>(pen->width);
    la.eMiterLimit = 10;
    // An identity transform keeps the geometric width in device pixels. It is deleted after the
    // stroke, together with the path.
    xo = nx::gdi::create_xform(XFORML{1, 0, 0, 1, 0, 0});
  }
  POINTL org{0, 0};
  const BOOL ok = EngStrokePath(dc.s.bitmap->so, path, clip.co, xo, brush.bo, &org, &la, copy_pen_mix);
  if (xo) nx::gdi::delete_xform(xo);
  EngDeletePath(path);
  return ok;
}

// Needs at least three points. Fills with even-odd (alternate) rule and, unlike stroke, a halftone
// brush on monochrome targets.
BOOL fill(const Dc& dc, const std::vector<Pt>& pts) {
  const Brush* b = dc.s.brush;
  if (b == nullptr || b->null || pts.size() < 3) return TRUE;
  DrawClip clip(dc);
  if (clip.empty) return TRUE;
  EngineBrush brush(b->colour, *dc.s.bitmap, false);
  PATHOBJ* path = make_path(pts, true);
  POINTL org{0, 0};
  const BOOL ok = EngFillPath(dc.s.bitmap->so, path, clip.co, brush.bo, &org, copy_pen_mix, FP_ALTERNATEMODE);
  EngDeletePath(path);
  return ok;
}

// The quarter ellipse from angle a0 to a0 + 90 degrees about (cx, cy), as a polyline fine enough
// that no pixel of the curve is missed.
void arc(std::vector<Pt>& out, double cx, double cy, double rx, double ry, double a0) {
  // Finer for larger curves. For example, rx = ry = 10 gives ceil(16) = 16 steps, which is 17
  // points including both ends.
  const int steps = std::max(2, static_cast<int>(std::ceil((rx + ry) * 0.8)));
  for (int i = 0; i <= steps; ++i) {
    const double a = (a0 + 90.0 * i / steps) * std::numbers::pi / 180;
    // Subtracting the sine flips the y axis, because device y grows downward, so increasing angles
    // turn counterclockwise on screen.
    out.push_back(Pt{cx + rx * std::cos(a), cy - ry * std::sin(a)});
  }
}

// The outline through the pixels of box l..r-1, t..b-1 with corner ellipses rw x rh (0: square).
std::vector<Pt> rounded_box(const RECTL& r, double rw, double rh) {
  // rr and b are the last pixel inside the box. The corner sizes are capped at the box size and
  // halved into radii. For example, box 0..10 with rw 20 gives min(20, 9) / 2 = 4.5.
  const double l = r.left, t = r.top, rr = r.right - 1, b = r.bottom - 1;
  rw = std::min(rw, rr - l) / 2;
  rh = std::min(rh, b - t) / 2;
  std::vector<Pt> pts;
  if (rw <= 0 || rh <= 0) return {Pt{l, t}, Pt{rr, t}, Pt{rr, b}, Pt{l, b}};
  // Each arc ends where a straight side begins, and the path's line segments between consecutive
  // arcs draw those sides. When the radii are half the box, all four centres meet and the outline
  // becomes one ellipse.
  arc(pts, rr - rw, t + rh, rw, rh, 0);
  arc(pts, l + rw, t + rh, rw, rh, 90);
  arc(pts, l + rw, b - rh, rw, rh, 180);
  arc(pts, rr - rw, b - rh, rw, rh, 270);
  return pts;
}

BOOL shape(Dc& dc, int left, int top, int right, int bottom, double rw, double rh) {
  const RECTL r = to_device(dc, RECT{left, top, right, bottom});
  // Boxes narrower or shorter than two device pixels draw nothing and return TRUE.
  if (r.right - r.left < 2 || r.bottom - r.top < 2) return TRUE;
  const bool rect = rw <= 0 || rh <= 0;
  if (rect) {
    // The inside: the box without its right column and bottom row, which the pen covers (or, with
    // NULL_PEN, which stay empty, as on Windows).
    if (dc.s.brush != nullptr && !dc.s.brush->null) {
      EngineBrush brush(dc.s.brush->colour, *dc.s.bitmap, false);
      // 0xF0 copies the brush pattern over the destination.
      if (!paint_rect(dc, RECTL{r.left, r.top, r.right - 1, r.bottom - 1}, brush.bo, 0xF0)) return FALSE;
    }
  } else if (!fill(dc, rounded_box(r, rw, rh))) {
    return FALSE;
  }
  // The outline is stroked after the inside is filled, so the pen draws over the fill's edge.
  return stroke(dc, rounded_box(r, rw, rh), true);
}

// Values 1 to 64 are system-colour pseudo-handles, and value v means colour index v - 1. Unknown
// indexes give nullptr, so FillRect and FrameRect fail for them.
const Brush* brush_or_system(HBRUSH h) {
  const auto v = reinterpret_cast<std::uintptr_t>(h);
  if (v >= 1 && v <= 64) return system_colour_brush(static_cast<int>(v) - 1);
  return brush_from(h);
}

// Pixels outside the bitmap or outside the DC's clip read as CLR_INVALID.
COLORREF read_pixel(const Dc& dc, LONG x, LONG y) {
  const SURFOBJ* so = dc.s.bitmap->so;
  if (x < 0 || y < 0 || x >= so->sizlBitmap.cx || y >= so->sizlBitmap.cy) return CLR_INVALID;
  if (dc.s.clipped &&
      (x < dc.s.clip.left || x >= dc.s.clip.right || y < dc.s.clip.top || y >= dc.s.clip.bottom))
    return CLR_INVALID;
  BYTE px[4] = {0, 0, 0, 0};
  // The engine converts the pixel into a 32-bpp surface laid over the local px array.
  TempSurface one(1, 1, BMF_32BPP, px, 4);
  RECTL d{0, 0, 1, 1};
  POINTL s{x, y};
  if (!EngCopyBits(one.so, dc.s.bitmap->so, nullptr, nullptr, &d, &s)) return CLR_INVALID;
  // The 32-bpp bytes come blue, green, red, so they are reordered into a COLORREF.
  return RGB(px[2], px[1], px[0]);
}

}  // namespace

}  // namespace nx::wingdi

using namespace nx::wingdi;

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(FALSE);
  // old receives the previous logical position.
  if (old) *old = dc->s.current;
  dc->s.current = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(FALSE);
  return guarded<BOOL>(FALSE, [&] {
    // Both ends are converted before the current position moves, and it moves even when the stroke
    // fails. Being cosmetic, a one-pixel line leaves out its end pixel.
    const POINTL a = to_device(*dc, dc->s.current.x, dc->s.current.y), b = to_device(*dc, x, y);
    dc->s.current = POINT{x, y};
    return stroke(*dc, {Pt{double(a.x), double(a.y)}, Pt{double(b.x), double(b.y)}}, false);
  });
}

BOOL Polyline(HDC hdc, const POINT* pts, int count) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr || pts == nullptr || count < 2) return invalid(FALSE);
  // Does not use or change the DC's current position.
  return guarded<BOOL>(FALSE, [&] {
    std::vector<Pt> v;
    for (int i = 0; i < count; ++i) {
      const POINTL p = to_device(*dc, pts[i].x, pts[i].y);
      v.push_back(Pt{double(p.x), double(p.y)});
    }
    return stroke(*dc, v, false);
  });
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(FALSE);
  return guarded<BOOL>(FALSE, [&] { return shape(*dc, left, top, right, bottom, 0, 0); });
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(FALSE);
  // Negative corner sizes act as their absolute values.
  return guarded<BOOL>(
      FALSE, [&] { return shape(*dc, left, top, right, bottom, std::abs(width), std::abs(height)); });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(FALSE);
  // Passing the full width and height as the corner size makes the four corner arcs meet into one
  // ellipse.
  return guarded<BOOL>(FALSE, [&] {
    const LONG w = std::abs(right - left), h = std::abs(bottom - top);
    return shape(*dc, left, top, right, bottom, w, h);
  });
}

int FillRect(HDC hdc, const RECT* rc, HBRUSH hbrush) {
  Dc* dc = dc_from(hdc);
  const Brush* b = brush_or_system(hbrush);
  if (dc == nullptr || rc == nullptr || b == nullptr) return invalid(0);
  // A null brush succeeds without drawing.
  if (b->null) return 1;
  return guarded<int>(0, [&] {
    EngineBrush brush(b->colour, *dc->s.bitmap, false);
    return paint_rect(*dc, to_device(*dc, *rc), brush.bo, 0xF0);
  });
}

int FrameRect(HDC hdc, const RECT* rc, HBRUSH hbrush) {
  Dc* dc = dc_from(hdc);
  const Brush* b = brush_or_system(hbrush);
  if (dc == nullptr || rc == nullptr || b == nullptr) return invalid(0);
  if (b->null) return 1;
  return guarded<int>(0, [&]() -> int {
    const RECTL r = to_device(*dc, *rc);
    if (r.left >= r.right || r.top >= r.bottom) return 1;
    EngineBrush brush(b->colour, *dc->s.bitmap, false);
    // Four one-pixel strips along the exclusive edges. For the box 0,0,5,3, the rows are y 0 and 2
    // and the columns are x 0 and 4. Corners are painted twice, with the same result.
    const RECTL sides[4] = {{r.left, r.top, r.right, r.top + 1},
                            {r.left, r.bottom - 1, r.right, r.bottom},
                            {r.left, r.top, r.left + 1, r.bottom},
                            {r.right - 1, r.top, r.right, r.bottom}};
    for (const RECTL& s : sides)
      if (!paint_rect(*dc, s, brush.bo, 0xF0)) return 0;
    return 1;
  });
}

BOOL InvertRect(HDC hdc, const RECT* rc) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr || rc == nullptr) return invalid(FALSE);
  // 0x55 inverts the destination and reads no pattern, as rop3_reads_pattern(0x55) is false, so no
  // brush is passed.
  return guarded<BOOL>(FALSE, [&] { return paint_rect(*dc, to_device(*dc, *rc), nullptr, 0x55); });
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(CLR_INVALID);
  return guarded<COLORREF>(CLR_INVALID, [&] {
    const POINTL p = to_device(*dc, x, y);
    return read_pixel(*dc, p.x, p.y);
  });
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
  Dc* dc = dc_from(hdc);
  if (dc == nullptr) return invalid(CLR_INVALID);
  return guarded<COLORREF>(CLR_INVALID, [&]() -> COLORREF {
    const POINTL p = to_device(*dc, x, y);
    // Points outside the bitmap or the clip fail before anything is drawn.
    if (read_pixel(*dc, p.x, p.y) == CLR_INVALID) return CLR_INVALID;
    EngineBrush brush(colour, *dc->s.bitmap, true);
    if (!paint_rect(*dc, RECTL{p.x, p.y, p.x + 1, p.y + 1}, brush.bo, 0xF0)) return CLR_INVALID;
    // Returns the colour actually stored, read back, which on a monochrome target is the nearer of
    // black and white.
    return read_pixel(*dc, p.x, p.y);
  });
}
