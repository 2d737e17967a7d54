// Path objects in 28.4 fixed point, their enumeration, bounds and flattening.
#include <algorithm>
#include <cmath>

#include "gdi-private.h"

namespace nx::gdi::detail {
namespace {

// A flattened curve stays within this distance (pixels) of the true curve.
constexpr double kFlatness = 0.2;

// A point in pixels, converted from 28.4 by to_d.
struct PointD {
  double x, y;
};

// Splits the curve at t = 0.5 by repeated midpoints until both control points lie within kFlatness
// of the chord from p0 to p3, or 12 levels deep (at most 4096 segments). Only segment end points
// are appended, in 28.4; the caller has already placed p0.
void flatten_bezier(PointD p0, PointD p1, PointD p2, PointD p3, int depth, std::vector<POINTFIX>& out) {
  const double dx = p3.x - p0.x, dy = p3.y - p0.y;
  const double len = std::hypot(dx, dy);
  auto dist = [&](PointD p) {
    // A chord of zero length has no direction, so the distance from p0 is used instead.
    if (len < 1e-9) return std::hypot(p.x - p0.x, p.y - p0.y);
    return std::fabs((p.x - p0.x) * dy - (p.y - p0.y) * dx) / len;
  };
  if (depth >= 12 || (dist(p1) <= kFlatness && dist(p2) <= kFlatness)) {
    out.push_back(
        POINTFIX{static_cast<FIX>(std::lround(p3.x * 16)), static_cast<FIX>(std::lround(p3.y * 16))});
    return;
  }
  auto mid = [](PointD a, PointD b) { return PointD{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  const PointD p01 = mid(p0, p1), p12 = mid(p1, p2), p23 = mid(p2, p3);
  const PointD p012 = mid(p01, p12), p123 = mid(p12, p23), m = mid(p012, p123);
  flatten_bezier(p0, p01, p012, m, depth + 1, out);
  flatten_bezier(m, p123, p23, p3, depth + 1, out);
}

// 28.4 to pixels: 24 becomes 1.5.
PointD to_d(POINTFIX p) {
  return PointD{p.x / 16.0, p.y / 16.0};
}

// kinds[i] describes the point after the start: 1 for a line point, 2 for a Bézier point. A line
// counts as one curve, and a Bézier counts once at each kinds index divisible by three.
void update_header(Path& p) {
  ULONG curves = 0;
  bool beziers = false;
  for (const Figure& f : p.figures) {
    for (std::size_t i = 0; i < f.kinds.size(); ++i) {
      if (f.kinds[i] == 1) {
        ++curves;
      } else {
        beziers = true;
        if ((i % 3) == 0) ++curves;
      }
    }
  }
  p.po.cCurves = curves;
  p.po.fl = beziers ? PO_BEZIERS : 0;
}

}  // namespace

// nullptr for anything not registered as the matching kind; every entry point below relies on this
// check.
Path* path_from(PATHOBJ* ppo) {
  return is_object(ppo, Kind::path) ? reinterpret_cast<Path*>(ppo) : nullptr;
}
Xform* xform_from(XFORMOBJ* pxo) {
  return is_object(pxo, Kind::xform) ? reinterpret_cast<Xform*>(pxo) : nullptr;
}

// Turns every figure into points: line points are copied, and each Bézier triple is replaced by
// its flattened segments. Figures with no points are dropped.
std::vector<Polygon> flatten(const Path& path) {
  std::vector<Polygon> out;
  for (const Figure& f : path.figures) {
    if (f.pts.empty()) continue;
    Polygon poly;
    poly.closed = f.closed;
    poly.pts.push_back(f.pts[0]);
    std::size_t i = 0;
    while (i < f.kinds.size()) {
      // Fewer than three remaining entries cannot make a Bézier, so they are taken as line points.
      if (f.kinds[i] == 1 || i + 2 >= f.kinds.size()) {
        poly.pts.push_back(f.pts[i + 1]);
        ++i;
      } else {
        flatten_bezier(to_d(f.pts[i]), to_d(f.pts[i + 1]), to_d(f.pts[i + 2]), to_d(f.pts[i + 3]), 0,
                       poly.pts);
        i += 3;
      }
    }
    out.push_back(std::move(poly));
  }
  return out;
}

}  // namespace nx::gdi::detail

using namespace nx::gdi::detail;

// The box covers control points as well as end points, so it contains the whole curve. A null or
// empty path gives an all-zero box.
void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx) {
  if (prectfx == nullptr) return;
  *prectfx = RECTFX{0, 0, 0, 0};
  Path* p = path_from(ppo);
  if (p == nullptr) return;
  bool first = true;
  for (const Figure& f : p->figures)
    for (const POINTFIX& pt : f.pts) {
      if (first) {
        *prectfx = RECTFX{pt.x, pt.y, pt.x, pt.y};
        first = false;
      }
      prectfx->xLeft = std::min(prectfx->xLeft, pt.x);
      prectfx->yTop = std::min(prectfx->yTop, pt.y);
      prectfx->xRight = std::max(prectfx->xRight, pt.x);
      prectfx->yBottom = std::max(prectfx->yBottom, pt.y);
    }
}

// Must come before the first PATHOBJ_bEnum, which walks forward from enum_figure.
void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  if (Path* p = path_from(ppo)) p->enum_figure = 0;
}

