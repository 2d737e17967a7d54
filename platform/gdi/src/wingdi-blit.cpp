// Bit-block transfers between DCs: BitBlt, StretchBlt and PatBlt as engine blits with the ROP,
// the destination DC's brush as the pattern and Windows' monochrome <-> colour conversions.
#include <algorithm>
#include <cstdlib>

#include "wingdi-private.h"

namespace nx::wingdi {

// Creates the engine bitmap over the given memory and layout, then locks it so `so` can be used.
// If the lock fails, the bitmap is deleted before throwing. A finished object therefore always
// holds both handles, and the destructor releases them without checks.
TempSurface::TempSurface(LONG cx, LONG cy, ULONG format, void* memory, LONG stride, bool top_down) {
  hbm = EngCreateBitmap(SIZEL{cx, cy}, stride, format, top_down ? BMF_TOPDOWN : 0, memory);
  if (hbm == nullptr) throw std::bad_alloc();
  so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  if (so == nullptr) {
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    throw std::bad_alloc();
  }
}
// Unlocks before deleting, the reverse of the order the constructor acquired them in.
TempSurface::~TempSurface() {
  EngUnlockSurface(so);
  EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
}

namespace {

// Owns a colour translation and the palette it was built from; either may be null. The destructor
// deletes the translation before the palette it refers to.
struct Xlate {
  XLATEOBJ* xo = nullptr;
  HPALETTE pal = nullptr;
  ~Xlate() {
    if (xo) nx::gdi::delete_xlate(xo);
    if (pal) EngDeletePalette(pal);
  }
};

// Captures the source DC's selected surface, mono flag, palette and background colour as they are
// at call time.
BlitSource source_of(const Dc& dc) {
  return BlitSource{dc.s.bitmap->so, dc.s.bitmap->mono, dc.s.bk, dc.s.bitmap->palette};
}

// Same-size blit of device rectangle d (ordered) from source point s.
BOOL blit(Dc& dst, RECTL d, const BlitSource* src, POINTL s, BYTE rop3) {
  BitmapInfo& dbm = *dst.s.bitmap;
  // The source takes part only when the ROP reads it; a given source is ignored for pattern-only
  // ROPs.
  const bool reads_source = rop3_reads_source(rop3) && src != nullptr;
  if (rop3_reads_source(rop3) && src == nullptr) return invalid(FALSE);
  if (reads_source) {
    // Only where the source has pixels: outside it Windows leaves the destination alone too.
    const LONG dx = s.x - d.left, dy = s.y - d.top;
    // dx and dy map a destination point to its source point (source = destination + d). Example: d
    // = {10,10,60,60} and s = (-5,0) give dx = -15, so left becomes 15 and maps to source x 0;
    // with a 40-pixel-wide source, right becomes min(60, 55) = 55.
    d.left = std::max(d.left, -dx);
    d.top = std::max(d.top, -dy);
    d.right = std::min(d.right, src->so->sizlBitmap.cx - dx);
    d.bottom = std::min(d.bottom, src->so->sizlBitmap.cy - dy);
    // Recomputed so the source point still matches the trimmed top-left corner.
    s = POINTL{d.left + dx, d.top + dy};
  }
  // Trimming can leave nothing; that counts as success with no drawing.
  if (d.left >= d.right || d.top >= d.bottom) return TRUE;
  // DrawClip intersects the surface bounds, the DC's clip rectangle and d; empty means nothing is
  // visible.
  DrawClip clip(dst, &d);
  if (clip.empty) return TRUE;
  std::unique_ptr<EngineBrush> pattern;
  if (rop3_reads_pattern(rop3)) {
    if (dst.s.brush == nullptr || dst.s.brush->null) return TRUE;  // no pattern, nothing drawn
    // Built with nearest set to false, so a colour brush on a monochrome destination is not
    // snapped to black or white here.
    pattern = std::make_unique<EngineBrush>(dst.s.brush->colour, dbm, false);
  }
  SURFOBJ* sso = reads_source ? src->so : nullptr;
  Xlate xl;
  std::unique_ptr<TempSurface> mono;
  if (reads_source && src->mono && !is_mono(dbm)) {
    // A monochrome bitmap's 0 pixels take the text colour, its 1 pixels the background colour.
    ULONG colours[2] = {dst.s.text, dst.s.bk};
    xl.pal = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
    if (xl.pal == nullptr) throw std::bad_alloc();
    // Translates the two-entry palette at 1 bpp into the destination's palette and format. On
    // failure the Xlate destructor frees whichever handles were made.
    xl.xo = nx::gdi::create_xlate(xl.pal, BMF_1BPP, dbm.palette, dbm.so->iBitmapFormat);
    if (xl.xo == nullptr) throw std::bad_alloc();
  } else if (reads_source && dbm.mono && src->so->iBitmapFormat != BMF_1BPP) {
    // Onto a monochrome bitmap, the source's background colour becomes white and every other
    // colour black: the colours are read through the engine, then compared here.
    const LONG w = d.right - d.left, h = d.bottom - d.top;
    // The source rectangle is copied into a 32 bpp surface so each pixel reads as four bytes,
    // whatever the source format.
    TempSurface colour(w, h, BMF_32BPP);
    RECTL cr{0, 0, w, h};
    POINTL sp = s;
    if (!EngCopyBits(colour.so, src->so, nullptr, nullptr, &cr, &sp)) return FALSE;
    mono = std::make_unique<TempSurface>(w, h, BMF_1BPP);
    // Masked to 24 bits so it compares equal to the RGB values built below, whose high byte is
    // zero.
    const COLORREF bk = src->bk & 0xFFFFFF;
    for (LONG y = 0; y < h; ++y) {
      const BYTE* in =
          static_cast<const BYTE*>(colour.so->pvScan0) + static_cast<std::ptrdiff_t>(y) * colour.so->lDelta;
      BYTE* out = static_cast<BYTE*>(mono->so->pvScan0) + static_cast<std::ptrdiff_t>(y) * mono->so->lDelta;
      for (LONG x = 0; x < w; ++x) {
        // In the 32 bpp copy the bytes run blue, green, red, so they are reordered to form a
        // COLORREF.
        const COLORREF c = RGB(in[4 * x + 2], in[4 * x + 1], in[4 * x]);
        // Pixels are packed most significant bit first. Example: x = 10 sets bit 0x20 of byte 1.
        if (c == bk) out[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
      }
    }
    sso = mono->so;
    // The temporary surface starts at the trimmed source point, so the blit reads it from its
    // origin.
    s = POINTL{0, 0};
  }
  POINTL org{0, 0};
  // rop3 * 0x101 repeats the ROP3 in both bytes of the ROP4, so foreground and background use the
  // same operation (0xCC becomes 0xCCCC).
  return EngBitBlt(dbm.so, sso, nullptr, clip.co, xl.xo, &d, reads_source ? &s : nullptr, nullptr,
                   pattern ? pattern->bo : nullptr, &org, rop3 * 0x101u);
}

// Normalises a rectangle given by a point and a signed extent. Example: x = 10, cx = -4 gives left
// 6, right 10.
RECTL ordered(LONG x, LONG y, LONG cx, LONG cy) {
  return RECTL{std::min(x, x + cx), std::min(y, y + cy), std::max(x, x + cx), std::max(y, y + cy)};
}

}  // namespace

BOOL stretch_blit(Dc& dst, LONG x, LONG y, LONG cx, LONG cy, const BlitSource* src, LONG sx, LONG sy,
                  LONG scx, LONG scy, BYTE rop3) {
  // Without a source, or with a ROP that ignores it, only the normalised destination area is
  // painted.
  if (src == nullptr || !rop3_reads_source(rop3))
    return blit(dst, ordered(x, y, cx, cy), nullptr, POINTL{}, rop3);
  // Equal positive sizes need no scaling. Equal negative sizes fall through to the scaling path
  // below.
  if (cx == scx && cy == scy && cx > 0 && cy > 0)
    return blit(dst, RECTL{x, y, x + cx, y + cy}, src, POINTL{sx, sy}, rop3);
  // A zero extent on either side draws nothing and reports success.
  if (cx == 0 || cy == 0 || scx == 0 || scy == 0) return TRUE;
  BitmapInfo& dbm = *dst.s.bitmap;
  RECTL srect{sx, sy, sx + scx, sy + scy};
  // A mirror is wanted only when the signs differ. Example: cx = -10 with scx = 10 flips x; both
  // negative does not.
  const bool flipx = (cx < 0) != (scx < 0), flipy = (cy < 0) != (scy < 0);
  const LONG w = std::abs(cx), h = std::abs(cy);
  if (w > 32767 || h > 32767) return invalid(FALSE);
  // Halftoning is used only for a plain copy (0xCC) of a colour source onto a monochrome bitmap in
  // halftone mode.
  if (dst.s.stretch_mode == STRETCH_HALFTONE && is_mono(dbm) && src->so->iBitmapFormat != BMF_1BPP &&
      rop3 == 0xCC) {
    // Gray pictures onto a monochrome bitmap: the engine's halftone.
    RECTL drect = ordered(x, y, cx, cy);
    // Reversed edges in the destination rectangle tell the engine to mirror. The clip is built
    // from the ordered bounds instead.
    if (flipx) std::swap(drect.left, drect.right);
    if (flipy) std::swap(drect.top, drect.bottom);
    const RECTL bounds = ordered(x, y, cx, cy);
    DrawClip clip(dst, &bounds);
    if (clip.empty) return TRUE;
    srect = ordered(sx, sy, scx, scy);
    POINTL org{0, 0};
    return EngStretchBlt(dbm.so, src->so, nullptr, clip.co, nullptr, nullptr, &org, &drect, &srect, nullptr,
                         HALFTONE);
  }
  // Scale into a bitmap like the source, then blit it as the source would be: one set of
  // conversion and ROP rules for both calls.
  TempSurface scaled(w, h, src->so->iBitmapFormat);
  // Gives the scaled copy the source's palette so its indexed pixels name the same colours.
  if (src->palette) nx::gdi::surface_set_palette(reinterpret_cast<HSURF>(scaled.hbm), src->palette);
  RECTL trect{0, 0, w, h};
  // Mirroring is done while scaling, by reversing the target rectangle's edges.
  if (flipx) std::swap(trect.left, trect.right);
  if (flipy) std::swap(trect.top, trect.bottom);
  srect = ordered(sx, sy, scx, scy);
  POINTL org{0, 0};
  const ULONG mode =
      dst.s.stretch_mode == STRETCH_HALFTONE ? COLORONCOLOR : static_cast<ULONG>(dst.s.stretch_mode);
  if (!EngStretchBlt(scaled.so, src->so, nullptr, nullptr, nullptr, nullptr, &org, &trect, &srect, nullptr,
                     mode))
    return FALSE;
  // Keeps the source's mono flag, background and palette, so blit applies the same colour
  // conversions as it would to the original.
  const BlitSource tmp{scaled.so, src->mono, src->bk, src->palette};
  const RECTL d = ordered(x, y, cx, cy);
  // The scaled copy is exactly w by h, the size of d, so it is read from its origin.
  return blit(dst, d, &tmp, POINTL{0, 0}, rop3);
}

}  // namespace nx::wingdi

using namespace nx::wingdi;

BOOL BitBlt(HDC hdst, int x, int y, int cx, int cy, HDC hsrc, int sx, int sy, DWORD rop) {
  Dc* dst = dc_from(hdst);
  // The ROP3 is bits 16 to 23 of the ROP code. Example: SRCCOPY, 0x00CC0020, gives 0xCC.
  const BYTE rop3 = static_cast<BYTE>(rop >> 16);
  // A null source DC is accepted only when the ROP does not read a source.
  Dc* src = hsrc ? dc_from(hsrc) : nullptr;
  if (dst == nullptr || (rop3_reads_source(rop3) && src == nullptr)) return invalid(FALSE);
  return guarded<BOOL>(FALSE, [&] {
    const POINTL d = to_device(*dst, x, y);
    if (src == nullptr) return stretch_blit(*dst, d.x, d.y, cx, cy, nullptr, 0, 0, 0, 0, rop3);
    const POINTL s = to_device(*src, sx, sy);
    const BlitSource bs = source_of(*src);
    // Negative extents go through stretch_blit with equal source sizes. The signs match, so the
    // areas are normalised without mirroring.
    if (cx < 0 || cy < 0) return stretch_blit(*dst, d.x, d.y, cx, cy, &bs, s.x, s.y, cx, cy, rop3);
    // Zero extents reach blit's empty check and return TRUE.
    return blit(*dst, RECTL{d.x, d.y, d.x + cx, d.y + cy}, &bs, s, rop3);
  });
}

BOOL StretchBlt(HDC hdst, int x, int y, int cx, int cy, HDC hsrc, int sx, int sy, int scx, int scy,
                DWORD rop) {
  Dc* dst = dc_from(hdst);
  const BYTE rop3 = static_cast<BYTE>(rop >> 16);
  Dc* src = hsrc ? dc_from(hsrc) : nullptr;
  if (dst == nullptr || (rop3_reads_source(rop3) && src == nullptr)) return invalid(FALSE);
  return guarded<BOOL>(FALSE, [&] {
    const POINTL d = to_device(*dst, x, y);
    if (src == nullptr) return stretch_blit(*dst, d.x, d.y, cx, cy, nullptr, 0, 0, 0, 0, rop3);
    const POINTL s = to_device(*src, sx, sy);
    const BlitSource bs = source_of(*src);
    // Every sourced call goes through stretch_blit, which itself drops to a plain blit when the
    // sizes already match.
    return stretch_blit(*dst, d.x, d.y, cx, cy, &bs, s.x, s.y, scx, scy, rop3);
  });
}

BOOL PatBlt(HDC hdc, int x, int y, int cx, int cy, DWORD rop) {
  Dc* dc = dc_from(hdc);
  const BYTE rop3 = static_cast<BYTE>(rop >> 16);
  // PatBlt never has a source, so ROPs that read one are rejected.
  if (dc == nullptr || rop3_reads_source(rop3)) return invalid(FALSE);
  return guarded<BOOL>(FALSE, [&] {
    const POINTL d = to_device(*dc, x, y);
    return stretch_blit(*dc, d.x, d.y, cx, cy, nullptr, 0, 0, 0, 0, rop3);
  });
}
