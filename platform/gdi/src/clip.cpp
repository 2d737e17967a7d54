// Clip objects and their enumeration.
//
// The drawing code reads a clip object as the driver left it: DC_TRIVIAL draws everywhere on the
// surface, DC_RECT inside rclBounds, DC_COMPLEX inside the engine's region cut by rclBounds (a
// driver may narrow the bounds of a complex clip). The enumeration state lives in the clip object,
// so CLIPOBJ_cEnumStart may be called again at any time to start over.
#include <algorithm>
#include <cstddef>

#include "gdi-private.h"

namespace nx::gdi::detail {
namespace {

Clip* clip_from(CLIPOBJ* pco) {
  return is_object(pco, Kind::clip) ? reinterpret_cast<Clip*>(pco) : nullptr;
}

void describe(Clip& c) {
  const auto& rects = c.region.rects();
  c.co.rclBounds = c.region.bounds();
  c.co.iDComplexity = rects.size() <= 1 ? DC_RECT : DC_COMPLEX;
  c.co.iFComplexity = rects.size() <= 1 ? FC_RECT : rects.size() <= 4 ? FC_RECT4 : FC_COMPLEX;
  c.co.iMode = TC_RECTANGLES;
  c.co.iUniq = next_uniq();
  c.enum_rects.clear();
  c.enum_next = 0;
}

// The clip's rectangles as they stand, before any drawing extent is applied.
std::vector<RECTL> current_rects(CLIPOBJ* pco) {
  std::vector<RECTL> out;
  if (pco->iDComplexity == DC_COMPLEX) {
    if (Clip* c = clip_from(pco)) {
      for (const RECTL& r : c->region.rects()) {
        RECTL i = rect_intersect(r, pco->rclBounds);
        if (!rect_empty(i)) out.push_back(i);
      }
      return out;
    }
  }
  if (!rect_empty(pco->rclBounds)) out.push_back(pco->rclBounds);
  return out;
}

}  // namespace

std::vector<RECTL> clip_rects(CLIPOBJ* pco, const RECTL& bounds) {
  std::vector<RECTL> out;
  if (rect_empty(bounds)) return out;
  if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) {
    out.push_back(bounds);
    return out;
  }
  for (const RECTL& r : current_rects(pco)) {
    RECTL i = rect_intersect(r, bounds);
    if (!rect_empty(i)) out.push_back(i);
  }
  return out;
}

}  // namespace nx::gdi::detail

using namespace nx::gdi::detail;

CLIPOBJ* EngCreateClip() {
  auto* c = new (std::nothrow) Clip;
  if (c == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The caller fills in the bounds and complexity itself, so the object is never cacheable.
  c->co.iUniq = 0;
  c->co.iDComplexity = DC_TRIVIAL;
  c->co.iFComplexity = FC_RECT;
  c->co.iMode = TC_RECTANGLES;
  register_object(c, Kind::clip);
  return &c->co;
}

void EngDeleteClip(CLIPOBJ* pco) {
  Clip* c = clip_from(pco);
  if (c == nullptr) return;
  unregister_object(c);
  delete c;
}

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit) {
  (void)bAll;  // every rectangle is always listed
  Clip* c = clip_from(pco);
  if (c == nullptr || iType != CT_RECTANGLES) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    std::vector<RECTL> rects = current_rects(pco);  // top to bottom, left to right
    // Group the bands, then order bands and rectangles within a band as asked.
    const bool up = iDirection == CD_RIGHTUP || iDirection == CD_LEFTUP;
    const bool left = iDirection == CD_LEFTDOWN || iDirection == CD_LEFTUP;
    if (up || left) {
      std::stable_sort(rects.begin(), rects.end(), [&](const RECTL& a, const RECTL& b) {
        if (a.top != b.top) return up ? a.top > b.top : a.top < b.top;
        return left ? a.left > b.left : a.left < b.left;
      });
    }
    c->enum_rects = std::move(rects);
  } catch (const std::bad_alloc&) {
    c->enum_rects.clear();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  c->enum_next = 0;
  const ULONG count = static_cast<ULONG>(c->enum_rects.size());
  return cLimit != 0 && count > cLimit ? 0xFFFFFFFF : count;
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  Clip* c = clip_from(pco);
  if (c == nullptr || pul == nullptr || cj < sizeof(ULONG)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* er = reinterpret_cast<ENUMRECTS*>(pul);
  const std::size_t room =
      cj >= offsetof(ENUMRECTS, arcl) ? (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL) : 0;
  const std::size_t left = c->enum_rects.size() - std::min(c->enum_next, c->enum_rects.size());
  const std::size_t n = std::min(room, left);
  RECTL* out = reinterpret_cast<RECTL*>(reinterpret_cast<BYTE*>(pul) + offsetof(ENUMRECTS, arcl));
  std::copy_n(c->enum_rects.begin() + static_cast<std::ptrdiff_t>(c->enum_next), n, out);
  er->c = static_cast<ULONG>(n);
  c->enum_next += n;
  return c->enum_next < c->enum_rects.size() ? TRUE : FALSE;
}

namespace nx::gdi {

CLIPOBJ* create_clip(const Region& region) {
  try {
    auto c = std::make_unique<Clip>();
    c->region = region;
    describe(*c);
    register_object(c.get(), Kind::clip);
    return &c.release()->co;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

CLIPOBJ* create_trivial_clip(const RECTL& bounds) {
  CLIPOBJ* pco = create_clip(Region(bounds));
  if (pco != nullptr) {
    pco->iDComplexity = DC_TRIVIAL;
    pco->rclBounds = rect_ordered(bounds);
  }
  return pco;
}

bool clip_set_region(CLIPOBJ* pco, const Region& region) {
  Clip* c = clip_from(pco);
  if (c == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  try {
    c->region = region;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  describe(*c);
  return true;
}

Region clip_region(const CLIPOBJ* pco, const RECTL& surface_bounds) {
  std::vector<RECTL> rects = clip_rects(const_cast<CLIPOBJ*>(pco), rect_ordered(surface_bounds));
  return Region::from_rects(rects);
}

}  // namespace nx::gdi
