// A single cosmetic solid line from (x1, y1) towards (x2, y2), the last pixel left out.
#include "scan.h"

using namespace nx::gdi::detail;

BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix) {
  (void)prclBounds;  // only a hint of the line's extent
  return guarded([&]() -> BOOL {
    Raster dst;
    if (!raster_of(pso, dst)) return fail(ERROR_INVALID_PARAMETER);
    const ROP4 rop4 = mix_to_rop4(mix);
    PatternRows pat;
    if (rop4_uses_pattern(rop4) && !prepare_pattern(pat, pbo, dst, nullptr))
      return fail(ERROR_INVALID_PARAMETER);
    const std::vector<RECTL> clip = clip_rects(pco, raster_bounds(dst));
    std::vector<Span> spans;
    cosmetic_polyline({POINTL{x1, y1}, POINTL{x2, y2}}, nullptr, 1, 1, 1, spans);
    return fill_spans(dst, clip, spans, pat, rop4);
  });
}
