// Gradient fills: rectangles shaded left to right (RECT_H) or top to bottom (RECT_V), and
// triangles shaded by the barycentric mix of their vertex colours. The colour of pixel x in a
// horizontal rectangle from x0 to x1 is v0 + (v1 - v0) (x - x0) / (x1 - x0). Triangles cover the
// pixels whose centres are inside or on an edge. On 1-bpp planes the colours are halftoned at the
// dither origin.
#include <algorithm>
#include <cmath>

#include "raster.h"

using namespace nx::gdi::detail;

namespace {

// Each 16-bit channel keeps only its high byte, and the weighted sum is rounded and clamped to
// 0..255. For example, weights 0.5, 0.5, 0 over reds 0xFF00 and 0x0000 give 127.5, which rounds to
// 128.
ULONG mix3(const TRIVERTEX* v[3], const double w[3]) {
  double c[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    c[0] += w[i] * (v[i]->Red >> 8);
    c[1] += w[i] * (v[i]->Green >> 8);
    c[2] += w[i] * (v[i]->Blue >> 8);
  }
  auto cl = [](double x) { return static_cast<ULONG>(std::clamp(std::lround(x), 0L, 255L)); };
  return rgb(cl(c[0]), cl(c[1]), cl(c[2]));
}

BOOL gradient_fill(SURFOBJ* psoDest, CLIPOBJ* pco, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                   ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  Raster dst;
  // A call with nMesh 0 may pass a null mesh; it draws nothing and returns TRUE.
  if (!raster_of(psoDest, dst) || pVertex == nullptr || (nMesh > 0 && pMesh == nullptr) ||
      ulMode > GRADIENT_FILL_TRIANGLE)
    return fail(ERROR_INVALID_PARAMETER);
  Halftone ht;
  // Halftoning applies only to 1-bpp destinations. Otherwise nullptr goes on, and colours are
  // encoded through the destination palette.
  const bool use_ht = halftone_for(dst, pptlDitherOrg, ht);
  RECTL limit = raster_bounds(dst);
  // The extents are ordered first, so a reversed rectangle still limits the fill; an empty
  // intersection becomes the all-zero rectangle.
  if (prclExtents != nullptr) limit = rect_intersect(limit, rect_ordered(*prclExtents));
  for (ULONG m = 0; m < nMesh; ++m) {
    if (ulMode == GRADIENT_FILL_TRIANGLE) {
      const GRADIENT_TRIANGLE& t = static_cast<const GRADIENT_TRIANGLE*>(pMesh)[m];
      // A bad index fails the whole call, but meshes before it have already been drawn.
      if (t.Vertex1 >= nVertex || t.Vertex2 >= nVertex || t.Vertex3 >= nVertex)
        return fail(ERROR_INVALID_PARAMETER);
      const TRIVERTEX* v[3] = {&pVertex[t.Vertex1], &pVertex[t.Vertex2], &pVertex[t.Vertex3]};
      // The cross product is twice the signed area, and its sign follows the winding. Dividing the
      // edge functions by it makes the weights non-negative inside for either winding. Zero means
      // the vertices are collinear, and that triangle is skipped.
      const double area = static_cast<double>(v[1]->x - v[0]->x) * (v[2]->y - v[0]->y) -
                          static_cast<double>(v[2]->x - v[0]->x) * (v[1]->y - v[0]->y);
      if (area == 0) continue;
      // RECTL right and bottom are exclusive, so the +1 keeps pixels at the largest vertex
      // coordinates.
      RECTL box{std::min({v[0]->x, v[1]->x, v[2]->x}), std::min({v[0]->y, v[1]->y, v[2]->y}),
                std::max({v[0]->x, v[1]->x, v[2]->x}) + 1, std::max({v[0]->y, v[1]->y, v[2]->y}) + 1};
      const std::vector<RECTL> rects = clip_rects(pco, rect_intersect(box, limit));
      draw_colour_rows(dst, rects, use_ht ? &ht : nullptr,
                       [&](LONG y, LONG x0, LONG x1, ULONG* col, BYTE* cov) {
                         bool any = false;
                         for (LONG x = x0; x < x1; ++x) {
                           double w[3];
                           for (int i = 0; i < 3; ++i) {
                             const TRIVERTEX* a = v[(i + 1) % 3];
                             const TRIVERTEX* b = v[(i + 2) % 3];
                             // This is the edge function of the edge opposite vertex i, divided by
                             // the area, which makes it vertex i's barycentric weight; the three
                             // weights sum to 1. At v[0] itself, w is 1, 0, 0.
                             w[i] = (static_cast<double>(b->x - a->x) * (y - a->y) -
                                     static_cast<double>(b->y - a->y) * (x - a->x)) /
                                    area;
                           }
                           const bool in = w[0] >= 0 && w[1] >= 0 && w[2] >= 0;
                           cov[x - x0] = in;
                           if (in) col[x - x0] = mix3(v, w);
                           any = any || in;
                         }
                         // Reports whether this row covered any pixel.
                         return any;
                       });
      continue;
    }
    const GRADIENT_RECT& g = static_cast<const GRADIENT_RECT*>(pMesh)[m];
    if (g.UpperLeft >= nVertex || g.LowerRight >= nVertex) return fail(ERROR_INVALID_PARAMETER);
    const TRIVERTEX& a = pVertex[g.UpperLeft];
    const TRIVERTEX& b = pVertex[g.LowerRight];
    const RECTL r = rect_ordered(RECTL{a.x, a.y, b.x, b.y});
    if (rect_empty(r)) continue;
    // The vertex whose coordinate is smaller along the shading direction gives the start colour.
    const bool horiz = ulMode == GRADIENT_FILL_RECT_H;
    const TRIVERTEX& c0 = (horiz ? a.x <= b.x : a.y <= b.y) ? a : b;
    // Comparing addresses picks the other vertex even when a and b hold equal values.
    const TRIVERTEX& c1 = &c0 == &a ? b : a;
    // r is non-empty, so span is at least 1 and the division in at() is safe.
    const LONG span = horiz ? r.right - r.left : r.bottom - r.top;
    auto at = [&](LONG pos) {
      // t runs from 0 up to (span - 1) / span, so the last pixel stops short of c1's colour. For
      // example, span 4 with red 0 to 255 gives 0, 64, 128, 191.
      const double t = static_cast<double>(pos) / span;
      auto ch = [t](COLOR16 u, COLOR16 w) {
        return static_cast<ULONG>(std::clamp(std::lround((u >> 8) + ((w >> 8) - (u >> 8)) * t), 0L, 255L));
      };
      return rgb(ch(c0.Red, c1.Red), ch(c0.Green, c1.Green), ch(c0.Blue, c1.Blue));
    };
    const std::vector<RECTL> rects = clip_rects(pco, rect_intersect(r, limit));
    draw_colour_rows(dst, rects, use_ht ? &ht : nullptr,
                     [&](LONG y, LONG x0, LONG x1, ULONG* col, BYTE* cov) {
                       for (LONG x = x0; x < x1; ++x) {
                         // Positions are measured from r, not from the clipped rectangle, so
                         // clipping does not shift the colours.
                         col[x - x0] = horiz ? at(x - r.left) : at(y - r.top);
                         cov[x - x0] = 1;
                       }
                       return true;
                     });
  }
  return TRUE;
}

}  // namespace

BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                     PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  (void)pxlo;  // vertex colours are RGB; the destination's own palette encodes them
  return guarded([&] {
    return gradient_fill(psoDest, pco, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
  });
}
