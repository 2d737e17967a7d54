// The page a source draws on: page geometry, the current band, and every hooked drawing call in
// page coordinates. Each call is clipped to the band (and to the page and the caller's clip),
// translated to the band surface and sent to the driver's hook or, when the surface does not hook
// it, to the engine's service. A call whose clip or bounds miss the band is not made at all.
//
// Paths and strings are made by the source in page coordinates (nx::gdi::create_path,
// create_string); the canvas moves them to the band for the call and back afterwards.
#pragma once

#include "nx/gdi-engine.h"
#include "nx/gdi-services.h"
#include "nx/gdi-types.h"
#include "nx/gdihost.h"

namespace nx::gdihost {

// The driver's hook entry points (nullptr where the driver has none).
struct DriverHooks {
  PFN_DrvBitBlt bit_blt = nullptr;
  PFN_DrvCopyBits copy_bits = nullptr;
  PFN_DrvStretchBlt stretch_blt = nullptr;
  PFN_DrvPlgBlt plg_blt = nullptr;
  PFN_DrvAlphaBlend alpha_blend = nullptr;
  PFN_DrvGradientFill gradient_fill = nullptr;
  PFN_DrvTransparentBlt transparent_blt = nullptr;
  PFN_DrvFillPath fill_path = nullptr;
  PFN_DrvStrokePath stroke_path = nullptr;
  PFN_DrvStrokeAndFillPath stroke_and_fill_path = nullptr;
  PFN_DrvLineTo line_to = nullptr;
  PFN_DrvPaint paint = nullptr;
  PFN_DrvTextOut text_out = nullptr;
  PFN_DrvEscape escape = nullptr;
};

// A clip in page coordinates; nullptr everywhere means "the whole page".
using PageClip = nx::gdi::Region;

struct Canvas {
  // ---- set by the session -------------------------------------------------------------------
  HDEV hdev = nullptr;
  SURFOBJ* surface = nullptr;  // the locked device surface
  FLONG hooks = 0;             // flHooks the driver asked for
  DriverHooks fn;
  PageGeometry geometry;
  HPALETTE device_palette = nullptr;  // DEVINFO.hpalDefault
  FLONG graphics_caps = 0;            // DEVINFO.flGraphicsCaps
  bool banding = false;
  RECTL band{};                 // current band, page coordinates
  int page = 0;                 // 0-based
  JobReport* report = nullptr;  // call counters

  // ---- helpers for sources ------------------------------------------------------------------
  RECTL page_rect() const { return RECTL{0, 0, geometry.width, geometry.height}; }
  // True when `bounds` (page coordinates, exclusive right/bottom) touches the current band.
  bool touches_band(const RECTL& bounds) const;
  // Escape to the driver (DrvEscape); 0 when the driver has none.
  ULONG escape(ULONG code, ULONG cj_in, PVOID in, ULONG cj_out, PVOID out);

  // ---- drawing calls, page coordinates ------------------------------------------------------
  BOOL bit_blt(SURFOBJ* src, SURFOBJ* mask, const PageClip* clip, XLATEOBJ* xlo, const RECTL& dest,
               const POINTL* src_at, const POINTL* mask_at, BRUSHOBJ* brush, POINTL brush_org, ROP4 rop4);
  BOOL copy_bits(SURFOBJ* src, const PageClip* clip, XLATEOBJ* xlo, const RECTL& dest, POINTL src_at);
  BOOL stretch_blt(SURFOBJ* src, SURFOBJ* mask, const PageClip* clip, XLATEOBJ* xlo, COLORADJUSTMENT* ca,
                   POINTL ht_org, const RECTL& dest, const RECTL& src_rect, const POINTL* mask_at,
                   ULONG mode);
  BOOL plg_blt(SURFOBJ* src, SURFOBJ* mask, const PageClip* clip, XLATEOBJ* xlo, COLORADJUSTMENT* ca,
               POINTL brush_org, const POINTFIX corners[3], const RECTL& src_rect, const POINTL* mask_at,
               ULONG mode);
  BOOL alpha_blend(SURFOBJ* src, const PageClip* clip, XLATEOBJ* xlo, const RECTL& dest,
                   const RECTL& src_rect, BLENDOBJ* blend);
  BOOL gradient_fill(const PageClip* clip, XLATEOBJ* xlo, const TRIVERTEX* vertices, ULONG count, PVOID mesh,
                     ULONG mesh_count, const RECTL& extents, POINTL dither_org, ULONG mode);
  BOOL transparent_blt(SURFOBJ* src, const PageClip* clip, XLATEOBJ* xlo, const RECTL& dest,
                       const RECTL& src_rect, ULONG trans_color);
  BOOL fill_path(PATHOBJ* path, const PageClip* clip, BRUSHOBJ* brush, POINTL brush_org, MIX mix,
                 FLONG options);
  // margin: pixels the stroke reaches beyond the path's points (half the pen width and caps).
  BOOL stroke_path(PATHOBJ* path, const PageClip* clip, XFORMOBJ* xform, BRUSHOBJ* brush, POINTL brush_org,
                   LINEATTRS* attrs, MIX mix, LONG margin);
  BOOL stroke_and_fill_path(PATHOBJ* path, const PageClip* clip, XFORMOBJ* xform, BRUSHOBJ* stroke,
                            LINEATTRS* attrs, BRUSHOBJ* fill, POINTL brush_org, MIX mix, FLONG options,
                            LONG margin);
  BOOL line_to(const PageClip* clip, BRUSHOBJ* brush, POINTL from, POINTL to, MIX mix);
  BOOL paint(const PageClip* clip, BRUSHOBJ* brush, POINTL brush_org, MIX mix);
  // extra: rectangles (underline, strike-out) ending with an all-zero rectangle, or nullptr.
  // margin: pixels glyphs may reach beyond the string's background box (slanted glyphs).
  BOOL text_out(STROBJ* text, FONTOBJ* font, const PageClip* clip, const RECTL* extra, const RECTL* opaque,
                BRUSHOBJ* fore, BRUSHOBJ* opaque_brush, MIX mix, LONG margin);

 private:
  BOOL not_drawn(int outcome);  // a call not made: TRUE when outside the band, FALSE on error
};

// The engine's bitmap format for a host pixel depth (1, 8, 24 or 32 bits; others are 24).
inline ULONG format_of_bpp(int bpp) {
  switch (bpp) {
    case 1:
      return BMF_1BPP;
    case 8:
      return BMF_8BPP;
    case 32:
      return BMF_32BPP;
    default:
      return BMF_24BPP;
  }
}

}  // namespace nx::gdihost
