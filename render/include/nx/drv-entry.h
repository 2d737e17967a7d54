// The entry points of the render driver, under the names the graphics engine looks up.
//
// renderdrv.so exports exactly the functions marked NX_DRV_EXPORT (everything else is hidden);
// the engine resolves DrvEnableDriver, DrvQueryDriverInfo and DrvDisableDriver by name and every
// other entry through the table DrvEnableDriver fills. The engine's own services (Eng*, the
// callback objects) are not part of the driver: the module leaves them undefined and takes them
// from the host process that loads it (see render/CMakeLists.txt).
#pragma once

#include "nx/gdi-types.h"
#include "nx/wintypes.h"

#define NX_DRV_EXPORT __attribute__((visibility("default")))

extern "C" {

// ---- driver level ----
NX_DRV_EXPORT BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, DWORD* pcbNeeded);
NX_DRV_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
NX_DRV_EXPORT void DrvDisableDriver();

// ---- device context ----
NX_DRV_EXPORT DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                                   ULONG cjCaps, GDIINFO* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                   LPWSTR pwszDeviceName, HANDLE hDriver);
NX_DRV_EXPORT void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
NX_DRV_EXPORT BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
NX_DRV_EXPORT void DrvDisablePDEV(DHPDEV dhpdev);
NX_DRV_EXPORT HSURF DrvEnableSurface(DHPDEV dhpdev);
NX_DRV_EXPORT void DrvDisableSurface(DHPDEV dhpdev);

// ---- document, page and bands ----
NX_DRV_EXPORT BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
NX_DRV_EXPORT BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl);
NX_DRV_EXPORT BOOL DrvStartPage(SURFOBJ* pso);
NX_DRV_EXPORT BOOL DrvSendPage(SURFOBJ* pso);
NX_DRV_EXPORT BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl);
NX_DRV_EXPORT BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl);
NX_DRV_EXPORT ULONG DrvQueryPerBandInfo(SURFOBJ* pso, PERBANDINFO* pbi);
NX_DRV_EXPORT ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// ---- drawing ----
NX_DRV_EXPORT ULONG DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
NX_DRV_EXPORT ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo);
NX_DRV_EXPORT BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                                   XLATEOBJ* pxlo, ULONG iHatch);
NX_DRV_EXPORT BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                             RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                             POINTL* pptlBrush, ROP4 rop4);
NX_DRV_EXPORT BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                               RECTL* prclDest, POINTL* pptlSrc);
NX_DRV_EXPORT BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                 XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                                 RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
NX_DRV_EXPORT BOOL DrvPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                             COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl,
                             POINTL* pptl, ULONG iMode);
NX_DRV_EXPORT BOOL DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                 RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj);
NX_DRV_EXPORT BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                                   ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                                   POINTL* pptlDitherOrg, ULONG ulMode);
NX_DRV_EXPORT BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                     RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
NX_DRV_EXPORT BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                               MIX mix, FLONG flOptions);
NX_DRV_EXPORT BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                 POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
NX_DRV_EXPORT BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                        BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                        POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
NX_DRV_EXPORT BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                             RECTL* prclBounds, MIX mix);
NX_DRV_EXPORT BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
NX_DRV_EXPORT BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                              RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                              MIX mix);

}  // extern "C"

// Number of entries of the table DrvEnableDriver hands to the engine.
inline constexpr ULONG DRV_HOOK_COUNT = 31;
