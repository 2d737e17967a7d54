// Drawing calls of a page, clipped and translated to the current band and sent to the driver's
// hook or to the engine's own service.
#include <algorithm>
#include <vector>

#include "nx/gdihost-canvas.h"

namespace nx::gdihost {

namespace {

// Puts the smaller coordinate of each axis first, so a rectangle given corner to corner in either
// direction becomes left <= right and top <= bottom; for example {10, 5, 2, 8} becomes {2, 5, 10,
// 8}. The overlap test and the band clip both rely on this order.
RECTL ordered(const RECTL& r) {
  return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
               std::max(r.top, r.bottom)};
}

// Shifts both corners without reordering them. Callers pass minus the band origin, which takes
// page coordinates to band coordinates.
RECTL moved(const RECTL& r, LONG dx, LONG dy) {
  return RECTL{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Edges are half-open, so rectangles that only share an edge do not overlap. With a = {0, 0, 10,
// 10} and b = {10, 0, 20, 10}, b.left < a.right is 10 < 10, which is false. An empty rectangle
// never overlaps anything.
bool overlaps(const RECTL& a, const RECTL& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Moves every side outward by m pixels, so the rectangle grows by 2 * m on each axis.
RECTL inflated(const RECTL& r, LONG m) {
  return RECTL{r.left - m, r.top - m, r.right + m, r.bottom + m};
}

// Returns the bounding box of both rectangles, not their exact union, so it may cover area outside
// either one. Both inputs must already be ordered.
RECTL united(const RECTL& a, const RECTL& b) {
  return RECTL{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
}

// 28.4 bounds to the pixels they touch.
RECTL pixels_of(const RECTFX& r) {
  // An arithmetic shift by 4 floors each edge to its pixel, and the + 1 makes right and bottom
  // exclusive. For example, xLeft 0x25 (2.3125) gives 2, and xRight 0x50 (5.0) gives 6. An edge
  // that lies exactly on a pixel boundary therefore still adds a column.
  return RECTL{r.xLeft >> 4, r.yTop >> 4, (r.xRight >> 4) + 1, (r.yBottom >> 4) + 1};
}

// draw means the clip object exists and the call goes on. skip means nothing of the call lies in
// this band. error means the clip object could not be made.
enum class Outcome { draw, skip, error };

// The clip object of one call: the caller's clip, the page and the band, in band coordinates.
class BandClip {
 public:
  BandClip() = default;
  // Frees the clip object only if make created one. Because each drawing call keeps BandClip on
  // its stack, the clip outlives the hook or engine call on every return path.
  ~BandClip() {
    if (pco_ != nullptr) EngDeleteClip(pco_);
  }
  // Copies are deleted because two owners of one CLIPOBJ would both pass it to EngDeleteClip.
  BandClip(const BandClip&) = delete;
  BandClip& operator=(const BandClip&) = delete;

  // skip when nothing of the call (clip or bounds) falls into the band; error when the clip
  // object cannot be made (the last error says why).
  Outcome make(const Canvas& c, const PageClip* clip, const RECTL* bounds) {
    // With no caller clip, the whole page is the clip. The region is still in page coordinates
    // here, like c.band.
    nx::gdi::Region region =
        clip != nullptr ? clip->intersected(c.page_rect()) : nx::gdi::Region(c.page_rect());
    region = region.intersected(c.band);
    if (region.empty()) return Outcome::skip;
    // The bounds are tested against the region's bounding box, not against each of its rectangles.
    // A call whose bounds fall into a gap between rectangles is therefore still made, and the clip
    // object removes its output.
    if (bounds != nullptr && !overlaps(*bounds, region.bounds())) return Outcome::skip;
    // From here on the band's top-left corner is 0,0, the origin of the surface the call draws on.
    region.offset(-c.band.left, -c.band.top);
    // The full extent of the target surface, taken from its bitmap size.
    const RECTL whole{0, 0, c.surface->sizlBitmap.cx, c.surface->sizlBitmap.cy};
    // A region that is the whole surface needs no clipping: the trivial clip a driver expects.
    const auto& rects = region.rects();
    // The clip is trivial only when the region is exactly one rectangle equal to the whole
    // surface. A region that covers part of the surface, or is split into pieces, gets a full clip
    // object.
    const bool trivial = rects.size() == 1 && rects[0].left == whole.left && rects[0].top == whole.top &&
                         rects[0].right == whole.right && rects[0].bottom == whole.bottom;
    // If make is called again on the same object, pco_ is overwritten without deleting the earlier
    // clip, so each BandClip is made once per drawing call.
    pco_ = trivial ? nx::gdi::create_trivial_clip(whole) : nx::gdi::create_clip(region);
    return pco_ != nullptr ? Outcome::draw : Outcome::error;
  }
  // The pointer is borrowed: it stays valid only while this BandClip lives.
  CLIPOBJ* get() const { return pco_; }

 private:
  CLIPOBJ* pco_ = nullptr;
};

}  // namespace

// Tests only the bounds against the band, in page coordinates, and ignores any clip. The bounds
// are ordered first, so inverted rectangles still match.
bool Canvas::touches_band(const RECTL& bounds) const {
  return overlaps(ordered(bounds), band);
}

// Passed to the driver unchanged, with no band translation. It returns 0 when the driver has no
// escape function.
ULONG Canvas::escape(ULONG code, ULONG cj_in, PVOID in, ULONG cj_out, PVOID out) {
  if (fn.escape == nullptr) return 0;
  return fn.escape(surface, code, cj_in, in, cj_out, out);
}

// Every call below follows the same steps: the band clip (or nothing to do), the arguments moved
// by the band origin, then the hook when the surface hooks the call, else the engine. A call that
// is not made counts as success: nothing of it lies in this band.
BOOL Canvas::not_drawn(int outcome) {
  // A failed clip object turns into FALSE for the caller, and the engine's last error, set when
  // the clip was made, is left as it is.
  if (outcome == static_cast<int>(Outcome::error)) return FALSE;
  // Only skips reach this counter, because an error returns above.
  if (report) ++report->skipped_calls;
  return TRUE;
}

BOOL Canvas::bit_blt(SURFOBJ* src, SURFOBJ* mask, const PageClip* clip, XLATEOBJ* xlo, const RECTL& dest,
                     const POINTL* src_at, const POINTL* mask_at, BRUSHOBJ* brush, POINTL brush_org,
                     ROP4 rop4) {
  // Only the band test uses the ordered copy. The driver and the engine get dest moved but still
  // in its original corner order.
  const RECTL bounds = ordered(dest);
  BandClip band_clip;
  if (const Outcome o = band_clip.make(*this, clip, &bounds); o != Outcome::draw)
    return not_drawn(static_cast<int>(o));
  const LONG dx = -band.left, dy = -band.top;
  RECTL d = moved(dest, dx, dy);
  // The source and mask points are in the coordinates of their own surfaces, so they are copied
  // but not moved by the band origin. A null pointer stays null in the call.
  POINTL s = src_at != nullptr ? *src_at : POINTL{};
  POINTL m = mask_at != nullptr ? *mask_at : POINTL{};
  // The driver is called only when the surface both hooks the call and the driver supplies the
  // function. Otherwise the engine draws, and each branch bumps its own report counter.
  if ((hooks & HOOK_BITBLT) && fn.bit_blt != nullptr) {
    if (report) ++report->hooked_calls;
    return fn.bit_blt(surface, src, mask, band_clip.get(), xlo, &d, src_at ? &s : nullptr,
                      mask_at ? &m : nullptr, brush, brush ? &brush_org : nullptr, rop4);
  }
  if (report) ++report->engine_calls;
  // The engine gets the brush origin in band coordinates, which keeps a pattern aligned with the
  // page across bands.
  POINTL org{brush_org.x + dx, brush_org.y + dy};
  return EngBitBlt(surface, src, mask, band_clip.get(), xlo, &d, src_at ? &s : nullptr,
                   mask_at ? &m : nullptr, brush, brush ? &org : nullptr, rop4);
}

// src_at is taken by value, and the copy's address is what gets passed on. It is not moved,
// because it lies in the source surface.
BOOL Canvas::copy_bits(SURFOBJ* src, const PageClip* clip, XLATEOBJ* xlo, const RECTL& dest, POINTL src_at) {
  const RECTL bounds = ordered(dest);
  BandClip band_clip;
  if (const Outcome o = band_clip.make(*this, clip, &bounds); o != Outcome::draw)
    return not_drawn(static_cast<int>(o));
  const LONG dx = -band.left, dy = -band.top;
  RECTL d = moved(dest, dx, dy);
  if ((hooks & HOOK_COPYBITS) && fn.copy_bits != nullptr) {
    if (report) ++report->hooked_calls;
    return fn.copy_bits(surface, src, band_clip.get(), xlo, &d, &src_at);
  }
  if (report) ++report->engine_calls;
  return EngCopyBits(surface, src, band_clip.get(), xlo, &d, &src_at);
}

BOOL Canvas::stretch_blt(SURFOBJ* src, SURFOBJ* mask, const PageClip* clip, XLATEOBJ* xlo,
                         COLORADJUSTMENT* ca, POINTL ht_org, const RECTL& dest, const RECTL& src_rect,
                         const POINTL* mask_at, ULONG mode) {
  const RECTL bounds = ordered(dest);
  BandClip band_clip;
  if (const Outcome o = band_clip.make(*this, clip, &bounds); o != Outcome::draw)
    return not_drawn(static_cast<int>(o));
  const LONG dx = -band.left, dy = -band.top;
  RECTL d = moved(dest, dx, dy);
  // The local copy of src_rect is what gets passed on, so the caller's const rectangle is never
  // handed over. Source rectangles are not translated.
  RECTL s = src_rect;
  POINTL m = mask_at != nullptr ? *mask_at : POINTL{};
  if ((hooks & HOOK_STRETCHBLT) && fn.stretch_blt != nullptr) {
    if (report) ++report->hooked_calls;
    return fn.stretch_blt(surface, src, mask, band_clip.get(), xlo, ca, &ht_org, &d, &s,
                          mask_at ? &m : nullptr, mode);
  }
  if (report) ++report->engine_calls;
  // The halftone origin is moved into band coordinates for the engine.
  POINTL org{ht_org.x + dx, ht_org.y + dy};
  return EngStretchBlt(surface, src, mask, band_clip.get(), xlo, ca, &org, &d, &s, mask_at ? &m : nullptr,
                       mode);
}

BOOL Canvas::plg_blt(SURFOBJ* src, SURFOBJ* mask, const PageClip* clip, XLATEOBJ* xlo, COLORADJUSTMENT* ca,
                     POINTL brush_org, const POINTFIX corners[3], const RECTL& src_rect,
                     const POINTL* mask_at, ULONG mode) {
  // The fourth corner completes the parallelogram.
  const FIX x3 = corners[1].x + corners[2].x - corners[0].x, y3 = corners[1].y + corners[2].y - corners[0].y;
  // The bounds span all four corners of the parallelogram in 28.4 units. For example, corners
  // (0,0), (160,0) and (0,320) give (160,320) as the fourth corner and fx = {0, 0, 160, 320},
  // which pixels_of turns into {0, 0, 11, 21}.
  const FIX xs[4] = {corners[0].x, corners[1].x, corners[2].x, x3};
  const FIX ys[4] = {corners[0].y, corners[1].y, corners[2].y, y3};
  const RECTFX fx{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                  *std::max_element(ys, ys + 4)};
  const RECTL bounds = pixels_of(fx);
  BandClip band_clip;
  if (const Outcome o = band_clip.make(*this, clip, &bounds); o != Outcome::draw)
    return not_drawn(static_cast<int>(o));
  const LONG dx = -band.left, dy = -band.top;
  POINTFIX p[3];
  // The band offset is in whole pixels and the corners are in 28.4, hence * 16. A band starting at
  // top 1000 moves each y by -16000.
  for (int i = 0; i < 3; ++i) p[i] = POINTFIX{corners[i].x + dx * 16, corners[i].y + dy * 16};
  RECTL s = src_rect;
  POINTL m = mask_at != nullptr ? *mask_at : POINTL{};
  if ((hooks & HOOK_PLGBLT) && fn.plg_blt != nullptr) {
    if (report) ++report->hooked_calls;
    return fn.plg_blt(surface, src, mask, band_clip.get(), xlo, ca, &brush_org, p, &s, mask_at ? &m : nullptr,
                      mode);
  }
  if (report) ++report->engine_calls;
  // The brush origin is moved into band coordinates for the engine, like the other origins.
  POINTL org{brush_org.x + dx, brush_org.y + dy};
  return EngPlgBlt(surface, src, mask, band_clip.get(), xlo, ca, &org, p, &s, mask_at ? &m : nullptr, mode);
}

BOOL Canvas::alpha_blend(SURFOBJ* src, const PageClip* clip, XLATEOBJ* xlo, const RECTL& dest,
                         const RECTL& src_rect, BLENDOBJ* blend) {
  // Same steps as bit_blt. The blend object is passed through unchanged.
  const RECTL bounds = ordered(dest);
  BandClip band_clip;
  if (const Outcome o = band_clip.make(*this, clip, &bounds); o != Outcome::draw)
    return not_drawn(static_cast<int>(o));
  const LONG dx = -band.left, dy = -band.top;
  RECTL d = moved(dest, dx, dy);
  RECTL s = src_rect;
  if ((hooks & HOOK_ALPHABLEND) && fn.alpha_blend != nullptr) {
    if (report) ++report->hooked_calls;
    return fn.alpha_blend(surface, src, band_clip.get(), xlo, &d, &s, blend);
  }
  if (report) ++report->engine_calls;
  return EngAlphaBlend(surface, src, band_clip.get(), xlo, &d, &s, blend);
}

BOOL Canvas::gradient_fill(const PageClip* clip, XLATEOBJ* xlo, const TRIVERTEX* vertices, ULONG count,
                           PVOID mesh, ULONG mesh_count, const RECTL& extents, POINTL dither_org,
                           ULONG mode) {
  // The vertices alone decide what is drawn, but the band test uses the extents the caller passes.
  const RECTL bounds = ordered(extents);
  BandClip band_clip;
  if (const Outcome o = band_clip.make(*this, clip, &bounds); o != Outcome::draw)
    return not_drawn(static_cast<int>(o));
  const LONG dx = -band.left, dy = -band.top;
  // The vertices are copied before they are moved, so the caller's array stays in page
  // coordinates. The mesh holds indexes into the vertices and needs no change. A count of zero
  // gives an empty copy.
  std::vector<TRIVERTEX> v(vertices, vertices + count);
  for (auto& t : v) {
    t.x += dx;
    t.y += dy;
  }
  // The extents are moved in their original corner order.
  RECTL e = moved(extents, dx, dy);
  if ((hooks & HOOK_GRADIENTFILL) && fn.gradient_fill != nullptr) {
    if (report) ++report->hooked_calls;
    return fn.gradient_fill(surface, band_clip.get(), xlo, v.data(), count, mesh, mesh_count, &e, &dither_org,
                            mode);
  }
  if (report) ++report->engine_calls;
  // The dither origin is moved into band coordinates for the engine.
  POINTL org{dither_org.x + dx, dither_org.y + dy};
  return EngGradientFill(surface, band_clip.get(), xlo, v.data(), count, mesh, mesh_count, &e, &org, mode);
}

BOOL Canvas::transparent_blt(SURFOBJ* src, const PageClip* clip, XLATEOBJ* xlo, const RECTL& dest,
                             const RECTL& src_rect, ULONG trans_color) {
  // Same steps as bit_blt, with no brush or origin.
  const RECTL bounds = ordered(dest);
  BandClip band_clip;
  if (const Outcome o = band_clip.make(*this, clip, &bounds); o != Outcome::draw)
    return not_drawn(static_cast<int>(o));
  const LONG dx = -band.left, dy = -band.top;
  RECTL d = moved(dest, dx, dy);
  RECTL s = src_rect;
  if ((hooks & HOOK_TRANSPARENTBLT) && fn.transparent_blt != nullptr) {
    if (report) ++report->hooked_calls;
    // Both branches pass the same trailing 0.
    return fn.transparent_blt(surface, src, band_clip.get(), xlo, &d, &s, trans_color, 0);
  }
  if (report) ++report->engine_calls;
  return EngTransparentBlt(surface, src, band_clip.get(), xlo, &d, &s, trans_color, 0);
}

namespace {

// Moves a page-coordinate path to the band for one call and back afterwards.
class PathInBand {
 public:
  // The path object is moved in place, so the hook or engine sees band coordinates. The destructor
  // moves it back when the drawing call returns, whichever branch returned, which leaves the
  // caller's path in page coordinates again.
  PathInBand(PATHOBJ* p, LONG dx, LONG dy) : p_(p), dx_(dx), dy_(dy) { nx::gdi::path_offset(p_, dx_, dy_); }
  ~PathInBand() { nx::gdi::path_offset(p_, -dx_, -dy_); }
  PathInBand(const PathInBand&) = delete;
  PathInBand& operator=(const PathInBand&) = delete;

 private:
  PATHOBJ* p_;
  LONG dx_, dy_;
};

// Path bounds come in 28.4 units. They are turned into whole pixels and then grown by margin on
// every side.
RECTL path_bounds(PATHOBJ* path, LONG margin) {
  RECTFX fx{};
  PATHOBJ_vGetBounds(path, &fx);
  return inflated(pixels_of(fx), margin);
}

}  // namespace

BOOL Canvas::fill_path(PATHOBJ* path, const PageClip* clip, BRUSHOBJ* brush, POINTL brush_org, MIX mix,
                       FLONG options) {
  // One pixel of margin beyond pixels_of, so a fill that only grazes a band edge is not skipped.
  const RECTL bounds = path_bounds(path, 1);
  BandClip band_clip;
  if (const Outcome o = band_clip.make(*this, clip, &bounds); o != Outcome::draw)
    return not_drawn(static_cast<int>(o));
  const LONG dx = -band.left, dy = -band.top;
  // Declared only after the clip succeeded, so a skipped or failed call never moves the path.
  PathInBand moved_path(path, dx, dy);
  if ((hooks & HOOK_FILLPATH) && fn.fill_path != nullptr) {
    if (report) ++report->hooked_calls;
    return fn.fill_path(surface, path, band_clip.get(), brush, &brush_org, mix, options);
  }
  if (report) ++report->engine_calls;
  POINTL org{brush_org.x + dx, brush_org.y + dy};
  return EngFillPath(surface, path, band_clip.get(), brush, &org, mix, options);
}

BOOL Canvas::stroke_path(PATHOBJ* path, const PageClip* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                         POINTL brush_org, LINEATTRS* attrs, MIX mix, LONG margin) {
  // The caller's margin plus one pixel, so the bounds cover more than the bare path geometry.
  const RECTL bounds = path_bounds(path, margin + 1);
  BandClip band_clip;
  if (const Outcome o = band_clip.make(*this, clip, &bounds); o != Outcome::draw)
    return not_drawn(static_cast<int>(o));
  const LONG dx = -band.left, dy = -band.top;
  PathInBand moved_path(path, dx, dy);
  if ((hooks & HOOK_STROKEPATH) && fn.stroke_path != nullptr) {
    if (report) ++report->hooked_calls;
    return fn.stroke_path(surface, path, band_clip.get(), xform, brush, &brush_org, attrs, mix);
  }
  if (report) ++report->engine_calls;
  POINTL org{brush_org.x + dx, brush_org.y + dy};
  return EngStrokePath(surface, path, band_clip.get(), xform, brush, &org, attrs, mix);
}

BOOL Canvas::stroke_and_fill_path(PATHOBJ* path, const PageClip* clip, XFORMOBJ* xform, BRUSHOBJ* stroke,
                                  LINEATTRS* attrs, BRUSHOBJ* fill, POINTL brush_org, MIX mix, FLONG options,
                                  LONG margin) {
  // Uses the same margin rule as stroke_path for the outline, with the fill inside it.
  const RECTL bounds = path_bounds(path, margin + 1);
  BandClip band_clip;
  if (const Outcome o = band_clip.make(*this, clip, &bounds); o != Outcome::draw)
    return not_drawn(static_cast<int>(o));
  const LONG dx = -band.left, dy = -band.top;
  // The stroke and the fill are both drawn from this one moved path.
  PathInBand moved_path(path, dx, dy);
  if ((hooks & HOOK_STROKEANDFILLPATH) && fn.stroke_and_fill_path != nullptr) {
    if (report) ++report->hooked_calls;
    return fn.stroke_and_fill_path(surface, path, band_clip.get(), xform, stroke, attrs, fill, &brush_org,
                                   mix, options);
  }
  if (report) ++report->engine_calls;
  POINTL org{brush_org.x + dx, brush_org.y + dy};
  return EngStrokeAndFillPath(surface, path, band_clip.get(), xform, stroke, attrs, fill, &org, mix, options);
}

BOOL Canvas::line_to(const PageClip* clip, BRUSHOBJ* brush, POINTL from, POINTL to, MIX mix) {
  // The line's own bounds, made exclusive by + 1 so the end pixel is included. For example, from
  // (5,7) to (2,7) gives {2, 7, 6, 8}.
  const RECTL bounds{std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x) + 1,
                     std::max(from.y, to.y) + 1};
  BandClip band_clip;
  if (const Outcome o = band_clip.make(*this, clip, &bounds); o != Outcome::draw)
    return not_drawn(static_cast<int>(o));
  const LONG dx = -band.left, dy = -band.top;
  // The hook and the engine receive this rectangle in band coordinates, together with the moved
  // endpoints.
  RECTL b = moved(bounds, dx, dy);
  if ((hooks & HOOK_LINETO) && fn.line_to != nullptr) {
    if (report) ++report->hooked_calls;
    // The endpoints are translated one by one, and their order is kept, so the line's direction is
    // unchanged.
    return fn.line_to(surface, band_clip.get(), brush, from.x + dx, from.y + dy, to.x + dx, to.y + dy, &b,
                      mix);
  }
  if (report) ++report->engine_calls;
  return EngLineTo(surface, band_clip.get(), brush, from.x + dx, from.y + dy, to.x + dx, to.y + dy, &b, mix);
}

BOOL Canvas::paint(const PageClip* clip, BRUSHOBJ* brush, POINTL brush_org, MIX mix) {
  BandClip band_clip;
  // Without bounds, only the clip and the band decide whether the paint is skipped.
  if (const Outcome o = band_clip.make(*this, clip, nullptr); o != Outcome::draw)
    return not_drawn(static_cast<int>(o));
  const LONG dx = -band.left, dy = -band.top;
  if ((hooks & HOOK_PAINT) && fn.paint != nullptr) {
    if (report) ++report->hooked_calls;
    return fn.paint(surface, band_clip.get(), brush, &brush_org, mix);
  }
  if (report) ++report->engine_calls;
  POINTL org{brush_org.x + dx, brush_org.y + dy};
  return EngPaint(surface, band_clip.get(), brush, &org, mix);
}

BOOL Canvas::text_out(STROBJ* text, FONTOBJ* font, const PageClip* clip, const RECTL* extra,
                      const RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* opaque_brush, MIX mix, LONG margin) {
  // The background rectangle is grown by margin, so glyphs that reach beyond it still count for
  // the band test.
  RECTL bounds = inflated(ordered(text->rclBkGround), margin);
  // The opaque rectangle widens the bounds only when there is one.
  if (opaque != nullptr) bounds = united(bounds, ordered(*opaque));
  std::vector<RECTL> extras;
  // The extra rectangles form a list ending in an all-zero rectangle, and a null pointer means
  // there is no list. Each entry is copied and widens the bounds.
  for (const RECTL* r = extra; r != nullptr && (r->left | r->top | r->right | r->bottom) != 0; ++r) {
    bounds = united(bounds, ordered(*r));
    extras.push_back(*r);
  }
  BandClip band_clip;
  if (const Outcome o = band_clip.make(*this, clip, &bounds); o != Outcome::draw)
    return not_drawn(static_cast<int>(o));
  const LONG dx = -band.left, dy = -band.top;
  // The copies are moved, and the caller's list is left in page coordinates.
  for (auto& r : extras) r = moved(r, dx, dy);
  // The terminator is added back after the moved entries. An empty list is passed on as null, not
  // as a lone terminator.
  if (!extras.empty()) extras.push_back(RECTL{0, 0, 0, 0});
  // The zero rectangle is never passed on when there is no opaque rectangle.
  RECTL o = opaque != nullptr ? moved(*opaque, dx, dy) : RECTL{};
  // The string object is moved in place. No return lies between here and the matching call that
  // moves it back, so both branches restore page coordinates before returning.
  nx::gdi::string_offset(text, dx, dy);
  BOOL ok;
  if ((hooks & HOOK_TEXTOUT) && fn.text_out != nullptr) {
    if (report) ++report->hooked_calls;
    ok = fn.text_out(surface, text, font, band_clip.get(), extras.empty() ? nullptr : extras.data(),
                     opaque != nullptr ? &o : nullptr, fore, opaque_brush, nullptr, mix);
  } else {
    if (report) ++report->engine_calls;
    ok = EngTextOut(surface, text, font, band_clip.get(), extras.empty() ? nullptr : extras.data(),
                    opaque != nullptr ? &o : nullptr, fore, opaque_brush, nullptr, mix);
  }
  nx::gdi::string_offset(text, -dx, -dy);
  return ok;
}

}  // namespace nx::gdihost
