// Path filling: the flattened figures (each closed implicitly) scan-converted with the
// alternate (even-odd) or winding (nonzero) rule, pixel centres inside, then painted with the
// brush and the mix's foreground operation.
#include "scan.h"

using namespace nx::gdi::detail;

namespace nx::gdi::detail {

BOOL fill_path(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
               FLONG flOptions) {
  Raster dst;
  Path* path = path_from(ppo);
  if (!raster_of(pso, dst) || path == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const ROP4 rop4 = mix_to_rop4(mix);
  PatternRows pat;
  if (rop4_uses_pattern(rop4) && !prepare_pattern(pat, pbo, dst, pptlBrushOrg))
    return fail(ERROR_INVALID_PARAMETER);
  std::vector<Polygon> polys = flatten(*path);
  const std::vector<RECTL> clip = clip_rects(pco, raster_bounds(dst));
  if (clip.empty()) return TRUE;
  std::vector<Span> spans;
  scan_polygons(polys, (flOptions & FP_WINDINGMODE) != 0, 0, dst.cy, spans);
  return fill_spans(dst, clip, spans, pat, rop4);
}

}  // namespace nx::gdi::detail

BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
  return guarded([&] { return fill_path(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions); });
}
