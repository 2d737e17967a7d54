// Transparent blits: the source stretched by nearest pixel, every source pixel whose value (in
// the source's own format, the alpha byte of 32-bpp pixels ignored) equals iTransColor left out.
#include "raster.h"

using namespace nx::gdi::detail;

namespace {

// Each destination pixel takes its source pixel by nearest-cell stretching, without mirroring.
BOOL transparent_blt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                     RECTL* prclSrc, ULONG iTransColor) {
  Raster dst, src;
  if (prclDst == nullptr || prclSrc == nullptr || !raster_of(psoDst, dst) || !raster_of(psoSrc, src))
    return fail(ERROR_INVALID_PARAMETER);
  const RECTL dr = rect_ordered(*prclDst), sr = rect_ordered(*prclSrc);
  const LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top, sw = sr.right - sr.left,
             sh = sr.bottom - sr.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return TRUE;
  // Drops the alpha byte of the key to match 32-bpp source values read below.
  const ULONG key = src.bits == 32 ? (iTransColor & 0xFFFFFF) : iTransColor;
  RasterCopy keep;
  detach_overlap(src, dst, 0, src.cy, keep);
  const std::vector<RECTL> rects = clip_rects(pco, rect_intersect(dr, raster_bounds(dst)));
  // For each clipped row, fills col with colours and cov with 1 for pixels to draw. It returns
  // whether any pixel in the row is drawn.
  return draw_colour_rows(dst, rects, nullptr, [&](LONG y, LONG x0, LONG x1, ULONG* col, BYTE* cov) {
    const LONG sy = stretch_cell(y - dr.top, dh, sr.top, sh, false);
    bool any = false;
    for (LONG x = x0; x < x1; ++x) {
      const LONG sx = stretch_cell(x - dr.left, dw, sr.left, sw, false);
      cov[x - x0] = 0;
      // Destination cells whose source cell falls outside the bitmap stay uncovered.
      if (sx < 0 || sx >= src.cx || sy < 0 || sy >= src.cy) continue;
      ULONG v = get_pixel(src.row(sy), src.bits, sx);
      if (src.bits == 32) v &= 0xFFFFFF;
      if (v == key) continue;
      col[x - x0] = source_colour(src, pxlo, v);
      cov[x - x0] = 1;
      any = true;
    }
    return any;
  });
}

}  // namespace

BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
  (void)ulReserved;
  return guarded([&] { return transparent_blt(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor); });
}