// One record per figure: its points in order, PD_BEZIERS when the figure has any curve (the
// points after the first then come in Bézier triples only when every segment is a curve;
// mixed figures are handed over flattened).
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  Path* p = path_from(ppo);
  if (p == nullptr || ppd == nullptr) return FALSE;
  ppd->count = 0;
  ppd->flags = 0;
  ppd->pptfx = nullptr;
  while (p->enum_figure < p->figures.size() && p->figures[p->enum_figure].pts.empty()) ++p->enum_figure;
  if (p->enum_figure >= p->figures.size()) return FALSE;
  const Figure& f = p->figures[p->enum_figure++];
  const bool all_curves =
      !f.kinds.empty() && std::all_of(f.kinds.begin(), f.kinds.end(), [](BYTE k) { return k == 2; });
  const bool any_curve = std::any_of(f.kinds.begin(), f.kinds.end(), [](BYTE k) { return k == 2; });
  try {
    if (any_curve && !all_curves) {
      Path one;
      one.figures.push_back(f);
      std::vector<Polygon> flat = flatten(one);
      // enum_buf belongs to the path, so ppd->pptfx stays valid until the next PATHOBJ_bEnum or
      // until the path is deleted.
      p->enum_buf = flat.empty() ? std::vector<POINTFIX>{} : flat[0].pts;
    } else {
      p->enum_buf = f.pts;
    }
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  ppd->pptfx = p->enum_buf.data();
  ppd->count = static_cast<ULONG>(p->enum_buf.size());
  ppd->flags =
      PD_BEGINSUBPATH | PD_ENDSUBPATH | (f.closed ? PD_CLOSEFIGURE : 0) | (all_curves ? PD_BEZIERS : 0);
  // The record is filled even when FALSE comes back for the last figure; FALSE only means there
  // are no more records after it.
  return p->enum_figure < p->figures.size() ? TRUE : FALSE;
}

void EngDeletePath(PATHOBJ* ppo) {
  Path* p = path_from(ppo);
  if (p == nullptr) return;
  unregister_object(p);
  delete p;
}

// A handle that is not a transform reads as identity. The code returned is the most general term
// present: 3 when any rotation or shear is set, then 2 for scale, then 1 for offset.
ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  Xform* x = xform_from(pxo);
  const XFORML m = x ? x->m : XFORML{1, 0, 0, 1, 0, 0};
  if (pxform) *pxform = m;
  if (m.eM12 != 0 || m.eM21 != 0) return 3;  // general
  if (m.eM11 != 1 || m.eM22 != 1) return 2;  // scale
  if (m.eDx != 0 || m.eDy != 0) return 1;    // offset
  return 0;
}

namespace nx::gdi {

PATHOBJ* create_path() {
  auto* p = new (std::nothrow) Path;
  if (p == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  register_object(p, Kind::path);
  return &p->po;
}

namespace {
// Runs one edit and maps its failures to ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER or
// ERROR_NOT_ENOUGH_MEMORY. The header is recomputed only when the edit succeeds.
template <class F>
bool edit(PATHOBJ* ppo, F&& f) {
  Path* p = path_from(ppo);
  if (p == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  try {
    if (!f(*p)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  update_header(*p);
  return true;
}
// The figure that a segment extends: a closed or missing figure starts a new one at the last point.
Figure* open_figure(Path& p) {
  if (p.figures.empty()) return nullptr;
  Figure& f = p.figures.back();
  if (!f.closed) return &f;
  // The new figure begins at the closed figure's first point, where closing returned the pen.
  POINTFIX start = f.pts.front();
  p.figures.emplace_back();
  p.figures.back().pts.push_back(start);
  return &p.figures.back();
}
}  // namespace

// A figure that has only its start point and is still open is moved, not kept as an empty figure.
bool path_move_to(PATHOBJ* ppo, POINTFIX pt) {
  return edit(ppo, [&](Path& p) {
    if (!p.figures.empty() && p.figures.back().kinds.empty() && !p.figures.back().closed)
      p.figures.back().pts[0] = pt;  // a move after a move replaces it
    else
      p.figures.push_back(Figure{{pt}, {}, false});
    return true;
  });
}

// Fails with ERROR_INVALID_PARAMETER when no move has started a figure.
bool path_line_to(PATHOBJ* ppo, POINTFIX pt) {
  return edit(ppo, [&](Path& p) {
    Figure* f = open_figure(p);
    if (f == nullptr) return false;
    f->pts.push_back(pt);
    f->kinds.push_back(1);
    return true;
  });
}

// Adds three points, each marked 2, so PATHOBJ_bEnum and flatten see one Bézier triple.
bool path_bezier_to(PATHOBJ* ppo, POINTFIX c1, POINTFIX c2, POINTFIX end) {
  return edit(ppo, [&](Path& p) {
    Figure* f = open_figure(p);
    if (f == nullptr) return false;
    f->pts.insert(f->pts.end(), {c1, c2, end});
    f->kinds.insert(f->kinds.end(), {2, 2, 2});
    return true;
  });
}

// The next segment after a close starts a new figure through open_figure.
bool path_close(PATHOBJ* ppo) {
  return edit(ppo, [&](Path& p) {
    if (p.figures.empty()) return false;
    p.figures.back().closed = true;
    return true;
  });
}

// Offsets are whole pixels, times 16 for 28.4. Point counts do not change, so the header is left
// as it is.
void path_offset(PATHOBJ* ppo, LONG dx, LONG dy) {
  Path* p = path_from(ppo);
  if (p == nullptr) return;
  for (Figure& f : p->figures)
    for (POINTFIX& pt : f.pts) {
      pt.x += dx * 16;
      pt.y += dy * 16;
    }
}

// The matrix is copied, so the caller's XFORML may go away.
XFORMOBJ* create_xform(const XFORML& xform) {
  auto* x = new (std::nothrow) Xform;
  if (x == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  x->m = xform;
  register_object(x, Kind::xform);
  return &x->xo;
}

void delete_xform(XFORMOBJ* pxo) {
  Xform* x = xform_from(pxo);
  if (x == nullptr) return;
  unregister_object(x);
  delete x;
}

}  // namespace nx::gdi
