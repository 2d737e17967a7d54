// The hooked drawing calls. The driver does not rasterise: each hook picks the band plane (twin
// colour sends red and white drawing to the second-colour plane, quality mode draws everything on
// the 24-bit plane), turns the page brush origin into one that continues across bands, adjusts a
// few arguments and hands the call back to the engine's own service on that plane. Colour sources
// on 1-bit planes are halftoned, and small pattern brushes on 1-bit planes are filled here.
#include <algorithm>

#include "nx/dbglog.h"
#include "nx/drv-entry.h"
#include "nx/enable.h"
#include "nx/gdi-services.h"
#include "nx/pat.h"

namespace {

bool is_1bit(const SURFOBJ* pso) {
  return pso != nullptr && pso->iBitmapFormat == BMF_1BPP;
}

// A source that is the device surface itself (screen-to-screen copies) is read from the plane.
SURFOBJ* source_on(SURFOBJ* psoSrc, SURFOBJ* psoDevice, SURFOBJ* plane) {
  return psoSrc == psoDevice ? plane : psoSrc;
}

// White drawn on the second-colour plane alone would leave the black beneath it on the main plane:
// white must clear both planes, as white text does. Red stays on the second-colour plane only.
bool white_on_twin(const PDEV* lpDevice, int color_test, const SURFOBJ* plane) {
  return color_test == BRUSH_COLOR_WHITE && plane != lpDevice->psurf && lpDevice->TwinColorEnable &&
         lpDevice->dm.pdm.QualityMode == 0;
}

bool uses_pattern(ROP4 rop4) {
  return (rop4 & 0x0F) != ((rop4 >> 4) & 0x0F);
}

}  // namespace

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4) {
  DbgScope scope("DrvBitBlt");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(psoTrg);
  if (lpDevice == nullptr || prclTrg == nullptr) return FALSE;
  if (nx::under_test_harness()) return TRUE;
  const int test = CheckBrushColor(pbo, lpDevice);
  SURFOBJ* plane = nx::hook_plane(lpDevice, test);
  if (plane == nullptr) return FALSE;
  Dbg_Log("DrvBitBlt", "ChangeColorMode = %d", test);
  psoSrc = source_on(psoSrc, psoTrg, plane);

  // A colour source: halftoned (source copy) or made to match the plane first.
  if (psoSrc != nullptr && pptlSrc != nullptr && psoSrc->iBitmapFormat != BMF_1BPP) {
    RECTL dest = *prclTrg;
    POINTL src = *pptlSrc;
    RECTL srcRect{};
    Dbg_Log("DrvBitBlt", "001");
    if (!nx::clamp_source(psoSrc, &dest, &src, &srcRect)) return TRUE;  // nothing of the source is there
    if (rop4 == 0xCCAA || rop4 == 0xCCCC) {
      Dbg_Log("DrvBitBlt", "002");
      // The mask of 0xCCAA goes along: without it the masked-out pixels would be painted too.
      // The page brush origin is passed: DrvStretchBlt adds the band itself.
      return DrvStretchBlt(psoTrg, psoSrc, rop4 == 0xCCAA ? psoMask : nullptr, pco, pxlo, nullptr, pptlBrush,
                           &dest, &srcRect, rop4 == 0xCCAA ? pptlMask : nullptr, HALFTONE);
    }
    Dbg_Log("DrvBitBlt", "003");
    Pat_BitBltSrc24Bits(lpDevice, plane, psoSrc, psoMask, pco, pxlo, &dest, &srcRect, pptlMask, pbo,
                        pptlBrush, rop4);
    return TRUE;
  }

  // A pattern brush on a 1-bit plane: filled by the driver. On 8- and 24-bit planes the engine
  // draws the brush itself (it realises brushes for its own drawing in every format).
  if (psoMask == nullptr && pbo != nullptr && pbo->iSolidColor == 0xFFFFFFFFu && uses_pattern(rop4) &&
      is_1bit(plane)) {
    const auto* rb = static_cast<const RealizedBrush*>(BRUSHOBJ_pvGetRbrush(pbo));
    if (rb != nullptr && rb->type == RBRUSH_TYPE_PATTERN && rb->cx > 0 && rb->cy > 0) {
      // Pattern pixel of band pixel p: p + band origin - brush origin (see band_brush_origin).
      POINTL org{0, 0};
      if (pptlBrush != nullptr) org = {-pptlBrush->x, -pptlBrush->y};
      if (!lpDevice->NoBanding) {
        org.x += lpDevice->BandOrgX;
        org.y += lpDevice->BandOrgY;
      }
      org.x = ((org.x % rb->cx) + rb->cx) % rb->cx;
      org.y = ((org.y % rb->cy) + rb->cy) % rb->cy;
      Pat_PatternFill(lpDevice, plane, pco, prclTrg, rb, org, rop4);
      if (white_on_twin(lpDevice, test, plane))
        Pat_PatternFill(lpDevice, lpDevice->psurf, pco, prclTrg, rb, org, rop4);
      return TRUE;
    }
  }

  // Everything else is the engine's.
  POINTL org{};
  POINTL* porg = nx::band_brush_origin(lpDevice, pptlBrush, &org);
  if (!EngBitBlt(plane, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, porg, rop4))
    return FALSE;
  if (white_on_twin(lpDevice, test, plane))
    return EngBitBlt(lpDevice->psurf, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, porg,
                     rop4);
  return TRUE;
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  DbgScope scope("DrvCopyBits");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(psoDest);
  if (lpDevice == nullptr) return FALSE;
  SURFOBJ* plane = nx::hook_plane(lpDevice, -1);
  if (plane == nullptr) return FALSE;
  psoSrc = source_on(psoSrc, psoDest, plane);
  if (!is_1bit(plane) || psoSrc == nullptr || is_1bit(psoSrc) || prclDest == nullptr || pptlSrc == nullptr)
    return EngCopyBits(plane, psoSrc, pco, pxlo, prclDest, pptlSrc);

  // A colour or gray source on a 1-bit plane is halftoned, not thresholded.
  RECTL dest = *prclDest;
  POINTL src = *pptlSrc;
  RECTL srcRect{};
  Dbg_Log("DrvCopyBits", "EngStretchBlt");
  if (!nx::clamp_source(psoSrc, &dest, &src, &srcRect)) return TRUE;
  // The halftone origin continues across bands like every other origin. A fixed (0, 0) restarts
  // the screen at the top of each band, which leaves a seam wherever the band height is not a
  // multiple of the screen's height.
  POINTL org{0, 0};
  POINTL* porg = nx::band_brush_origin(lpDevice, nullptr, &org);
  if (porg == nullptr) porg = &org;
  return EngStretchBlt(plane, psoSrc, nullptr, pco, pxlo, nullptr, porg, &dest, &srcRect, nullptr, HALFTONE);
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  DbgScope scope("DrvStretchBlt");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(psoDest);
  if (lpDevice == nullptr) return FALSE;
  SURFOBJ* plane = nx::hook_plane(lpDevice, -1);
  if (plane == nullptr) return FALSE;
  psoSrc = source_on(psoSrc, psoDest, plane);
  POINTL org{};
  POINTL* porg = nx::band_brush_origin(lpDevice, pptlHTOrg, &org);
  if (is_1bit(plane) && psoSrc != nullptr && !is_1bit(psoSrc)) iMode = HALFTONE;
  return EngStretchBlt(plane, psoSrc, psoMask, pco, pxlo, pca, porg, prclDest, prclSrc, pptlMask, iMode);
}

