// Polygon scan conversion with an active edge list.
#include "scan.h"

#include <algorithm>
#include <cmath>

namespace nx::gdi::detail {
namespace {

// Coordinates are 28.4 fixed point. dxdy is the x step per unit of y, and dir records the original
// edge direction, used for winding.
struct Edge {
  FIX ytop, ybot;  // 28.4, ytop < ybot
  double xtop;     // 28.4 at ytop
  double dxdy;
  int dir;  // +1 downwards, -1 upwards
};

LONG ceil_div16(double v) {
  return static_cast<LONG>(std::ceil(v / 16.0));
}

}  // namespace

void scan_polygons(const std::vector<Polygon>& polys, bool winding, LONG ymin, LONG ymax,
                   std::vector<Span>& out) {
  std::vector<Edge> edges;
  for (const Polygon& p : polys) {
    const std::size_t n = p.pts.size();
    if (n < 2) continue;
    for (std::size_t i = 0; i < n; ++i) {
      // The last point joins back to the first, so each polygon is closed.
      const POINTFIX a = p.pts[i], b = p.pts[(i + 1) % n];
      // Horizontal edges never cross a row's sample line.
      if (a.y == b.y) continue;
      Edge e;
      if (a.y < b.y) {
        e = Edge{a.y, b.y, static_cast<double>(a.x), static_cast<double>(b.x - a.x) / (b.y - a.y), 1};
      } else {
        e = Edge{b.y, a.y, static_cast<double>(b.x), static_cast<double>(a.x - b.x) / (a.y - b.y), -1};
      }
      edges.push_back(e);
    }
  }
  if (edges.empty()) return;
  // Edges are sorted by top so they can join the active list in order as y grows.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.ytop < b.ytop; });
  FIX top = edges.front().ytop, bot = edges.front().ybot;
  for (const Edge& e : edges) bot = std::max(bot, e.ybot);
  // Rows whose centre (y * 16) lies in [top, bot).
  LONG y0 = std::max(ymin, static_cast<LONG>((top + 15) >> 4));
  LONG y1 = std::min(ymax, static_cast<LONG>((bot + 15) >> 4));
  std::vector<const Edge*> active;
  std::vector<std::pair<double, int>> xs;
  std::size_t next = 0;
  for (LONG y = y0; y < y1; ++y) {
    const FIX yc = y * 16;
    while (next < edges.size() && edges[next].ytop <= yc) active.push_back(&edges[next++]);
    active.erase(std::remove_if(active.begin(), active.end(), [yc](const Edge* e) { return e->ybot <= yc; }),
                 active.end());
    xs.clear();
    for (const Edge* e : active)
      if (e->ytop <= yc) xs.emplace_back(e->xtop + (yc - e->ytop) * e->dxdy, e->dir);
    if (xs.size() < 2) continue;
    std::sort(xs.begin(), xs.end());
    int wind = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      // Even-odd counts crossings, and nonzero sums the edge directions.
      wind += winding ? xs[i].second : 1;
      const bool inside = winding ? wind != 0 : (wind & 1) != 0;
      if (!inside) continue;
      // The span covers pixels whose x * 16 lies in [xa, xb). Example xa = 40 and xb = 88 give a =
      // 3 and b = 6, which are pixels 3, 4 and 5.
      const LONG a = ceil_div16(xs[i].first), b = ceil_div16(xs[i + 1].first);
      if (a >= b) continue;
      // Spans on the same row that overlap or touch are joined into one.
      if (!out.empty() && out.back().y == y && out.back().x1 >= a)
        out.back().x1 = std::max(out.back().x1, b);
      else
        out.push_back(Span{y, a, b});
    }
  }
}

// Each span is cut against every clip rectangle and the raster's columns [0, cx). Each piece is
// then drawn as a one-row rectangle with the pattern only.
BOOL fill_spans(const Raster& dst, std::span<const RECTL> clip, const std::vector<Span>& spans,
                const PatternRows& pat, ROP4 rop4) {
  for (const Span& s : spans) {
    if (s.y < 0 || s.y >= dst.cy) continue;
    for (const RECTL& c : clip) {
      if (s.y < c.top || s.y >= c.bottom) continue;
      const LONG a = std::max({s.x0, c.left, LONG{0}}), b = std::min({s.x1, c.right, dst.cx});
      if (a >= b) continue;
      const RECTL one[1] = {RECTL{a, s.y, b, s.y + 1}};
      blit_rects(dst, one, nullptr, &pat, nullptr, rop4);
    }
  }
  return TRUE;
}

// Steps default to 1/1/1. Device values are used only when the device reports caps with a positive
// denominator, and the x and y steps are raised to at least 1.
void style_steps(const Raster& dst, LONG& xs, LONG& ys, LONG& den) {
  xs = ys = den = 1;
  if (dst.device != nullptr && dst.device->has_caps && dst.device->gdiinfo.denStyleStep > 0) {
    xs = std::max<LONG>(1, dst.device->gdiinfo.xStyleStep);
    ys = std::max<LONG>(1, dst.device->gdiinfo.yStyleStep);
    den = dst.device->gdiinfo.denStyleStep;
  }
}

}  // namespace nx::gdi::detail
