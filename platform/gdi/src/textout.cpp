// Text: the opaque rectangle, then every glyph's bitmap used as a mask for the foreground brush
// (halftoned on 1-bpp planes at the brush origin pptlOrg), then the extra rectangles (underline,
// strike-out) in the foreground brush. Glyph background pixels are never touched.
#include "raster.h"

using namespace nx::gdi::detail;

namespace {

// Clears out first so one vector can be reused across calls. It keeps only non-empty pieces.
void clip_to(const std::vector<RECTL>& clip, const RECTL& r, std::vector<RECTL>& out) {
  out.clear();
  for (const RECTL& c : clip) {
    const RECTL i = rect_intersect(c, r);
    if (!rect_empty(i)) out.push_back(i);
  }
}

BOOL text_out(SURFOBJ* pso, STROBJ* pstro, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
              BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  Raster dst;
  if (!raster_of(pso, dst) || pstro == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const std::vector<RECTL> clip = clip_rects(pco, raster_bounds(dst));
  if (clip.empty()) return TRUE;
  std::vector<RECTL> rects;
  // Rop 0xF0F0 copies the opaque brush into the opaque rectangle, without source or mask.
  if (prclOpaque != nullptr && pboOpaque != nullptr) {
    PatternRows op;
    if (!prepare_pattern(op, pboOpaque, dst, pptlOrg)) return fail(ERROR_INVALID_PARAMETER);
    clip_to(clip, rect_ordered(*prclOpaque), rects);
    blit_rects(dst, rects, nullptr, &op, nullptr, 0xF0F0);
  }
  // Only the low byte of the mix's rop4 serves as the foreground rop3. The brush is prepared only
  // when that rop3 reads the pattern.
  const ROP4 fg = mix_to_rop4(mix) & 0xFF;
  PatternRows fore;
  const bool need_fore = rop3_uses_pattern(static_cast<BYTE>(fg));
  if (need_fore && !prepare_pattern(fore, pboFore, dst, pptlOrg)) return fail(ERROR_INVALID_PARAMETER);

  GLYPHPOS* gp = pstro->pgp;
  ULONG count = pstro->cGlyphs;
  bool more = false;
  // Without a glyph array the glyphs come in batches from enumeration; more says whether another
  // batch follows.
  if (gp == nullptr) {
    STROBJ_vEnumStart(pstro);
    more = STROBJ_bEnum(pstro, &count, &gp);
  }
  for (;;) {
    for (ULONG i = 0; i < count && gp != nullptr; ++i) {
      const GLYPHBITS* gb = gp[i].pgdf ? gp[i].pgdf->pgb : nullptr;
      if (gb == nullptr || gb->sizlBitmap.cx <= 0 || gb->sizlBitmap.cy <= 0) continue;
      const LONG x = gp[i].ptl.x + gb->ptlOrigin.x, y = gp[i].ptl.y + gb->ptlOrigin.y;
      clip_to(clip, RECTL{x, y, x + gb->sizlBitmap.cx, y + gb->sizlBitmap.cy}, rects);
      if (rects.empty()) continue;
      MaskRows m;
      m.mask.scan0 = const_cast<BYTE*>(gb->aj);
      // Glyph rows are padded to whole bytes: cx = 10 gives 2 bytes per row.
      m.mask.delta = (gb->sizlBitmap.cx + 7) / 8;
      m.mask.cx = gb->sizlBitmap.cx;
      m.mask.cy = gb->sizlBitmap.cy;
      m.mask.bits = 1;
      m.mask.format = BMF_1BPP;
      // The offsets place glyph pixel (0, 0) at destination (x, y).
      m.dx = -x;
      m.dy = -y;
      // High byte 0xAA keeps the destination where the glyph bit is 0, so only set glyph pixels
      // are painted.
      blit_rects(dst, rects, nullptr, need_fore ? &fore : nullptr, &m, fg | (0xAAu << 8));
    }
    if (!more) break;
    more = STROBJ_bEnum(pstro, &count, &gp);
  }
  if (prclExtra != nullptr) {
    // The list ends at an all-zero rectangle. fg * 0x101 uses the same rop3 in both halves, with
    // no mask.
    for (const RECTL* r = prclExtra; r->left || r->top || r->right || r->bottom; ++r) {
      clip_to(clip, rect_ordered(*r), rects);
      blit_rects(dst, rects, nullptr, need_fore ? &fore : nullptr, nullptr, fg * 0x101u);
    }
  }
  return TRUE;
}

}  // namespace

BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  (void)pfo;  // the string carries the glyph bitmaps already
  return guarded(
      [&] { return text_out(pso, pstro, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix); });
}
