// How the built-in halftone threshold tables are made.
//
// Every table is a clustered-dot screen at 45 degrees with round dual dots: black dots grow from
// the cell centres, meet in a checkerboard at mid gray and leave shrinking white holes at the cell
// corners (the "Euclidean" spot shape). A pixel turns white when its gray is at least its
// threshold, so the dot centres carry the highest thresholds and the hole centres the lowest.
//
// The screen is a lattice with the cell vectors (a, a) and (-a, a) pixels; its ruling is
// resolution / (a * sqrt 2) lines per inch:
//   a = 2     212 lpi at 600 dpi        a = 4     106 lpi at 600 dpi
//   a = 16/3  159 lpi at 1200 dpi       a = 8     106 lpi at 1200 dpi
// A table of n x n pixels holds whole cells because n * (1, 0) and n * (0, 1) lie on the lattice.
//
// Order of the pixels: inside a cell by the spot value, ties by the angle around the centre (the
// dot grows round, then in a spiral); across the cells of one table by a dispersed order of the
// cell centres (an n x n Bayer matrix), so that a table with many cells renders many more gray
// levels than one cell has pixels (a "supercell"). Pixel rank r of N then gets the threshold of
// the table's tone curve: the smallest gray g with (r + 1) / N <= W(g), W being the fraction of
// white pixels wanted at gray g, W(g) = (g / 255)^gamma. gamma 1 reproduces gray linearly; the
// "D" tables (used with driver feature bit 25) have gamma 0.75 and the "C" table 0.9, which
// leave more white to compensate for toner spreading around every black pixel.
//
// HT_FINE_16X16 is the small table of the previews: one 8 x 8 tile with two cells at 106 lpi,
// repeated, whose first row is fixed (6, 82, 233, 254, 251, 226, 70, 5, repeated). Its 64 ranks
// get thresholds from a tone curve that passes through the ranks and values of that row and is
// linear in between (from rank -1 at 0 to rank 64 at 256, limited to 1..255).
//
// This header is used by imaging/tools/gen-halftone.cpp, which writes the table source
// imaging/src/halftone-tables.cpp, and by a test that checks the compiled tables against it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace nx::halftone_design {

struct Screen {
  const char* name;  // table name as logged by the selection
  int size;          // table width = height, pixels
  int period;        // side of the tile that is ordered (size or a divisor of it), pixels
  double a;          // cell vector (a, a), pixels
  double gamma;      // tone curve W(g) = (g / 255)^gamma; 0 = fixed first row (HT_FINE_16X16)
};

// Type number = index (type 0 and every unknown type use entry 0).
inline constexpr std::array<Screen, 9> kScreens{{
    {"HT_FINE_16X16", 16, 8, 4.0, 0.0},
    {"HT_FINE_128X128", 128, 128, 4.0, 1.0},
    {"HT_600_106LPI_B", 64, 64, 4.0, 1.0},
    {"HT_600_212LPI_C", 64, 64, 2.0, 0.9},
    {"HT_600_212LPI_D", 64, 64, 2.0, 0.75},
    {"HT_600_106LPI_D", 64, 64, 4.0, 0.75},
    {"HT_1200_160LPI_D", 64, 64, 16.0 / 3.0, 0.75},
    {"HT_1200_106LPI_E", 64, 64, 8.0, 1.0},
    {"HT_600_212LPI_B", 64, 64, 2.0, 1.0},
}};

inline constexpr std::array<int, 8> kFine16FirstRow{6, 82, 233, 254, 251, 226, 70, 5};

// Bayer (ordered dither) index of (x, y) in an n x n matrix, n a power of two.
inline int bayer_index(int x, int y, int n) {
  int v = 0;
  for (int bit = n / 2; bit >= 1; bit /= 2) {
    const int qx = (x & bit) ? 1 : 0, qy = (y & bit) ? 1 : 0;
    v = v * 4 + ((qy << 1) | (qx ^ qy));  // 0 top-left, 1 bottom-right, 2 top-right, 3 bottom-left
  }
  return v;
}

