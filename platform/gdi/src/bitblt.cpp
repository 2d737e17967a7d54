// Bit-block transfers with any of the 256 ternary raster operations, a 1-bpp mask (ROP4), a brush
// with its origin and a source through its translation object.
//
// Choices where the interface leaves room: a ROP4 that needs a mask but gets none uses its
// foreground operation everywhere; the target rectangle is cut to the surface and to what the
// source and mask really hold, so nothing is read or written outside a bitmap; an overlapping
// source on the same memory is copied first, so any direction of overlap gives the result of a
// copy through a temporary bitmap.
#include "raster.h"

using namespace nx::gdi::detail;

namespace nx::gdi::detail {

BOOL bitblt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
            POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  Raster dst;
  if (prclTrg == nullptr || !raster_of(psoTrg, dst)) return fail(ERROR_INVALID_PARAMETER);
  const RECTL trg = rect_ordered(*prclTrg);
  RECTL area = rect_intersect(trg, raster_bounds(dst));
  const bool use_src = rop4_uses_source(rop4);
  const bool use_pat = rop4_uses_pattern(rop4);
  bool use_mask = rop4_uses_mask(rop4);
  Raster src, mask;
  if (use_src) {
    if (!raster_of(psoSrc, src)) return fail(ERROR_INVALID_PARAMETER);
    const POINTL sp = pptlSrc ? *pptlSrc : POINTL{trg.left, trg.top};
    const LONG ox = sp.x - trg.left, oy = sp.y - trg.top;
    area = rect_intersect(area, RECTL{-ox, -oy, src.cx - ox, src.cy - oy});
  }
  if (use_mask && psoMask == nullptr) {
    use_mask = false;
    rop4 = (rop4 & 0xFF) * 0x101u;
  }
  if (use_mask && (!raster_of(psoMask, mask) || mask.bits != 1)) return fail(ERROR_INVALID_PARAMETER);
  if (rect_empty(area)) return TRUE;
  const std::vector<RECTL> rects = clip_rects(pco, area);
  if (rects.empty()) return TRUE;

  SourceRows srows;
  RasterCopy keep;
  if (use_src) {
    const POINTL sp = pptlSrc ? *pptlSrc : POINTL{trg.left, trg.top};
    detach_overlap(src, dst, 0, sp.y - trg.top + area.bottom, keep);
    prepare_source(srows, src, pxlo, dst, false, nullptr);
    srows.dx = sp.x - trg.left;
    srows.dy = sp.y - trg.top;
  }
  PatternRows prows;
  if (use_pat && !prepare_pattern(prows, pbo, dst, pptlBrush)) return fail(ERROR_INVALID_PARAMETER);
  MaskRows mrows;
  if (use_mask) {
    const POINTL mp = pptlMask ? *pptlMask : POINTL{0, 0};
    mrows.mask = mask;
    mrows.dx = mp.x - trg.left;
    mrows.dy = mp.y - trg.top;
  }
  return blit_rects(dst, rects, use_src ? &srows : nullptr, use_pat ? &prows : nullptr,
                    use_mask ? &mrows : nullptr, rop4);
}

}  // namespace nx::gdi::detail

BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4) {
  return guarded([&] {
    return bitblt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  });
}

BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  return guarded([&] {
    return bitblt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
  });
}

// Paints the whole clip region with the brush; the mix's background operation applies where a
// transparent hatch does not show.
BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  return guarded([&]() -> BOOL {
    Raster dst;
    if (!raster_of(pso, dst)) return fail(ERROR_INVALID_PARAMETER);
    const ROP4 rop4 = mix_to_rop4(mix);
    PatternRows prows;
    const bool use_pat = rop4_uses_pattern(rop4);
    if (use_pat && !prepare_pattern(prows, pbo, dst, pptlBrushOrg)) return fail(ERROR_INVALID_PARAMETER);
    const std::vector<RECTL> rects = clip_rects(pco, raster_bounds(dst));
    return blit_rects(dst, rects, nullptr, use_pat ? &prows : nullptr, nullptr, rop4);
  });
}

BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
  return guarded([&]() -> BOOL {
    Raster dst;
    if (!raster_of(pso, dst)) return fail(ERROR_INVALID_PARAMETER);
    const RECTL area = rect_intersect(prcl ? rect_ordered(*prcl) : raster_bounds(dst), raster_bounds(dst));
    if (rect_empty(area)) return TRUE;
    PatternRows prows;
    prows.solid_value = iColor;
    const RECTL one[1] = {area};
    return blit_rects(dst, one, nullptr, &prows, nullptr, 0xF0F0);
  });
}
