// Alpha blending: a constant alpha, and with AC_SRC_ALPHA the 32-bpp source's own premultiplied
// alpha: result = source x k + destination x (1 - source alpha x k), k = constant / 255. The
// source is stretched to the destination by nearest pixel. On 1-bpp planes the blended colour
// is halftoned with the device cell anchored at the plane's origin (the call carries no
// halftone origin).
#include "raster.h"

using namespace nx::gdi::detail;

namespace {

BOOL alpha_blend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  Raster dst, src;
  if (prclDest == nullptr || prclSrc == nullptr || pBlendObj == nullptr || !raster_of(psoDest, dst) ||
      !raster_of(psoSrc, src))
    return fail(ERROR_INVALID_PARAMETER);
  const BLENDFUNCTION bf = pBlendObj->BlendFunction;
  if (bf.BlendOp != AC_SRC_OVER) return fail(ERROR_INVALID_PARAMETER);
  const RECTL dr = rect_ordered(*prclDest), sr = rect_ordered(*prclSrc);
  const LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top, sw = sr.right - sr.left,
             sh = sr.bottom - sr.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || bf.SourceConstantAlpha == 0) return TRUE;
  const bool per_pixel = (bf.AlphaFormat & AC_SRC_ALPHA) && src.bits == 32;
  const ULONG k = bf.SourceConstantAlpha;
  RasterCopy keep;
  detach_overlap(src, dst, 0, src.cy, keep);
  Halftone ht;
  const bool use_ht = halftone_for(dst, nullptr, ht);
  const std::vector<RECTL> rects = clip_rects(pco, rect_intersect(dr, raster_bounds(dst)));
  return draw_colour_rows(
      dst, rects, use_ht ? &ht : nullptr, [&](LONG y, LONG x0, LONG x1, ULONG* col, BYTE* cov) {
        const LONG sy = stretch_cell(y - dr.top, dh, sr.top, sh, false);
        bool any = false;
        const BYTE* drow = dst.row(y);
        for (LONG x = x0; x < x1; ++x) {
          const LONG sx = stretch_cell(x - dr.left, dw, sr.left, sw, false);
          cov[x - x0] = 0;
          if (sx < 0 || sx >= src.cx || sy < 0 || sy >= src.cy) continue;
          const ULONG v = get_pixel(src.row(sy), src.bits, sx);
          // Weight of the source: its premultiplied colour times k, its alpha times k.
          const ULONG a = per_pixel ? ((v >> 24) * k + 127) / 255 : k;
          if (per_pixel && a == 0 && (v & 0xFFFFFF) == 0) continue;
          const ULONG s = source_colour(src, pxlo, v);
          const ULONG d = decode_pixel(dst.palette, dst.bits, get_pixel(drow, dst.bits, x));
          ULONG out[3];
          const ULONG sc[3] = {red_of(s), green_of(s), blue_of(s)},
                      dc[3] = {red_of(d), green_of(d), blue_of(d)};
          for (int c = 0; c < 3; ++c) {
            const ULONG v2 = (sc[c] * k + 127) / 255 + (dc[c] * (255 - a) + 127) / 255;
            out[c] = v2 > 255 ? 255 : v2;
          }
          col[x - x0] = rgb(out[0], out[1], out[2]);
          cov[x - x0] = 1;
          any = true;
        }
        return any;
      });
}

}  // namespace

BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  return guarded([&] { return alpha_blend(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj); });
}
