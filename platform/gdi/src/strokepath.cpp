// Path stroking: cosmetic lines one pixel wide (with styles), geometric lines as the union of
// segment, join and cap polygons filled with the winding rule, so overlapping pieces of one
// stroke are painted once even with an XOR mix.
#include <algorithm>
#include <cmath>

#include "scan.h"

using namespace nx::gdi::detail;

namespace nx::gdi::detail {
namespace {

// Computes twice the signed area by the shoelace sum in 64-bit arithmetic, then reverses
// negatively oriented polygons. With every outline wound one way, overlapping segment, join and
// cap pieces add up under the nonzero rule instead of cancelling.
void orient_positive(std::vector<Polygon>& polys) {
  for (Polygon& p : polys) {
    long long area = 0;
    for (std::size_t i = 0; i < p.pts.size(); ++i) {
      const POINTFIX a = p.pts[i], b = p.pts[(i + 1) % p.pts.size()];
      area += static_cast<long long>(a.x) * b.y - static_cast<long long>(b.x) * a.y;
    }
    if (area < 0) std::reverse(p.pts.begin(), p.pts.end());
  }
}

// The square root of |det| is the transform's mean scale for areas. A singular transform falls
// back to 1.0.
double xform_scale(XFORMOBJ* pxo) {
  XFORML m;
  XFORMOBJ_iGetXform(pxo, &m);
  const double det = std::fabs(static_cast<double>(m.eM11) * m.eM22 - static_cast<double>(m.eM12) * m.eM21);
  return det > 0 ? std::sqrt(det) : 1.0;
}

}  // namespace

BOOL stroke_path(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 LINEATTRS* pla, MIX mix) {
  Raster dst;
  Path* path = path_from(ppo);
  if (!raster_of(pso, dst) || path == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const ROP4 rop4 = mix_to_rop4(mix);
  PatternRows pat;
  if (rop4_uses_pattern(rop4) && !prepare_pattern(pat, pbo, dst, pptlBrushOrg))
    return fail(ERROR_INVALID_PARAMETER);
  const std::vector<RECTL> clip = clip_rects(pco, raster_bounds(dst));
  if (clip.empty()) return TRUE;
  const std::vector<Polygon> figs = flatten(*path);
  std::vector<Span> spans;
  // Wide lines become outline polygons in pixels, filled over all rows of the plane with the
  // winding rule.
  if (pla != nullptr && (pla->fl & LA_GEOMETRIC)) {
    std::vector<Polygon> outline;
    const double scale = xform_scale(pxo);
    for (const Polygon& f : figs) geometric_outline(f, *pla, scale, outline);
    orient_positive(outline);
    scan_polygons(outline, true, 0, dst.cy, spans);
  } else {
    LONG xs, ys, den;
    style_steps(dst, xs, ys, den);
    for (const Polygon& f : figs) {
      std::vector<POINTL> pts;
      // Rounds 28.4 fixed point to whole pixels, halves up: 0x28 (2.5) becomes (40 + 8) >> 4 = 3.
      for (const POINTFIX& p : f.pts) pts.push_back(POINTL{(p.x + 8) >> 4, (p.y + 8) >> 4});
      // Repeating the first point makes cosmetic_polyline draw the closing segment.
      if (f.closed && !pts.empty()) pts.push_back(pts.front());
      cosmetic_polyline(pts, pla, xs, ys, den, spans);
    }
  }
  return fill_spans(dst, clip, spans, pat, rop4);
}

}  // namespace nx::gdi::detail

BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  return guarded([&] { return stroke_path(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix); });
}

// Fill first, then the outline on top, both with the fill's mix.
BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  return guarded([&]() -> BOOL {
    if (pboFill != nullptr && !fill_path(pso, ppo, pco, pboFill, pptlBrushOrg, mixFill, flOptions))
      return FALSE;
    if (pboStroke != nullptr)
      return stroke_path(pso, ppo, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill);
    return TRUE;
  });
}
