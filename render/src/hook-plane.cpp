// What every drawing hook decides before it hands a call to the engine: the colour test of the
// brush, the band plane that receives the drawing, the brush origin while drawing in bands and the
// clamp of a source rectangle to its bitmap.
#include <algorithm>

#include "nx/dbglog.h"
#include "nx/gdi-services.h"
#include "nx/pat.h"

namespace {

LONG positive_mod(LONG v, LONG m) {
  const LONG r = v % m;
  return r < 0 ? r + m : r;
}

}  // namespace

int CheckBrushColor(BRUSHOBJ* pbo, const PDEV* lpDevice) {
  if (pbo == nullptr || lpDevice == nullptr) return BRUSH_COLOR_OTHER;
  const ULONG rgb = BRUSHOBJ_ulGetBrushColor(pbo);
  // The engine answers 0xFFFFFFFF for a brush that is not its own: that is "no colour", not white.
  if (rgb == 0xFFFFFFFFu) return BRUSH_COLOR_OTHER;
  const int R = static_cast<int>(rgb & 0xFF);
  const int G = static_cast<int>((rgb >> 8) & 0xFF);
  const int B = static_cast<int>((rgb >> 16) & 0xFF);
  if (R == 255 && G == 255 && B == 255) return BRUSH_COLOR_WHITE;
  const int diff = lpDevice->TwinColorDiff;
  const int r = R > diff ? R - diff : 0;
  if (r > G && r > B) {
    Dbg_Log("CheckBrushColor", "Need to change surface");
    return BRUSH_COLOR_RED;
  }
  return BRUSH_COLOR_OTHER;
}

namespace nx {

SURFOBJ* hook_plane(const PDEV* lpDevice, int color_test) {
  if (!lpDevice->TwinColorEnable) return lpDevice->psurf;
  if (lpDevice->dm.pdm.QualityMode != 0)
    return lpDevice->pBitBltSurf != nullptr ? lpDevice->pBitBltSurf : lpDevice->psurf;
  if ((color_test == BRUSH_COLOR_RED || color_test == BRUSH_COLOR_WHITE) && lpDevice->pTwinSurf != nullptr)
    return lpDevice->pTwinSurf;
  return lpDevice->psurf;
}

POINTL* band_brush_origin(const PDEV* lpDevice, const POINTL* given, POINTL* out) {
  if (lpDevice->NoBanding) {
    if (given == nullptr) return nullptr;
    *out = *given;
    return out;
  }
  const LONG cw = lpDevice->ClusterWidth != 0 ? static_cast<LONG>(lpDevice->ClusterWidth) : 1;
  const LONG ch = lpDevice->ClusterHeight != 0 ? static_cast<LONG>(lpDevice->ClusterHeight) : 1;
  // The engine reads a pattern at (pixel - origin). A brush origin is where the pattern's first
  // pixel lies on the page, so a band pixel p shows pattern pixel p + band origin - given: the
  // given origin is subtracted. (Adding it, the other reading, shifts every pattern with a non-zero
  // origin the wrong way, unlike the same brush drawn by the engine itself.)
  const LONG x = lpDevice->BandOrgX - (given != nullptr ? given->x : 0);
  const LONG y = lpDevice->BandOrgY - (given != nullptr ? given->y : 0);
  out->x = -positive_mod(x, cw);
  out->y = -positive_mod(y, ch);
  return out;
}

// Only the edge that reaches past the bitmap is clamped, and the destination edge on the same side
// moves by the same amount. The alternative, setting both the right and the bottom edge to the
// bitmap's size whenever one of them reaches past, grows the other edge when the source is smaller
// than the bitmap and so draws source pixels that were never asked for (and stretches the rest).
bool clamp_source(const SURFOBJ* psoSrc, RECTL* prclDest, POINTL* pptlSrc, RECTL* prclSrc) {
  RECTL d = *prclDest;
  if (d.right < d.left) std::swap(d.left, d.right);
  if (d.bottom < d.top) std::swap(d.top, d.bottom);
  RECTL s{pptlSrc->x, pptlSrc->y, pptlSrc->x + (d.right - d.left), pptlSrc->y + (d.bottom - d.top)};
  const LONG w = psoSrc->sizlBitmap.cx;
  const LONG h = psoSrc->sizlBitmap.cy;
  if (s.left < 0) {
    d.left -= s.left;
    s.left = 0;
  }
  if (s.top < 0) {
    d.top -= s.top;
    s.top = 0;
  }
  if (s.right > w) {
    d.right -= s.right - w;
    s.right = w;
  }
  if (s.bottom > h) {
    d.bottom -= s.bottom - h;
    s.bottom = h;
  }
  *prclDest = d;
  *prclSrc = s;
  pptlSrc->x = s.left;
  pptlSrc->y = s.top;
  return d.left < d.right && d.top < d.bottom;
}

}  // namespace nx

ROP4 Bitblt_MixToRop4(MIX mix) {
  static constexpr BYTE kRop3[16] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                     0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};
  const auto rop3 = [](ULONG m) -> ULONG {
    m &= 0xFF;
    return (m >= 1 && m <= 16) ? kRop3[m - 1] : 0xAA;  // an undefined mix leaves the destination
  };
  const ULONG fore = rop3(mix);
  const ULONG back = (mix >> 8) & 0xFF ? rop3(mix >> 8) : fore;
  const ROP4 rop4 = (back << 8) | fore;
  Dbg_Log("Bitblt_MixToRop4", "Bitblt_MixToRop4 before %x after %x", static_cast<unsigned>(mix),
          static_cast<unsigned>(rop4));
  return rop4;
}
