// Band geometry and the page format adjusted to the scale and orientation.
#include "nx/dbglog.h"
#include "nx/enable.h"

namespace {

// Bytes of band memory the band height is sized for.
constexpr DWORD kBandBudget = 16777216;

LONG scaled(LONG v, DWORD scale) {
  return static_cast<LONG>(static_cast<long long>(v) * scale / 1000);
}
LONG floor32(LONG v) {
  return v / 32 * 32;
}

// Members of the packed paper record may sit at odd addresses: they are exchanged by value, never
// through references.
void swap_x_y(PAPERFORMAT& p) {
  const LONG x = p.XPhys, y = p.YPhys, ox = p.outXPhys, oy = p.outYPhys, px = p.XPaperSize, py = p.YPaperSize;
  p.XPhys = y;
  p.YPhys = x;
  p.outXPhys = oy;
  p.outYPhys = ox;
  p.XPaperSize = py;
  p.YPaperSize = px;
}

}  // namespace

namespace nx {

DWORD band_height_for(DWORD pageLines, DWORD stripeBytes, bool* noBanding) {
  *noBanding = false;
  if (pageLines == 0 || stripeBytes == 0) {
    *noBanding = true;
    return pageLines;
  }
  const DWORD budget_lines = kBandBudget / stripeBytes;
  if (budget_lines >= pageLines) {
    *noBanding = true;
    return pageLines;
  }
  // Equal bands are preferred: the search starts at the rounded-down band count, so the band can
  // be somewhat larger than the budget (up to the whole page below twice the budget height).
  for (DWORD i = budget_lines == 0 ? 1 : pageLines / budget_lines; i < pageLines; ++i) {
    if (pageLines % i == 0) {
      if (i == 1) *noBanding = true;
      return pageLines / i;
    }
  }
  // No divisor: bands of the budget height and a shorter last band. A budget of less than one line
  // (a line wider than 16 MiB) still draws one line per band.
  return budget_lines == 0 ? 1 : budget_lines;
}

}  // namespace nx

void Enable_ResetPaperFormat(PDEV* lpDevice) {
  DbgScope scope("Enable_ResetPaperFormat");
  PAPERFORMAT& p = lpDevice->curPaper;
  const DWORD scale = lpDevice->imgScale;
  p.outXPhys = scaled(p.outXPhys, scale);
  p.outYPhys = scaled(p.outYPhys, scale);
  if (is_1bit_surface(lpDevice->epType)) {
    p.XPaperSize = scaled(p.XPaperSize, scale);
    p.YPaperSize = scaled(p.YPaperSize, scale);
    p.XPrintingOffset = scaled(p.XPrintingOffset, scale);
    p.YPrintingOffset = scaled(p.YPrintingOffset, scale);
  }
  p.XPhys = floor32(p.XPhys);
  p.YPhys = floor32(p.YPhys);
  p.outXPhys = floor32(p.outXPhys);
  p.outYPhys = floor32(p.outYPhys);
  if (lpDevice->orientation == DMORIENT_LANDSCAPE) {
    swap_x_y(p);
  }
  Dbg_Log("Enable_ResetPaperFormat", "XPhys = %d, YPhys = %d, outXPhys = %d, outYPhys = %d",
          static_cast<int>(p.XPhys), static_cast<int>(p.YPhys), static_cast<int>(p.outXPhys),
          static_cast<int>(p.outYPhys));
}

void Enable_CalBandSzInfo(PDEV* lpDevice) {
  DbgScope scope("Enable_CalBandSzInfo");
  const bool one_bit = is_1bit_surface(lpDevice->epType);
  const LONG width = one_bit ? lpDevice->curPaper.outXPhys : lpDevice->curPaper.XPhys;
  const LONG height = one_bit ? lpDevice->curPaper.outYPhys : lpDevice->curPaper.YPhys;
  const DWORD w = width > 0 ? static_cast<DWORD>(width) : 0;
  const DWORD h = height > 0 ? static_cast<DWORD>(height) : 0;

  lpDevice->bandBufW = (w + 17) / 32 * 32;
  switch (surface_format(lpDevice->epType)) {
    case BMF_24BPP:
      lpDevice->stripeBytes = lpDevice->bandBufW * 3;
      break;
    case BMF_16BPP:
      lpDevice->stripeBytes = lpDevice->bandBufW * 2;
      break;
    case BMF_8BPP:
      lpDevice->stripeBytes = lpDevice->bandBufW;
      break;
    case BMF_4BPP:
      lpDevice->stripeBytes = lpDevice->bandBufW / 2;
      break;
    default:
      lpDevice->stripeBytes = lpDevice->bandBufW / 8;
      break;
  }
  bool no_banding = false;
  lpDevice->bandBufH = nx::band_height_for(h, lpDevice->stripeBytes, &no_banding);
  lpDevice->NoBanding = no_banding ? 1 : 0;
  lpDevice->bandBufSz = lpDevice->stripeBytes * lpDevice->bandBufH;
  // Gray and colour bands are scaled up in place later, so they get room for the scale factor.
  if (!one_bit) lpDevice->bandBufSz *= (lpDevice->imgScale + 1000u) / 1000u;
  lpDevice->hInJBIGBuf = lpDevice->bandBufH / 4;
  // The orientation bits are replaced, not accumulated, so that recomputing the geometry after a
  // settings change cannot leave both orientations marked.
  lpDevice->epType = (lpDevice->epType & ~0xFFu) |
                     (lpDevice->orientation == DMORIENT_LANDSCAPE ? DEV_ORI_LANDSCAPE : DEV_ORI_PORTRAIT);
  Dbg_Log("Enable_CalBandSzInfo", "PG_Cross = %d, PG_Down = %d, stripeBytes = %d, bandBufSz = %d, %s",
          static_cast<int>(lpDevice->bandBufW), static_cast<int>(lpDevice->bandBufH),
          static_cast<int>(lpDevice->stripeBytes), static_cast<int>(lpDevice->bandBufSz),
          lpDevice->NoBanding ? "No Banding" : "Banding");
}
