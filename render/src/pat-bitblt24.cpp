// A colour source combined with the plane by a general raster operation: the engine first
// halftones the source into a temporary bitmap of the plane's format, then combines that bitmap
// with the plane, the brush and the mask.
#include <algorithm>

#include "nx/dbglog.h"
#include "nx/gdi-services.h"
#include "nx/pat.h"

namespace {

ULONG bits_per_pixel(ULONG iFormat) {
  switch (iFormat) {
    case BMF_1BPP:
      return 1;
    case BMF_4BPP:
      return 4;
    case BMF_8BPP:
      return 8;
    case BMF_16BPP:
      return 16;
    default:
      return 24;
  }
}

}  // namespace

SURFOBJ* Pat_CreateBitmapSURFOBJ(PDEV* lpDevice, SIZEL size, ULONG iFormat, HBITMAP* phbm) {
  *phbm = nullptr;
  const ULONG bpp = bits_per_pixel(iFormat);
  const LONG pitch = static_cast<LONG>(((static_cast<ULONG>(size.cx) * bpp + 31) / 32) * 4);
  Dbg_Log("Pat_CreateBitmapSURFOBJ", "need buffer size = %d", static_cast<int>(pitch * size.cy));
  Dbg_Log("Pat_CreateBitmapSURFOBJ", "szlBmp.cx = %d", static_cast<int>(size.cx));
  Dbg_Log("Pat_CreateBitmapSURFOBJ", "szlBmp.cy = %d", static_cast<int>(size.cy));
  HBITMAP hbm = EngCreateBitmap(size, pitch, iFormat, BMF_TOPDOWN, nullptr);
  if (hbm == nullptr) {
    Dbg_LogError("Pat_CreateBitmapSURFOBJ", "FAILED to create Bitmap Format");
    return nullptr;
  }
  if (!EngAssociateSurface(reinterpret_cast<HSURF>(hbm), lpDevice->hdev, 0)) {
    Dbg_LogError("Pat_CreateBitmapSURFOBJ", "EngAssociateSurface() failed!");
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    return nullptr;
  }
  SURFOBJ* pso = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  if (pso == nullptr) {
    Dbg_LogError("Pat_CreateBitmapSURFOBJ", "EngLockSruface(hBmp) failed!");
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    return nullptr;
  }
  *phbm = hbm;
  return pso;
}

BOOL Pat_BitBltSrc24Bits(PDEV* lpDevice, SURFOBJ* plane, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                         XLATEOBJ* pxlo, RECTL* prclTrg, RECTL* prclSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                         POINTL* pptlBrush, ROP4 rop4) {
  // A clip that names the destination: a temporary one without a clip, a trivial clip turned
  // into a rectangle for the call (restored afterwards).
  CLIPOBJ* temp = nullptr;
  CLIPOBJ* clip = pco;
  const BYTE savedComplexity = pco != nullptr ? pco->iDComplexity : DC_TRIVIAL;
  const RECTL savedBounds = pco != nullptr ? pco->rclBounds : RECTL{};
  if (clip == nullptr) {
    temp = EngCreateClip();
    if (temp == nullptr) {
      Dbg_LogError("Pat_BitBltSrc24Bits", "CreateClip Fail");
      return FALSE;
    }
    clip = temp;
    clip->iDComplexity = DC_RECT;
    clip->rclBounds = *prclTrg;
  } else if (clip->iDComplexity == DC_TRIVIAL) {
    clip->iDComplexity = DC_RECT;
    clip->rclBounds = *prclTrg;
  }
  const auto restore = [&] {
    if (temp != nullptr) EngDeleteClip(temp);
    if (pco != nullptr) {
      pco->iDComplexity = savedComplexity;
      pco->rclBounds = savedBounds;
    }
  };
  RECTL area = clip->rclBounds;
  area.left = std::max(area.left, LONG{0});
  area.top = std::max(area.top, LONG{0});
  area.right = std::min(area.right, plane->sizlBitmap.cx);
  area.bottom = std::min(area.bottom, plane->sizlBitmap.cy);
  const int loop = area.left < area.right && area.top < area.bottom ? 1 : 0;
  Dbg_Log("Pat_BitBltSrc24Bits", "Loop = %d", loop);
  if (loop == 0) {
    restore();
    return TRUE;
  }

  // The source in the plane's format.
  const SIZEL size{prclSrc->right - prclSrc->left, prclSrc->bottom - prclSrc->top};
  HBITMAP hbm = nullptr;
  SURFOBJ* tmp = size.cx > 0 && size.cy > 0
                     ? Pat_CreateBitmapSURFOBJ(lpDevice, size, plane->iBitmapFormat, &hbm)
                     : nullptr;
  if (tmp == nullptr) {
    Dbg_LogError("Pat_BitBltSrc24Bits", "CreateBitMapSurfObj Fail");
    restore();
    return FALSE;
  }

  // Halftone the source into it (the screen continues from the point where the bitmap lands
  // on the page), then let the engine combine.
  RECTL whole{0, 0, size.cx, size.cy};
  // The temporary bitmap's (0, 0) lands on the destination's corner: its screen starts there.
  const LONG cw = lpDevice->ClusterWidth != 0 ? static_cast<LONG>(lpDevice->ClusterWidth) : 1;
  const LONG ch = lpDevice->ClusterHeight != 0 ? static_cast<LONG>(lpDevice->ClusterHeight) : 1;
  POINTL htOrg{-(((lpDevice->BandOrgX + prclTrg->left) % cw + cw) % cw),
               -(((lpDevice->BandOrgY + prclTrg->top) % ch + ch) % ch)};
  POINTL* pHt = &htOrg;
  BOOL ok =
      EngStretchBlt(tmp, psoSrc, nullptr, nullptr, pxlo, nullptr, pHt, &whole, prclSrc, nullptr, HALFTONE);
  if (ok) {
    POINTL zero{0, 0};
    POINTL org{};
    POINTL* pOrg = nx::band_brush_origin(lpDevice, pptlBrush, &org);
    if (pOrg == nullptr) pOrg = &zero;
    ok = EngBitBlt(plane, tmp, psoMask, clip, nullptr, prclTrg, &zero, pptlMask, pbo, pOrg, rop4);
  }

  // Clean up.
  EngUnlockSurface(tmp);
  EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
  restore();
  return ok;
}
