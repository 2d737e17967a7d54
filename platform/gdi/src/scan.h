// Scan conversion of polygons and lines into horizontal spans.
#pragma once

#include "raster.h"

namespace nx::gdi::detail {

struct Span {
  LONG y, x0, x1;  // pixels [x0, x1) of row y
};

// Spans of closed polygons (28.4 device coordinates) between rows [ymin, ymax). Pixel centres sit
// on whole coordinates; a pixel is inside when its centre is inside, and a centre exactly on a
// left or top edge counts as inside, on a right or bottom edge as outside, so polygons that
// share an edge never paint a pixel twice. winding: nonzero rule, else alternate (even-odd).
void scan_polygons(const std::vector<Polygon>& polys, bool winding, LONG ymin, LONG ymax,
                   std::vector<Span>& out);

// Fills every span with the brush through the clip rectangles.
BOOL fill_spans(const Raster& dst, std::span<const RECTL> clip, const std::vector<Span>& spans,
                const PatternRows& pat, ROP4 rop4);

// The device's style steps (x, y, denominator), 1, 1, 1 without one.
void style_steps(const Raster& dst, LONG& xs, LONG& ys, LONG& den);

// Pixels of a cosmetic polyline (whole-pixel points), each segment without its last pixel, with
// the style of `la` (nullptr: solid). Appends spans.
void cosmetic_polyline(const std::vector<POINTL>& pts, const LINEATTRS* la, LONG xstep, LONG ystep, LONG den,
                       std::vector<Span>& out);

// Outline polygons of a geometric (wide) stroke of one flattened figure, in pixels.
void geometric_outline(const Polygon& fig, const LINEATTRS& la, double scale, std::vector<Polygon>& out);

// The bodies of EngFillPath and EngStrokePath (shared with EngStrokeAndFillPath).
BOOL fill_path(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
               FLONG flOptions);
BOOL stroke_path(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 LINEATTRS* pla, MIX mix);

}  // namespace nx::gdi::detail
