// Line geometry: one-pixel cosmetic lines (Bresenham) and the outline polygons of wide
// geometric strokes.
//
// Cosmetic lines run from pixel centre to pixel centre and leave out their last pixel, as the
// platform's lines do, so a polyline draws each joint once and an XOR line drawn twice vanishes.
// A zero-length segment draws nothing. Styles advance by the device's style step per pixel along
// the major axis; a style unit is denStyleStep steps.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "scan.h"

namespace nx::gdi::detail {
namespace {

struct Styler {
  bool styled = false, alternate = false, start_gap = false;
  std::vector<long long> lens;  // element lengths in steps (style units x den)
  long long total = 0, pos = 0;
  long long count = 0;  // pixels so far (alternate style)

  bool draw(long long step) {
    if (alternate) return (count++ & 1) == 0;
    if (!styled || total == 0) return true;
    long long p = pos % total, idx = 0;
    while (p >= lens[static_cast<std::size_t>(idx)]) p -= lens[static_cast<std::size_t>(idx++)];
    pos = (pos + step) % total;
    return ((idx & 1) == 0) != start_gap;
  }
};

void add_pixel(std::vector<Span>& out, LONG x, LONG y) {
  if (!out.empty() && out.back().y == y) {
    if (out.back().x1 == x) {
      ++out.back().x1;
      return;
    }
    if (out.back().x0 == x + 1) {
      --out.back().x0;
      return;
    }
  }
  out.push_back(Span{y, x, x + 1});
}

struct Pt {
  double x, y;
};
Pt operator+(Pt a, Pt b) {
  return {a.x + b.x, a.y + b.y};
}
Pt operator-(Pt a, Pt b) {
  return {a.x - b.x, a.y - b.y};
}
Pt operator*(Pt a, double k) {
  return {a.x * k, a.y * k};
}

POINTFIX fix(Pt p) {
  return POINTFIX{static_cast<FIX>(std::lround(p.x * 16)), static_cast<FIX>(std::lround(p.y * 16))};
}

void add_poly(std::vector<Polygon>& out, std::initializer_list<Pt> pts) {
  Polygon p;
  p.closed = true;
  for (Pt q : pts) p.pts.push_back(fix(q));
  out.push_back(std::move(p));
}

void add_circle(std::vector<Polygon>& out, Pt c, double r) {
  const int n = std::clamp(static_cast<int>(std::ceil(std::numbers::pi * r)), 8, 256);
  Polygon p;
  p.closed = true;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    p.pts.push_back(fix(Pt{c.x + r * std::cos(a), c.y + r * std::sin(a)}));
  }
  out.push_back(std::move(p));
}

// Outline of one open or closed run of points (no dashes inside).
void outline_run(const std::vector<Pt>& pts, bool closed, const LINEATTRS& la, double w,
                 std::vector<Polygon>& out) {
  const double h = w / 2;
  if (pts.size() == 1) {
    if (closed) return;
    if (la.iEndCap == ENDCAP_ROUND) add_circle(out, pts[0], h);
    if (la.iEndCap == ENDCAP_SQUARE) {
      const Pt c = pts[0];
      add_poly(out, {{c.x - h, c.y - h}, {c.x + h, c.y - h}, {c.x + h, c.y + h}, {c.x - h, c.y + h}});
    }
    return;
  }
  const std::size_t nseg = closed ? pts.size() : pts.size() - 1;
  auto normal = [&](std::size_t i) {
    const Pt d = pts[(i + 1) % pts.size()] - pts[i];
    const double len = std::hypot(d.x, d.y);
    return Pt{-d.y / len, d.x / len};
  };
  for (std::size_t i = 0; i < nseg; ++i) {
    Pt a = pts[i], b = pts[(i + 1) % pts.size()];
    const Pt n = normal(i);
    const Pt dir{n.y, -n.x};
    if (!closed && la.iEndCap == ENDCAP_SQUARE) {
      if (i == 0) a = a - dir * h;
      if (i + 1 == nseg) b = b + dir * h;
    }
    add_poly(out, {a + n * h, b + n * h, b - n * h, a - n * h});
  }
  // Joins at inner vertices (every vertex of a closed run).
  const std::size_t first = closed ? 0 : 1, last = closed ? pts.size() : pts.size() - 1;
  for (std::size_t v = first; v < last; ++v) {
    const std::size_t prev = (v + pts.size() - 1) % pts.size();
    const Pt c = pts[v], n0 = normal(prev), n1 = normal(v % pts.size());
    if (la.iJoin == JOIN_ROUND) {
      add_circle(out, c, h);
      continue;
    }
    for (double side : {1.0, -1.0}) {
      const Pt p0 = c + n0 * (h * side), p1 = c + n1 * (h * side);
      const Pt m = n0 + n1;
      const double mlen = std::hypot(m.x, m.y);
      bool mitred = false;
      if (la.iJoin == JOIN_MITER && mlen > 1e-9) {
        // Miter length over half the width is 1 / cos(half angle) = 2 / |n0 + n1|.
        const double ratio = 2.0 / mlen;
        const double limit = la.eMiterLimit > 1 ? la.eMiterLimit : 10.0;
        if (ratio <= limit) {
          const Pt tip = c + m * (h * side * ratio / mlen);
          add_poly(out, {c, p0, tip, p1});
          mitred = true;
        }
      }
      if (!mitred) add_poly(out, {c, p0, p1});
    }
  }
  if (!closed && la.iEndCap == ENDCAP_ROUND) {
    add_circle(out, pts.front(), h);
    add_circle(out, pts.back(), h);
  }
}

}  // namespace

