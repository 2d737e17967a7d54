// Parallelogram blits: the source rectangle mapped onto the parallelogram whose upper-left,
// upper-right and lower-left corners are pptfx[0..2] (28.4), nearest source pixel under each
// destination pixel's centre; HALFTONE onto 1 bpp halftones at the brush origin. A mask (at the
// source's resolution, from pptl) keeps destination pixels whose source pixel is masked out.
#include <cmath>

#include "raster.h"

using namespace nx::gdi::detail;

namespace {

// Each destination pixel centre in the parallelogram's bounding box is solved back to (u, v) in
// the unit square, then scaled to a source pixel. The pixel's colour is written only when it is
// inside the square, inside the source and not masked out.
BOOL plg_blt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
             POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl, ULONG iMode) {
  Raster dst, src, mask;
  if (pptfx == nullptr || prcl == nullptr || !raster_of(psoTrg, dst) || !raster_of(psoSrc, src))
    return fail(ERROR_INVALID_PARAMETER);
  if (psoMsk != nullptr && (!raster_of(psoMsk, mask) || mask.bits != 1)) return fail(ERROR_INVALID_PARAMETER);
  const RECTL sr = rect_ordered(*prcl);
  const LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  // An empty source rectangle draws nothing and still succeeds.
  if (sw <= 0 || sh <= 0) return TRUE;
  const double ax = pptfx[0].x / 16.0, ay = pptfx[0].y / 16.0;
  const double e1x = (pptfx[1].x - pptfx[0].x) / 16.0, e1y = (pptfx[1].y - pptfx[0].y) / 16.0;
  const double e2x = (pptfx[2].x - pptfx[0].x) / 16.0, e2y = (pptfx[2].y - pptfx[0].y) / 16.0;
  const double det = e1x * e2y - e1y * e2x;
  // Collinear corners make a parallelogram with no area; nothing is drawn.
  if (std::fabs(det) < 1e-9) return TRUE;
  const double xs[4] = {ax, ax + e1x, ax + e2x, ax + e1x + e2x},
               ys[4] = {ay, ay + e1y, ay + e2y, ay + e1y + e2y};
  RECTL box{static_cast<LONG>(std::floor(*std::min_element(xs, xs + 4))),
            static_cast<LONG>(std::floor(*std::min_element(ys, ys + 4))),
            static_cast<LONG>(std::ceil(*std::max_element(xs, xs + 4))),
            static_cast<LONG>(std::ceil(*std::max_element(ys, ys + 4)))};
  // The bounding box of the four corners, floored and ceiled to whole pixels, then limited to the
  // destination.
  box = rect_intersect(box, raster_bounds(dst));
  if (rect_empty(box)) return TRUE;
  RasterCopy keep;
  // If source and destination share memory, every source row is copied first, so the pixels read
  // are the ones from before the blit.
  detach_overlap(src, dst, 0, src.cy, keep);
  Halftone ht;
  // halftone_for fails on destinations other than 1 bpp, so HALFTONE falls back to nearest colours
  // there.
  const bool use_ht = iMode == HALFTONE && halftone_for(dst, pptlBrushOrg, ht);
  const POINTL mp = pptl ? *pptl : POINTL{0, 0};
  const std::vector<RECTL> rects = clip_rects(pco, box);
  return draw_colour_rows(
      dst, rects, use_ht ? &ht : nullptr, [&](LONG y, LONG x0, LONG x1, ULONG* col, BYTE* cov) {
        bool any = false;
        const double py = y + 0.5 - ay;
        for (LONG x = x0; x < x1; ++x) {
          const double px = x + 0.5 - ax;
          // Cramer's rule for p = u * e1 + v * e2. With e1 = (10, 0), e2 = (0, 5) and p = (2.5,
          // 1.5), det = 50, u = 12.5 / 50 = 0.25 and v = 15 / 50 = 0.3.
          const double u = (px * e2y - py * e2x) / det, v = (e1x * py - e1y * px) / det;
          BYTE on = 0;
          if (u >= 0 && u < 1 && v >= 0 && v < 1) {
            // min keeps a u just under 1 from landing one column past the rectangle.
            const LONG sx = sr.left + std::min(sw - 1, static_cast<LONG>(u * sw));
            const LONG sy = sr.top + std::min(sh - 1, static_cast<LONG>(v * sh));
            if (sx >= 0 && sx < src.cx && sy >= 0 && sy < src.cy) {
              on = 1;
              if (mask.scan0 != nullptr) {
                // The mask is read at the same offset into the source rectangle, counted from
                // pptl.
                const LONG mx = mp.x + sx - sr.left, my = mp.y + sy - sr.top;
                on = mx >= 0 && mx < mask.cx && my >= 0 && my < mask.cy && get_pixel(mask.row(my), 1, mx);
              }
              if (on) col[x - x0] = source_colour(src, pxlo, get_pixel(src.row(sy), src.bits, sx));
            }
          }
          // A coverage of 0 leaves that destination pixel unchanged in draw_colour_rows.
          cov[x - x0] = on;
          any = any || on;
        }
        return any;
      });
}

}  // namespace

BOOL EngPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
               ULONG iMode) {
  (void)pca;
  // guarded turns an allocation failure in plg_blt into ERROR_NOT_ENOUGH_MEMORY and FALSE.
  return guarded(
      [&] { return plg_blt(psoTrg, psoSrc, psoMsk, pco, pxlo, pptlBrushOrg, pptfx, prcl, pptl, iMode); });
}
