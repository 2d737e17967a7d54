// Brush rows: a brush's pixels for one destination row, tiled from the brush origin.
//
// The brush origin is where the brush's pixel (0, 0) lands on the destination. On a 1-bpp
// destination, a colour that is neither black nor white is halftoned with the device's cell
// anchored at the same origin, so a driver that keeps brush origins continuous across bands
// keeps the dots continuous too.
#include "raster.h"

namespace nx::gdi::detail {
namespace {

bool exact_on(const Raster& dst, ULONG c, ULONG& value) {
  value = encode_pixel(dst.palette, dst.bits, c);
  return decode_pixel(dst.palette, dst.bits, value) == c;
}

}  // namespace

bool prepare_pattern(PatternRows& rows, BRUSHOBJ* pbo, const Raster& dst, const POINTL* org) {
  if (pbo == nullptr) return false;
  rows.org = org ? *org : POINTL{0, 0};
  Brush* b = brush_from(pbo);
  if (b == nullptr) {
    // A driver's own brush record: only a solid colour in the destination's format can be drawn.
    if (pbo->iSolidColor == 0xFFFFFFFF) return false;
    rows.solid = true;
    rows.solid_value = pbo->iSolidColor;
    return true;
  }
  if (b->kind == BrushKind::solid || b->kind == BrushKind::halftone) {
    rows.solid = true;
    ULONG v = 0;
    if (exact_on(dst, b->colour, v) || dst.bits != 1) {
      rows.solid_value = v;
      return true;
    }
    // On 1 bpp: the driver asked for the nearest colour (DCR_SOLID), or the colour is halftoned.
    if (b->kind == BrushKind::solid && b->device != nullptr) {
      rows.solid_value = v;
      return true;
    }
    rows.halftone_solid = true;
    rows.gray = static_cast<BYTE>(luminance(b->colour));
    halftone_for(dst, org, rows.ht);
    return true;
  }
  rows.solid = false;
  rows.w = b->pcx;
  rows.h = b->pcy;
  const std::size_t n = b->pattern.size();
  rows.values.assign(n, 0);
  rows.transparent = b->kind == BrushKind::hatch && b->transparent;
  if (rows.transparent) rows.opaque.assign(n, 1);
  bool any_gray = false;
  if (dst.bits == 1) halftone_for(dst, org, rows.ht);
  for (std::size_t k = 0; k < n; ++k) {
    const ULONG c = b->pattern[k];
    ULONG v = 0;
    if (!exact_on(dst, c, v) && dst.bits == 1) {
      if (!any_gray) rows.grays.assign(n, -1);
      any_gray = true;
      rows.grays[k] = static_cast<SHORT>(luminance(c));
    }
    rows.values[k] = v;
    if (rows.transparent) {
      const LONG x = static_cast<LONG>(k % 8), y = static_cast<LONG>(k / 8);
      rows.opaque[k] = (hatch_rows(b->hatch)[y] & (0x80 >> x)) ? 0 : 1;
    }
  }
  return true;
}

void PatternRows::row(LONG y, LONG x0, LONG x1, BYTE* out, int bitoff, int bits) const {
  const LONG n = x1 - x0;
  if (n <= 0) return;
  if (solid && !halftone_solid) {
    fill_pixels(out, bits, bitoff, n, solid_value);
    return;
  }
  if (solid) {
    const std::size_t nbytes = static_cast<std::size_t>((bitoff + n + 7) / 8);
    if (cache_x0 != x0 || cache_x1 != x1 || cache_bytes != nbytes) {
      cache.assign(nbytes * static_cast<std::size_t>(ht.cy), 0);
      cached.assign(static_cast<std::size_t>(ht.cy), 0);
      cache_x0 = x0;
      cache_x1 = x1;
      cache_bytes = nbytes;
    }
    const std::size_t cy = static_cast<std::size_t>(Halftone::mod(y - ht.org.y, ht.cy));
    BYTE* row_bits = cache.data() + cy * nbytes;
    if (!cached[cy]) {
      BYTE* g = scratch(4, static_cast<std::size_t>(n));
      std::memset(g, gray, static_cast<std::size_t>(n));
      halftone_grays(ht, y, x0, n, g, row_bits, bitoff);
      cached[cy] = 1;
    }
    std::memcpy(out, row_bits, nbytes);
    return;
  }
  const LONG ty = Halftone::mod(y - org.y, h);
  LONG tx = Halftone::mod(x0 - org.x, w);
  const ULONG* vrow = values.data() + static_cast<std::size_t>(ty) * w;
  if (grays.empty()) {
    for (LONG i = 0; i < n; ++i) {
      put_pixel(out, bits, bitoff, i, vrow[tx]);
      if (++tx == w) tx = 0;
    }
    return;
  }
  const SHORT* grow = grays.data() + static_cast<std::size_t>(ty) * w;
  const BYTE* trow = ht.row(y);
  LONG hx = ht.col(x0);
  for (LONG i = 0; i < n; ++i) {
    ULONG v = vrow[tx];
    if (grow[tx] >= 0) {
      const BYTE t = trow[hx] ? trow[hx] : 1;
      v = grow[tx] >= t ? ht.white : ht.black;
    }
    put_pixel(out, bits, bitoff, i, v);
    if (++tx == w) tx = 0;
    if (++hx == ht.cx) hx = 0;
  }
}

void PatternRows::opaque_row(LONG y, LONG x0, LONG x1, BYTE* out, int bitoff, int bits) const {
  const LONG n = x1 - x0;
  if (opaque.empty()) {
    fill_pixels(out, bits, bitoff, n, 0xFFFFFFFF);
    return;
  }
  const LONG ty = Halftone::mod(y - org.y, h);
  LONG tx = Halftone::mod(x0 - org.x, w);
  const BYTE* orow = opaque.data() + static_cast<std::size_t>(ty) * w;
  for (LONG i = 0; i < n; ++i) {
    put_pixel(out, bits, bitoff, i, orow[tx] ? 0xFFFFFFFF : 0);
    if (++tx == w) tx = 0;
  }
}

}  // namespace nx::gdi::detail