// Rank 0..N-1 of every pixel of a period x period tile (row-major), 0 = lowest threshold.
inline std::vector<int> pixel_ranks(const Screen& s) {
  const int p = s.period;
  const double a = s.a;
  // A black dot centre sits on a pixel corner, so the four pixels around it tie for the top.
  const double ox = p == 8 ? 4.0 : a, oy = 0.0;
  struct Pixel {
    double spot, angle;
    int cell;       // index into cells
    double within;  // (rank inside the cell + 0.5) / pixels of the cell
  };
  std::vector<Pixel> px(static_cast<size_t>(p) * p);
  std::vector<std::array<double, 2>> cells;
  for (int y = 0; y < p; ++y) {
    for (int x = 0; x < p; ++x) {
      const double dx = x + 0.5 - ox, dy = y + 0.5 - oy;
      const double u = (dx + dy) / (2 * a), w = (dy - dx) / (2 * a);
      const double iu = std::floor(u + 0.5), iw = std::floor(w + 0.5);
      const double X = 2 * (u - iu), Y = 2 * (w - iw);  // -1..1 inside the cell
      const double ax = std::fabs(X), ay = std::fabs(Y);
      const double spot = ax + ay <= 1 ? 1 - X * X - Y * Y : (ax - 1) * (ax - 1) + (ay - 1) * (ay - 1) - 1;
      double cx = std::fmod(ox + (iu - iw) * a, p), cy = std::fmod(oy + (iu + iw) * a, p);
      if (cx < 0) cx += p;
      if (cy < 0) cy += p;
      if (p - cx < 1e-6) cx = 0;
      if (p - cy < 1e-6) cy = 0;
      int cell = -1;
      for (size_t c = 0; c < cells.size(); ++c) {
        if (std::fabs(cells[c][0] - cx) < 1e-6 && std::fabs(cells[c][1] - cy) < 1e-6)
          cell = static_cast<int>(c);
      }
      if (cell < 0) {
        cell = static_cast<int>(cells.size());
        cells.push_back({cx, cy});
      }
      px[static_cast<size_t>(y) * p + x] = {spot, std::atan2(Y, X), cell, 0.0};
    }
  }
  // Rank inside each cell.
  for (size_t c = 0; c < cells.size(); ++c) {
    std::vector<size_t> members;
    for (size_t i = 0; i < px.size(); ++i) {
      if (px[i].cell == static_cast<int>(c)) members.push_back(i);
    }
    std::stable_sort(members.begin(), members.end(), [&](size_t l, size_t r) {
      if (px[l].spot != px[r].spot) return px[l].spot < px[r].spot;
      return px[l].angle < px[r].angle;
    });
    for (size_t k = 0; k < members.size(); ++k) px[members[k]].within = (k + 0.5) / members.size();
  }
  // Dispersed order of the cells.
  std::vector<int> cell_order(cells.size());
  {
    std::vector<int> idx(cells.size());
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&](int l, int r) {
      return bayer_index(static_cast<int>(cells[l][0]) % p, static_cast<int>(cells[l][1]) % p, p) <
             bayer_index(static_cast<int>(cells[r][0]) % p, static_cast<int>(cells[r][1]) % p, p);
    });
    for (size_t k = 0; k < idx.size(); ++k) cell_order[idx[k]] = static_cast<int>(k);
  }
  std::vector<size_t> order(px.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) {
    if (std::fabs(px[l].within - px[r].within) > 1e-12) return px[l].within < px[r].within;
    return cell_order[px[l].cell] < cell_order[px[r].cell];
  });
  std::vector<int> rank(px.size());
  for (size_t k = 0; k < order.size(); ++k) rank[order[k]] = static_cast<int>(k);
  return rank;
}

// Threshold of rank r of n under W(g) = (g / 255)^gamma: the smallest g >= 1 with (r + 1) / n <= W(g).
inline std::uint8_t gamma_threshold(int r, int n, double gamma) {
  const double want = static_cast<double>(r + 1) / n;
  for (int g = 1; g <= 255; ++g) {
    if (std::pow(g / 255.0, gamma) >= want - 1e-12) return static_cast<std::uint8_t>(g);
  }
  return 255;
}

// The whole table, size x size bytes, row-major.
inline std::vector<std::uint8_t> make_table(const Screen& s) {
  const int p = s.period, n = p * p;
  const std::vector<int> rank = pixel_ranks(s);
  std::vector<std::uint8_t> tile(static_cast<size_t>(n));
  if (s.gamma > 0) {
    for (int i = 0; i < n; ++i) tile[i] = gamma_threshold(rank[i], n, s.gamma);
  } else {
    // Anchors (rank, value): the fixed first row, plus the ends of the scale.
    std::vector<std::array<double, 2>> anchors{{-1.0, 0.0}, {static_cast<double>(n), 256.0}};
    for (int x = 0; x < p; ++x) anchors.push_back({static_cast<double>(rank[x]), double(kFine16FirstRow[x])});
    std::sort(anchors.begin(), anchors.end());
    for (int i = 0; i < n; ++i) {
      const double r = rank[i];
      size_t k = 1;
      while (k + 1 < anchors.size() && anchors[k][0] < r) ++k;
      const auto& lo = anchors[k - 1];
      const auto& hi = anchors[k];
      const double v = lo[1] + (hi[1] - lo[1]) * (r - lo[0]) / (hi[0] - lo[0]);
      tile[i] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 1L, 255L));
    }
  }
  std::vector<std::uint8_t> table(static_cast<size_t>(s.size) * s.size);
  for (int y = 0; y < s.size; ++y) {
    for (int x = 0; x < s.size; ++x) table[static_cast<size_t>(y) * s.size + x] = tile[(y % p) * p + x % p];
  }
  return table;
}

}  // namespace nx::halftone_design
