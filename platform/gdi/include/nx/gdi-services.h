// The engine services a printer graphics driver calls back, under their Windows names.
//
// Behaviour honoured (what a driver observes on Windows):
// - Surfaces: 1, 4, 8, 16, 24 and 32 bpp bitmaps, top-down (BMF_TOPDOWN) or bottom-up, over the
//   caller's memory (pixels live exactly there) or engine memory (zero-filled unless
//   BMF_NOZEROINIT). A device surface reads as a bitmap surface (iType STYPE_BITMAP) over the
//   memory of the bitmap the driver associated with the same device first.
// - Every drawing call honours the clip object as the driver left it (iDComplexity, rclBounds)
//   and never writes outside the destination surface.
// - Raster operations: all 256 ternary operations, ROP4 with a 1-bpp mask (mask bit 1 = low byte).
// - 1-bpp destinations: palette index 0 black, 1 white unless the surface has another palette.
//   Colours that are neither black nor white are halftoned with the device's user pattern
//   (a pixel is white when its gray, 0..255, is at least the threshold) for HALFTONE stretches,
//   dithered brushes and gradients; other colour conversions pick the nearest of black and white.
// - 8-bpp destinations without an indexed palette hold gray (255 = white); 24 bpp holds B, G, R.
// - Drawing calls return FALSE with ERROR_INVALID_PARAMETER for bad arguments and
//   ERROR_NOT_ENOUGH_MEMORY when scratch memory is short; they never throw.
// Not honoured: RLE and JPEG/PNG bitmaps, ICM, device bitmaps of the driver, pointer and display
// calls, path clipping (TC_PATHOBJ).
#pragma once

#include "nx/gdi-types.h"

// ---- surfaces -----------------------------------------------------------------------------------
// lWidth: bytes per row (0 = the natural pitch rounded up to 4 bytes). pvBits: the caller's memory
// of at least lWidth * cy bytes, or nullptr for engine memory.
HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
BOOL EngMarkBandingSurface(HSURF hsurf);
SURFOBJ* EngLockSurface(HSURF hsurf);
void EngUnlockSurface(SURFOBJ* pso);
BOOL EngDeleteSurface(HSURF hsurf);
BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor);

// ---- palettes -----------------------------------------------------------------------------------
// PAL_INDEXED: cColors entries of pulColors, each 0x00BBGGRR (red in the low byte).
// PAL_BITFIELDS: flRed/flGreen/flBlue masks. PAL_RGB / PAL_BGR: 8-8-8 without a table.
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                          FLONG flBlue);
BOOL EngDeletePalette(HPALETTE hpal);
ULONG EngQueryPalette(HPALETTE hpal, ULONG* piMode, ULONG cColors, ULONG* pulColors);

// ---- clip objects -------------------------------------------------------------------------------
// A new clip object is DC_TRIVIAL with empty bounds; the caller may set DC_RECT and rclBounds.
CLIPOBJ* EngCreateClip();
void EngDeleteClip(CLIPOBJ* pco);
// Starts (or restarts) the enumeration; returns the rectangle count, or 0xFFFFFFFF when it is
// larger than cLimit (cLimit 0 = no limit).
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
// Fills pul (an ENUMRECTS of cj bytes) with the next batch; TRUE while more rectangles follow.
BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);

// ---- brush objects ------------------------------------------------------------------------------
// 0x00BBGGRR of the logical brush (solid, hatch foreground or pattern foreground); 0xFFFFFFFF when
// the brush is not one of the engine's.
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo);
// The driver's realisation: calls DrvRealizeBrush once when there is none yet; nullptr when the
// driver has no hook or refused (a refusal is remembered and not asked again).
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
// Memory for the realisation, owned by the brush (freed with it); nullptr when memory is short.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);

// ---- colour translation -------------------------------------------------------------------------
ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
// Copies up to cPal entries of the source (XO_SRCPALETTE) or destination (XO_DESTPALETTE) palette
// as 0x00BBGGRR values; pPal nullptr returns the entry count.
ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal);

// ---- paths, strings, fonts, transforms ------------------------------------------------------------
void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx);
void PATHOBJ_vEnumStart(PATHOBJ* ppo);
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
void EngDeletePath(PATHOBJ* ppo);

void STROBJ_vEnumStart(STROBJ* pstro);
BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos);

// Returns the transform's complexity (0 identity ... 3 general) and fills pxform when given.
ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);

// ---- drawing --------------------------------------------------------------------------------------
BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4);
BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc);
BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode);
BOOL EngPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
               ULONG iMode);
BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj);
BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                     PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode);
BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions);
BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions);
BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix);
BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

// ---- job ------------------------------------------------------------------------------------------
// TRUE once the document was aborted (nx::gdi::device_abort) or the spooler job bound to the
// surface's device is being deleted.
BOOL EngCheckAbort(SURFOBJ* pso);
// Appends to the spooler job open on hPrinter (WritePrinter).
BOOL EngWritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);

// ---- last error (the thread's, shared with SetLastError/GetLastError) -----------------------------
void EngSetLastError(ULONG iError);
ULONG EngGetLastError();
