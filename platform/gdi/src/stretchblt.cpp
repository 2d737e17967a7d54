// Stretching blits: nearest-pixel scaling (COLORONCOLOR; BLACKONWHITE and WHITEONBLACK behave the
// same), HALFTONE onto 1-bpp planes with the device's threshold cell at the given halftone origin
// (onto deeper planes HALFTONE writes the colour itself: gray on 8 bpp, B, G, R on 24 bpp), and
// mirroring when one of the rectangles is inverted.
//
// A mask is taken at the source's resolution: mask pixel (pptlMask + source offset) decides for
// the destination pixel that source pixel lands on.
#include "raster.h"

using namespace nx::gdi::detail;

namespace {

BOOL stretch(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
             POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  Raster dst, src, mask;
  if (prclDest == nullptr || prclSrc == nullptr || !raster_of(psoDest, dst) || !raster_of(psoSrc, src))
    return fail(ERROR_INVALID_PARAMETER);
  if (iMode < BLACKONWHITE || iMode > HALFTONE) return fail(ERROR_INVALID_PARAMETER);
  if (psoMask != nullptr && (!raster_of(psoMask, mask) || mask.bits != 1))
    return fail(ERROR_INVALID_PARAMETER);
  const bool flipx = (prclDest->right < prclDest->left) != (prclSrc->right < prclSrc->left);
  const bool flipy = (prclDest->bottom < prclDest->top) != (prclSrc->bottom < prclSrc->top);
  const RECTL dr = rect_ordered(*prclDest), sr = rect_ordered(*prclSrc);
  const LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top, sw = sr.right - sr.left,
             sh = sr.bottom - sr.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return TRUE;

  SourceRows rows;
  RasterCopy keep;
  detach_overlap(src, dst, 0, std::min(sr.bottom, src.cy), keep);
  prepare_source(rows, src, pxlo, dst, iMode == HALFTONE, pptlHTOrg);
  RECTL area = rect_intersect(dr, raster_bounds(dst));
  const bool same_size = dw == sw && dh == sh && !flipx && !flipy;
  if (same_size) {
    rows.dx = sr.left - dr.left;
    rows.dy = sr.top - dr.top;
    area = rect_intersect(area, RECTL{-rows.dx, -rows.dy, src.cx - rows.dx, src.cy - rows.dy});
  } else {
    rows.stretched = true;
    rows.xbase = dr.left;
    rows.ybase = dr.top;
    rows.xmap.resize(static_cast<std::size_t>(dw));
    rows.ymap.resize(static_cast<std::size_t>(dh));
    // Destination cells whose source cell lies outside the bitmap are left alone; the maps are
    // monotonic, so the cells kept form one rectangle.
    LONG xa = dr.right, xb = dr.left, ya = dr.bottom, yb = dr.top;
    for (LONG i = 0; i < dw; ++i) {
      const LONG s = stretch_cell(i, dw, sr.left, sw, flipx);
      rows.xmap[static_cast<std::size_t>(i)] = s;
      if (s >= 0 && s < src.cx) {
        xa = std::min(xa, dr.left + i);
        xb = std::max(xb, dr.left + i + 1);
      }
    }
    for (LONG i = 0; i < dh; ++i) {
      const LONG s = stretch_cell(i, dh, sr.top, sh, flipy);
      rows.ymap[static_cast<std::size_t>(i)] = s;
      if (s >= 0 && s < src.cy) {
        ya = std::min(ya, dr.top + i);
        yb = std::max(yb, dr.top + i + 1);
      }
    }
    area = rect_intersect(area, RECTL{xa, ya, xb, yb});
  }
  if (rect_empty(area)) return TRUE;
  const std::vector<RECTL> rects = clip_rects(pco, area);
  if (mask.scan0 == nullptr) return blit_rects(dst, rects, &rows, nullptr, nullptr, 0xCCCC);

  // With a mask: the source offset of each destination cell picks the mask pixel.
  const POINTL mp = pptlMask ? *pptlMask : POINTL{0, 0};
  for (const RECTL& r : rects) {
    const RowSpan sp = row_span(dst.bits, r.left, r.right);
    BYTE* sbuf = scratch(0, sp.nbytes + 8);
    BYTE* mbuf = scratch(2, sp.nbytes + 8);
    for (LONG y = r.top; y < r.bottom; ++y) {
      rows.row(y, r.left, r.right, sbuf, sp.bitoff);
      const LONG sy = rows.stretched ? rows.ymap[static_cast<std::size_t>(y - dr.top)] : y + rows.dy;
      const LONG my = mp.y + (sy - sr.top);
      for (LONG x = r.left; x < r.right; ++x) {
        const LONG sx = rows.stretched ? rows.xmap[static_cast<std::size_t>(x - dr.left)] : x + rows.dx;
        const LONG mx = mp.x + (sx - sr.left);
        const bool on = my >= 0 && my < mask.cy && mx >= 0 && mx < mask.cx && get_pixel(mask.row(my), 1, mx);
        put_pixel(mbuf, dst.bits, sp.bitoff, x - r.left, on ? 0xFFFFFFFF : 0);
      }
      combine_row(dst.row(y) + sp.byte0, sbuf, nullptr, mbuf, sp, 0xAACC);
    }
  }
  return TRUE;
}

}  // namespace

BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  (void)pca;  // colour adjustment is not applied: the driver's thresholds carry the device's tone curve
  return guarded([&] {
    return stretch(psoDest, psoSrc, psoMask, pco, pxlo, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
  });
}