void cosmetic_polyline(const std::vector<POINTL>& pts, const LINEATTRS* la, LONG xstep, LONG ystep, LONG den,
                       std::vector<Span>& out) {
  Styler st;
  if (la != nullptr) {
    st.alternate = (la->fl & LA_ALTERNATE) != 0;
    st.start_gap = (la->fl & LA_STARTGAP) != 0;
    if ((la->fl & LA_STYLED) && la->cstyle > 0 && la->pstyle != nullptr) {
      st.styled = true;
      for (ULONG i = 0; i < la->cstyle; ++i) {
        st.lens.push_back(std::max<long long>(1, la->pstyle[i].l) * den);
        st.total += st.lens.back();
      }
      // An odd count repeats once more so dashes and gaps alternate.
      if (la->cstyle % 2) {
        for (ULONG i = 0; i < la->cstyle; ++i) st.lens.push_back(st.lens[i]);
        st.total *= 2;
      }
      st.pos = (static_cast<long long>(la->elStyleState.l & 0xFFFF) * den) % st.total;
    }
  }
  for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
    LONG x = pts[k].x, y = pts[k].y;
    const LONG x1 = pts[k + 1].x, y1 = pts[k + 1].y;
    const LONG adx = std::abs(x1 - x), ady = std::abs(y1 - y);
    const LONG sx = x1 > x ? 1 : -1, sy = y1 > y ? 1 : -1;
    if (adx >= ady) {
      long long err = 2LL * ady - adx;
      for (LONG i = 0; i < adx; ++i) {
        if (st.draw(xstep)) add_pixel(out, x, y);
        if (err > 0 || (err == 0 && sx < 0)) {
          y += sy;
          err -= 2LL * adx;
        }
        err += 2LL * ady;
        x += sx;
      }
    } else {
      long long err = 2LL * adx - ady;
      for (LONG i = 0; i < ady; ++i) {
        if (st.draw(ystep)) add_pixel(out, x, y);
        if (err > 0 || (err == 0 && sy < 0)) {
          x += sx;
          err -= 2LL * ady;
        }
        err += 2LL * adx;
        y += sy;
      }
    }
  }
}

void geometric_outline(const Polygon& fig, const LINEATTRS& la, double scale, std::vector<Polygon>& out) {
  // Thinner than a pixel would fall between pixel centres; one pixel is the least drawn.
  const double w = std::max(1.0, static_cast<double>(la.elWidth.e) * scale);
  std::vector<Pt> pts;
  for (const POINTFIX& p : fig.pts) {
    const Pt q{p.x / 16.0, p.y / 16.0};
    if (pts.empty() || std::hypot(q.x - pts.back().x, q.y - pts.back().y) > 1e-6) pts.push_back(q);
  }
  if (fig.closed && pts.size() > 1 &&
      std::hypot(pts.front().x - pts.back().x, pts.front().y - pts.back().y) <= 1e-6)
    pts.pop_back();
  if (pts.empty()) return;
  const bool styled = (la.fl & LA_STYLED) && la.cstyle > 0 && la.pstyle != nullptr;
  if (!styled) {
    outline_run(pts, fig.closed && pts.size() > 2, la, w, out);
    return;
  }
  // Dashes: walk the polyline and cut it into pieces of the style's lengths.
  std::vector<double> lens;
  double total = 0;
  for (ULONG i = 0; i < la.cstyle; ++i) {
    lens.push_back(std::max(0.01, static_cast<double>(la.pstyle[i].e) * scale));
    total += lens.back();
  }
  if (la.cstyle % 2) {
    for (ULONG i = 0; i < la.cstyle; ++i) lens.push_back(lens[i]);
    total *= 2;
  }
  std::vector<Pt> walk = pts;
  if (fig.closed) walk.push_back(pts.front());
  double offset = std::fmod(std::max(0.0, static_cast<double>(la.elStyleState.e) * scale), total);
  std::size_t idx = 0;
  while (offset >= lens[idx]) offset -= lens[idx], idx = (idx + 1) % lens.size();
  double left = lens[idx] - offset;
  bool on = ((idx & 1) == 0) != ((la.fl & LA_STARTGAP) != 0);
  std::vector<Pt> piece;
  if (on) piece.push_back(walk[0]);
  for (std::size_t i = 0; i + 1 < walk.size(); ++i) {
    Pt a = walk[i];
    const Pt b = walk[i + 1];
    double seg = std::hypot(b.x - a.x, b.y - a.y);
    while (seg > left) {
      const Pt cut = a + (b - a) * (left / seg);
      if (on) {
        piece.push_back(cut);
        outline_run(piece, false, la, w, out);
        piece.clear();
      } else {
        piece.push_back(cut);
      }
      on = !on;
      seg -= left;
      a = cut;
      idx = (idx + 1) % lens.size();
      left = lens[idx];
      if (!on) piece.clear();
    }
    left -= seg;
    if (on) piece.push_back(b);
  }
  if (on && piece.size() > 1) outline_run(piece, false, la, w, out);
}

}  // namespace nx::gdi::detail
