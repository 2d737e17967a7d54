// The hooked drawing calls. Every call is drawn by the engine's own service onto the main band
// plane. Choosing the plane (twin colour), correcting brush and halftone origins by the band,
// halftoning colour sources onto 1-bit planes and filling small pattern brushes arrive with the
// graphics call hooks module; until then a page is drawn exactly as the engine draws it.
#include "nx/dbglog.h"
#include "nx/drv-entry.h"
#include "nx/enable.h"
#include "nx/gdi-services.h"

namespace {

// The main band plane of the context behind the destination surface, or nullptr (the call then
// fails, which also stops the drawing of a cancelled job).
SURFOBJ* plane_of(SURFOBJ* pso) {
  PDEV* lpDevice = ValidatePDEVFromSurfObj(pso);
  return lpDevice != nullptr ? lpDevice->psurf : nullptr;
}

}  // namespace

BOOL DrvRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) {
  // No realisation of the driver's own yet: the engine realises its brushes itself.
  return FALSE;
}

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4) {
  SURFOBJ* plane = plane_of(psoTrg);
  if (plane == nullptr) return FALSE;
  if (psoSrc == psoTrg) psoSrc = plane;
  return EngBitBlt(plane, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  SURFOBJ* plane = plane_of(psoDest);
  if (plane == nullptr) return FALSE;
  if (psoSrc == psoDest) psoSrc = plane;
  return EngCopyBits(plane, psoSrc, pco, pxlo, prclDest, pptlSrc);
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  SURFOBJ* plane = plane_of(psoDest);
  if (plane == nullptr) return FALSE;
  return EngStretchBlt(plane, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
}

BOOL DrvPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
               ULONG iMode) {
  SURFOBJ* plane = plane_of(psoTrg);
  if (plane == nullptr) return FALSE;
  return EngPlgBlt(plane, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode);
}

BOOL DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  SURFOBJ* plane = plane_of(psoDest);
  if (plane == nullptr) return FALSE;
  return EngAlphaBlend(plane, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
}

BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                     PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  SURFOBJ* plane = plane_of(psoDest);
  if (plane == nullptr) return FALSE;
  return EngGradientFill(plane, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg,
                         ulMode);
}

BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
  SURFOBJ* plane = plane_of(psoDst);
  if (plane == nullptr) return FALSE;
  return EngTransparentBlt(plane, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
  SURFOBJ* plane = plane_of(pso);
  if (plane == nullptr) return FALSE;
  return EngFillPath(plane, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  SURFOBJ* plane = plane_of(pso);
  if (plane == nullptr) return FALSE;
  return EngStrokePath(plane, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  SURFOBJ* plane = plane_of(pso);
  if (plane == nullptr) return FALSE;
  return EngStrokeAndFillPath(plane, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill,
                              flOptions);
}

BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix) {
  SURFOBJ* plane = plane_of(pso);
  if (plane == nullptr) return FALSE;
  return EngLineTo(plane, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  SURFOBJ* plane = plane_of(pso);
  if (plane == nullptr) return FALSE;
  return EngPaint(plane, pco, pbo, pptlBrushOrg, mix);
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  SURFOBJ* plane = plane_of(pso);
  if (plane == nullptr) return FALSE;
  return EngTextOut(plane, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}
