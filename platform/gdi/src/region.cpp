// Regions as banded rectangle lists. Combining two regions walks the horizontal bands between
// all their top and bottom edges and combines the x intervals of each band; bands with equal
// intervals that touch are merged again, so equal pixel sets always give equal lists.
#include <algorithm>

#include "gdi-private.h"

namespace nx::gdi {
namespace {

using Interval = std::pair<LONG, LONG>;
// unite keeps pixels in either input, intersect keeps pixels in both, and subtract keeps pixels in
// the first input but not the second.
enum class Op { unite, intersect, subtract };

// Intervals covering the whole band [y0, y1) among rectangles (any order), sorted and merged.
std::vector<Interval> band_intervals(const std::vector<RECTL>& rects, LONG y0, LONG y1) {
  std::vector<Interval> v;
  for (const RECTL& r : rects)
    if (r.top <= y0 && r.bottom >= y1 && r.left < r.right) v.emplace_back(r.left, r.right);
  std::sort(v.begin(), v.end());
  std::vector<Interval> out;
  for (const Interval& i : v) {
    if (!out.empty() && i.first <= out.back().second)
      out.back().second = std::max(out.back().second, i.second);
    else
      out.push_back(i);
  }
  return out;
}

// Each elementary segment between consecutive endpoints lies wholly inside or outside each input,
// so testing its left end decides the whole segment. Example with unite, a = [0,10) and b =
// [5,15): xs = 0,5,10,15, all three segments are in, and they join into [0,15).
std::vector<Interval> combine_intervals(const std::vector<Interval>& a, const std::vector<Interval>& b,
                                        Op op) {
  std::vector<LONG> xs;
  for (const Interval& i : a) xs.insert(xs.end(), {i.first, i.second});
  for (const Interval& i : b) xs.insert(xs.end(), {i.first, i.second});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  auto inside = [](const std::vector<Interval>& v, LONG x) {
    for (const Interval& i : v)
      if (i.first <= x && x < i.second) return true;
    return false;
  };
  std::vector<Interval> out;
  for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
    const bool ia = inside(a, xs[k]), ib = inside(b, xs[k]);
    const bool in = op == Op::unite ? (ia || ib) : op == Op::intersect ? (ia && ib) : (ia && !ib);
    if (!in) continue;
    if (!out.empty() && out.back().second == xs[k])
      out.back().second = xs[k + 1];
    else
      out.emplace_back(xs[k], xs[k + 1]);
  }
  return out;
}

// Example with unite, a = {0,0,10,10} and b = {5,5,15,15}: ys = 0,5,10,15, giving the bands
// [0,10)x[0,5), [0,15)x[5,10) and [5,15)x[10,15). That is three rectangles, and no merge happens
// because the intervals differ.
std::vector<RECTL> combine(const std::vector<RECTL>& a, const std::vector<RECTL>& b, Op op) {
  std::vector<LONG> ys;
  for (const auto* list : {&a, &b})
    for (const RECTL& r : *list)
      if (!detail::rect_empty(r)) ys.insert(ys.end(), {r.top, r.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<RECTL> out;
  std::vector<Interval> prev;
  // Index in out of the first rectangle of the last band that was emitted; equal bands further
  // down only extend these rectangles.
  std::size_t prev_start = 0;
  LONG prev_bottom = 0;
  for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
    const LONG y0 = ys[k], y1 = ys[k + 1];
    std::vector<Interval> iv = combine_intervals(band_intervals(a, y0, y1), band_intervals(b, y0, y1), op);
    // An empty band breaks vertical contact, so the next band must not merge upward across the
    // gap.
    if (iv.empty()) {
      prev.clear();
      continue;
    }
    // prev_bottom == y0 checks that the bands touch. Equal interval lists then only lower the
    // bottoms of the previous band's rectangles.
    if (!prev.empty() && prev_bottom == y0 && iv == prev) {
      for (std::size_t i = prev_start; i < out.size(); ++i) out[i].bottom = y1;
    } else {
      prev_start = out.size();
      for (const Interval& i : iv) out.push_back(RECTL{i.first, y0, i.second, y1});
      prev = std::move(iv);
    }
    prev_bottom = y1;
  }
  return out;
}

}  // namespace

// Empty rectangles are dropped, so an empty region always has no rects.
Region::Region(const RECTL& rc) {
  RECTL r = detail::rect_ordered(rc);
  if (!detail::rect_empty(r)) rects_.push_back(r);
}

Region Region::from_rects(std::span<const RECTL> rects) {
  std::vector<RECTL> v;
  for (const RECTL& r : rects) {
    RECTL o = detail::rect_ordered(r);
    if (!detail::rect_empty(o)) v.push_back(o);
  }
  Region out;
  // Uniting with an empty list turns overlapping input rectangles, in any order, into the banded
  // and merged form.
  out.rects_ = combine(v, {}, Op::unite);
  return out;
}

RECTL Region::bounds() const {
  // An empty region reports the all-zero rectangle.
  if (rects_.empty()) return RECTL{0, 0, 0, 0};
  RECTL b = rects_.front();
  for (const RECTL& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

// Right and bottom edges are exclusive.
bool Region::contains(LONG x, LONG y) const {
  for (const RECTL& r : rects_)
    if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) return true;
  return false;
}

Region Region::united(const Region& other) const {
  Region out;
  out.rects_ = combine(rects_, other.rects_, Op::unite);
  return out;
}

Region Region::intersected(const Region& other) const {
  Region out;
  out.rects_ = combine(rects_, other.rects_, Op::intersect);
  return out;
}

Region Region::intersected(const RECTL& rc) const {
  // Cutting a banded list by one rectangle keeps it banded, merged and in order.
  Region out;
  const RECTL c = detail::rect_ordered(rc);
  // Rectangles that miss c are dropped.
  for (const RECTL& r : rects_) {
    RECTL i = detail::rect_intersect(r, c);
    if (!detail::rect_empty(i)) out.rects_.push_back(i);
  }
  // Bands cut to the same intervals may now touch vertically.
  out.rects_ = combine(out.rects_, {}, Op::unite);
  return out;
}

Region Region::subtracted(const Region& other) const {
  Region out;
  out.rects_ = combine(rects_, other.rects_, Op::subtract);
  return out;
}

// Every rectangle moves by the same amount, so the list stays banded and merged.
void Region::offset(LONG dx, LONG dy) {
  for (RECTL& r : rects_) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
}

}  // namespace nx::gdi