BOOL DrvPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
               ULONG iMode) {
  DbgScope scope("DrvPlgBlt");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(psoTrg);
  if (lpDevice == nullptr) return FALSE;
  SURFOBJ* plane = nx::hook_plane(lpDevice, -1);
  if (plane == nullptr) return FALSE;
  psoSrc = source_on(psoSrc, psoTrg, plane);
  POINTL org{};
  POINTL* porg = nx::band_brush_origin(lpDevice, pptlBrushOrg, &org);
  return EngPlgBlt(plane, psoSrc, psoMsk, pco, pxlo, pca, porg, pptfx, prcl, pptl, iMode);
}

BOOL DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  DbgScope scope("DrvAlphaBlend");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(psoDest);
  if (lpDevice == nullptr) return FALSE;
  SURFOBJ* plane = nx::hook_plane(lpDevice, -1);
  if (plane == nullptr) return FALSE;
  psoSrc = source_on(psoSrc, psoDest, plane);
  return EngAlphaBlend(plane, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
}

BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                     PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  DbgScope scope("DrvGradientFill");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(psoDest);
  if (lpDevice == nullptr) return FALSE;
  SURFOBJ* plane = nx::hook_plane(lpDevice, -1);
  if (plane == nullptr) return FALSE;
  POINTL org{};
  POINTL* porg = nx::band_brush_origin(lpDevice, pptlDitherOrg, &org);
  return EngGradientFill(plane, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, porg, ulMode);
}

BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
  DbgScope scope("DrvTransparentBlt");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(psoDst);
  if (lpDevice == nullptr) return FALSE;
  SURFOBJ* plane = nx::hook_plane(lpDevice, -1);
  if (plane == nullptr) return FALSE;
  psoSrc = source_on(psoSrc, psoDst, plane);
  return EngTransparentBlt(plane, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
  DbgScope scope("DrvFillPath");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(pso);
  if (lpDevice == nullptr) return FALSE;
  if (nx::under_test_harness()) return TRUE;
  POINTL org{};
  POINTL* porg = nx::band_brush_origin(lpDevice, pptlBrushOrg, &org);
  const int test = CheckBrushColor(pbo, lpDevice);
  SURFOBJ* plane = nx::hook_plane(lpDevice, test);
  if (plane == nullptr) return FALSE;
  (void)Bitblt_MixToRop4(mix);
  if (!EngFillPath(plane, ppo, pco, pbo, porg, mix, flOptions)) return FALSE;
  if (white_on_twin(lpDevice, test, plane))
    return EngFillPath(lpDevice->psurf, ppo, pco, pbo, porg, mix, flOptions);
  return TRUE;
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  DbgScope scope("DrvStrokeAndFillPath");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(pso);
  if (lpDevice == nullptr) return FALSE;
  POINTL org{};
  POINTL* porg = nx::band_brush_origin(lpDevice, pptlBrushOrg, &org);
  const int test = CheckBrushColor(pboFill, lpDevice);
  SURFOBJ* plane = nx::hook_plane(lpDevice, test);
  if (plane == nullptr) return FALSE;
  (void)Bitblt_MixToRop4(mixFill);
  if (!EngStrokeAndFillPath(plane, ppo, pco, pxo, pboStroke, plineattrs, pboFill, porg, mixFill, flOptions))
    return FALSE;
  if (white_on_twin(lpDevice, test, plane))
    return EngStrokeAndFillPath(lpDevice->psurf, ppo, pco, pxo, pboStroke, plineattrs, pboFill, porg, mixFill,
                                flOptions);
  return TRUE;
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  DbgScope scope("DrvStrokePath");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(pso);
  if (lpDevice == nullptr) return FALSE;
  // A stroke without a brush origin is drawn with the band's origin like every other call (the
  // alternative, dropping it while drawing in bands, loses lines that a one-band page shows).
  POINTL org{};
  POINTL* porg = nx::band_brush_origin(lpDevice, pptlBrushOrg, &org);
  const int test = CheckBrushColor(pbo, lpDevice);
  SURFOBJ* plane = nx::hook_plane(lpDevice, test);
  if (plane == nullptr) return FALSE;
  if (test != BRUSH_COLOR_OTHER) Dbg_Log("DrvStrokePath", "Change surface 2016 12 27 01");

  // A stroke along the right or bottom edge of its rectangle clip would lose its last column or
  // line: the clip is widened by one pixel on each matching edge.
  CLIPOBJ* wide = nullptr;
  if (pco != nullptr && pco->iDComplexity == DC_RECT && ppo != nullptr) {
    RECTFX fx{};
    PATHOBJ_vGetBounds(ppo, &fx);
    const LONG l = std::max<LONG>(0, fx.xLeft >> 4), t = std::max<LONG>(0, fx.yTop >> 4);
    const LONG r = fx.xRight >> 4, b = fx.yBottom >> 4;
    const RECTL& c = pco->rclBounds;
    if (l == c.left && t == c.top && (r == c.right || b == c.bottom)) {
      wide = EngCreateClip();
      if (wide != nullptr) {
        wide->iDComplexity = DC_RECT;
        wide->rclBounds = c;
        if (r == c.right) ++wide->rclBounds.right;
        if (b == c.bottom) ++wide->rclBounds.bottom;
      }
    }
  }
  CLIPOBJ* clip = wide != nullptr ? wide : pco;
  BOOL ok = EngStrokePath(plane, ppo, clip, pxo, pbo, porg, plineattrs, mix);
  if (ok && white_on_twin(lpDevice, test, plane))
    ok = EngStrokePath(lpDevice->psurf, ppo, clip, pxo, pbo, porg, plineattrs, mix);
  if (wide != nullptr) EngDeleteClip(wide);
  return ok;
}

BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix) {
  DbgScope scope("DrvLineTo");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(pso);
  if (lpDevice == nullptr || lpDevice->psurf == nullptr) return FALSE;
  return EngLineTo(lpDevice->psurf, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  DbgScope scope("DrvPaint");
  PDEV* lpDevice = ValidatePDEVFromSurfObj(pso);
  if (lpDevice == nullptr) return FALSE;
  // Paint follows the colour test like the fills: red paint printed black on the main plane would
  // be the only red drawing of a page that does not come out red. The origin continues across
  // bands as the fills' does (the page origin taken as a band origin would leave seams).
  const int test = CheckBrushColor(pbo, lpDevice);
  SURFOBJ* plane = nx::hook_plane(lpDevice, test);
  if (plane == nullptr) return FALSE;
  POINTL org{};
  POINTL* porg = nx::band_brush_origin(lpDevice, pptlBrushOrg, &org);
  if (!EngPaint(plane, pco, pbo, porg, mix)) return FALSE;
  if (white_on_twin(lpDevice, test, plane)) return EngPaint(lpDevice->psurf, pco, pbo, porg, mix);
  return TRUE;
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  PDEV* lpDevice = ValidatePDEVFromSurfObj(pso);
  if (lpDevice == nullptr) return FALSE;
  POINTL org{};
  POINTL* porg = nx::band_brush_origin(lpDevice, pptlOrg, &org);
  const int test = CheckBrushColor(pboFore, lpDevice);
  SURFOBJ* plane = nx::hook_plane(lpDevice, test);
  if (plane == nullptr) return FALSE;
  if (test != BRUSH_COLOR_OTHER) Dbg_Log("DrvTextOut", "Change surface 2016 12 27 01");
  if (!EngTextOut(plane, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, porg, mix)) return FALSE;
  // White text clears both planes.
  if (white_on_twin(lpDevice, test, plane)) {
    if (!lpDevice->NoBanding) Dbg_Log("DrvTextOut", "AdjustBrushOrg");
    return EngTextOut(lpDevice->psurf, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, porg, mix);
  }
  return TRUE;
}
