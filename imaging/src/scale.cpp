// Bilinear scaling of a stream of source lines (iBitmap_ScaleProcess).
//
// The first call fixes the geometry and builds, in one block, the per-column weights and byte
// offsets, the per-target-line source lines and weights, two buffers of held source lines and a
// cache of two horizontally interpolated source lines. Every later call only interpolates.
//
// Band edges: a target line k reads source lines Y0 = trunc(sy) and Y1 = Y0 + 1 (sy = k / Yrate,
// + 1 - Yrate when shrinking). When Y1 lies in the next band (when enlarging, for the last target
// lines of a band), that target line and the ones after it are held back until the next call
// brings Y1; the source lines from Y0 on stay in the held-lines buffer meanwhile. Nothing is read
// beyond the band and the held lines, the total number of target lines stays trunc(srcHigh x
// Yrate), and any band height gives exactly the whole-image result. The last band produces every
// remaining line, with Y1 limited to the image's last line in band mode too (unlimited, the last
// target line could ask for a line after the image). Lines whose weight of Y1 is 0 do not wait
// for it. The alternatives (reading Y1 from the next band's memory, or using the band's last line
// instead) would read past the caller's band or change the result with the band height.
//
// The value of a target pixel is the bilinear sum
//   p00 (1 - fx)(1 - fy) + p01 fx (1 - fy) + p10 (1 - fx) fy + p11 fx fy + 0.9, at most 255,
// formed as a horizontal pass per source line (cached, as enlarging reads each line for several
// target lines) and a vertical pass per target line, both in single precision.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nx/alloc.h"
#include "nx/bitmap-scale.h"
#include "nx/dbglog.h"

namespace {

using nx::ScaleContext;

// Limits that keep every size computation far from overflow.
constexpr int64_t kMaxTargetLines = 1 << 24;
constexpr int64_t kMaxLineBytes = 1 << 26;

void release(ScaleContext& s) {
  MemFree(s.block);
  s = ScaleContext{};
}

template <typename T>
T* carve(BYTE*& p, size_t count) {
  T* r = reinterpret_cast<T*>(p);
  p += (count * sizeof(T) + 15) & ~size_t{15};
  return r;
}

bool same_stream(const ScaleContext& s, int srcWidth, int srcHigh, int trgWidth, float Xrate, float Yrate,
                 int pixelBytes) {
  return s.srcWidth == srcWidth && s.srcHigh == srcHigh && s.trgWidth == trgWidth && s.Xrate == Xrate &&
         s.Yrate == Yrate && s.pixelBytes == pixelBytes;
}

bool start_stream(ScaleContext& s, int srcWidth, int srcHigh, int trgWidth, float Xrate, float Yrate,
                  int pb) {
  const int64_t total = static_cast<int64_t>(static_cast<float>(srcHigh) * Yrate);
  const int64_t pos = static_cast<int64_t>(srcWidth) * pb;
  const int64_t trgBytes = static_cast<int64_t>(trgWidth) * pb;
  if (total > kMaxTargetLines || pos > kMaxLineBytes || trgBytes > kMaxLineBytes) {
    Dbg_LogError("iBitmap_ScaleProcess", "image too large to scale (%d x %d by %f x %f)", srcWidth, srcHigh,
                 static_cast<double>(Xrate), static_cast<double>(Yrate));
    return false;
  }
  const int hold = static_cast<int>(Yrate) + 10;
  const size_t cols = static_cast<size_t>(trgWidth), rows = static_cast<size_t>(total) + 1;
  auto rounded = [](size_t b) { return (b + 15) & ~size_t{15}; };
  const size_t bytes = 2 * rounded(cols * sizeof(int)) + 2 * rounded(cols * sizeof(float)) +
                       2 * rounded(rows * sizeof(int)) + rounded(rows * sizeof(float)) +
                       2 * rounded(static_cast<size_t>(trgBytes) * sizeof(float)) +
                       2 * rounded(static_cast<size_t>(hold) * static_cast<size_t>(pos)) + 16;
  BYTE* raw = static_cast<BYTE*>(MemAlloc(bytes));
  if (!raw) {
    Dbg_LogError("iBitmap_ScaleProcess", "alloc memory fail! (%zu bytes)", bytes);
    return false;
  }
  s.block = raw;
  s.blockSize = bytes;
  BYTE* p = raw + ((16 - reinterpret_cast<uintptr_t>(raw) % 16) % 16);
  s.X0 = carve<int>(p, cols);
  s.X1 = carve<int>(p, cols);
  s.fx = carve<float>(p, cols);
  s.fx1 = carve<float>(p, cols);
  s.Y0 = carve<int>(p, rows);
  s.Y1 = carve<int>(p, rows);
  s.fy = carve<float>(p, rows);
  s.cache[0] = carve<float>(p, static_cast<size_t>(trgBytes));
  s.cache[1] = carve<float>(p, static_cast<size_t>(trgBytes));
  s.held = carve<BYTE>(p, static_cast<size_t>(hold) * static_cast<size_t>(pos));
  s.heldSpare = carve<BYTE>(p, static_cast<size_t>(hold) * static_cast<size_t>(pos));
  s.srcWidth = srcWidth;
  s.srcHigh = srcHigh;
  s.trgWidth = trgWidth;
  s.pixelBytes = pb;
  s.Xrate = Xrate;
  s.Yrate = Yrate;
  s.ThreadHoldBufLines = hold;
  s.trgTotal = static_cast<int>(total);
  s.consumed = s.produced = s.heldFirst = s.heldCount = 0;
  s.cacheRow[0] = s.cacheRow[1] = -1;

  // Columns: shrinking samples between source pixels (0.5, 2.5, ... for one half), enlarging
  // from the first pixel on (0, 0.5, 1, ... for two).
  const float cx = Xrate > 1.0f ? 0.0f : 1.0f - Xrate;
  const int lastX = pb * (srcWidth - 1);
  for (int i = 0; i < trgWidth; ++i) {
    float sx = static_cast<float>(i) / Xrate + cx;
    sx = std::clamp(sx, 0.0f, static_cast<float>(srcWidth - 1));
    const int ix = static_cast<int>(sx);
    s.X0[i] = pb * ix;
    s.X1[i] = std::min(s.X0[i] + pb, lastX);
    s.fx[i] = sx - static_cast<float>(ix);
    s.fx1[i] = 1.0f - s.fx[i];
  }
  // Lines.
  const float cy = Yrate <= 1.0f ? 1.0f - Yrate : 0.0f;
  for (size_t k = 0; k < rows; ++k) {
    float sy = static_cast<float>(k) / Yrate + cy;
    sy = std::clamp(sy, 0.0f, static_cast<float>(srcHigh - 1));
    const int iy = static_cast<int>(sy);
    s.Y0[k] = iy;
    s.Y1[k] = std::min(iy + 1, srcHigh - 1);
    s.fy[k] = sy - static_cast<float>(iy);
  }
  return true;
}

// Source line `row` (absolute) from the held lines or the band; rows outside both are limited to
// the nearest available one (the stream logic never asks for them).
const BYTE* source_line(const ScaleContext& s, const BYTE* band, int lines, int row) {
  const size_t pos = static_cast<size_t>(s.srcWidth) * s.pixelBytes;
  if (row >= s.consumed && lines > 0) {
    return band + static_cast<size_t>(std::min(row - s.consumed, lines - 1)) * pos;
  }
  if (s.heldCount > 0) {
    const int i = std::clamp(row - s.heldFirst, 0, s.heldCount - 1);
    return s.held + static_cast<size_t>(i) * pos;
  }
  return band;
}

// Horizontal pass of one source line into a cache line.
void horizontal(const ScaleContext& s, const BYTE* line, float* out) {
  const int n = s.trgWidth;
  if (s.pixelBytes == 1) {
    for (int j = 0; j < n; ++j) {
      out[j] = static_cast<float>(line[s.X0[j]]) * s.fx1[j] + static_cast<float>(line[s.X1[j]]) * s.fx[j];
    }
    return;
  }
  const int pb = s.pixelBytes;
  for (int j = 0; j < n; ++j) {
    for (int c = 0; c < pb; ++c) {
      out[j * pb + c] =
          static_cast<float>(line[s.X0[j] + c]) * s.fx1[j] + static_cast<float>(line[s.X1[j] + c]) * s.fx[j];
    }
  }
}

// The cache line of source line `row`, computing it into the slot not holding `keep`.
const float* cached(ScaleContext& s, const BYTE* band, int lines, int row, int keep) {
  for (int i = 0; i < 2; ++i) {
    if (s.cacheRow[i] == row) return s.cache[i];
  }
  const int slot = s.cacheRow[0] == keep && keep >= 0 ? 1 : 0;
  horizontal(s, source_line(s, band, lines, row), s.cache[slot]);
  s.cacheRow[slot] = row;
  return s.cache[slot];
}

void vertical(const float* a, const float* b, float fy, BYTE* out, int n) {
  const float fy1 = 1.0f - fy;
  int j = 0;
#if defined(__SSE2__)
  // The same operations in the same order as the loop below, sixteen pixels at a time.
  const __m128 w1 = _mm_set1_ps(fy1), w = _mm_set1_ps(fy), bias = _mm_set1_ps(0.9f),
               top = _mm_set1_ps(255.0f);
  for (; j + 16 <= n; j += 16) {
    __m128i q[4];
    for (int k = 0; k < 4; ++k) {
      const __m128 v = _mm_add_ps(
          _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(a + j + 4 * k), w1), _mm_mul_ps(_mm_loadu_ps(b + j + 4 * k), w)),
          bias);
      q[k] = _mm_cvttps_epi32(_mm_min_ps(v, top));
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), bytes);
  }
#endif
  for (; j < n; ++j) {
    const float v = std::min(a[j] * fy1 + b[j] * fy + 0.9f, 255.0f);
    out[j] = static_cast<BYTE>(static_cast<int>(v));
  }
}

// Keeps source lines [from, consumed + lines) for the next call, from the held lines and the band.
void hold_lines(ScaleContext& s, const BYTE* band, int lines, int from) {
  const int avail = s.consumed + lines;
  from = std::max(from, avail - s.ThreadHoldBufLines);
  from = std::max(from, s.heldCount > 0 ? s.heldFirst : s.consumed);
  const int count = std::max(avail - from, 0);
  const size_t pos = static_cast<size_t>(s.srcWidth) * s.pixelBytes;
  for (int i = 0; i < count; ++i) {
    std::memcpy(s.heldSpare + static_cast<size_t>(i) * pos, source_line(s, band, lines, from + i), pos);
  }
  std::swap(s.held, s.heldSpare);
  s.heldFirst = from;
  s.heldCount = count;
}

}  // namespace

int iBitmap_ScaleProcess(nx::ImagingContext* context, const BYTE* src, int srcWidth, int srcHigh, int lines,
                         BYTE* dst, int trgWidth, float Xrate, float Yrate, int pixelBits) {
  DbgScope scope("iBitmap_ScaleProcess");
  if (!context) {
    Dbg_LogError("iBitmap_ScaleProcess", "no imaging context");
    return 0;
  }
  ScaleContext& s = context->scale;
  if (!src) {
    release(s);
    return 0;
  }
  const bool ratesOk = std::isfinite(Xrate) && std::isfinite(Yrate) && Xrate > 0.0f && Yrate > 0.0f &&
                       Yrate <= 65536.0f && Xrate <= 65536.0f;
  if (srcWidth < 1 || srcHigh < 1 || trgWidth < 1 || lines < 0 || (lines > 0 && !dst) || !ratesOk ||
      (pixelBits != 8 && pixelBits != 24 && pixelBits != 32)) {
    Dbg_LogError("iBitmap_ScaleProcess",
                 "bad arguments (%d x %d, %d lines, to width %d, rates %f x %f, %d bits)", srcWidth, srcHigh,
                 lines, trgWidth, static_cast<double>(Xrate), static_cast<double>(Yrate), pixelBits);
    return 0;
  }
  const int pb = pixelBits / 8;
  // A stream that is complete, or that was started for another image and not released, starts
  // over: its counters and tables belong to the other image.
  if (s.block &&
      (s.consumed >= s.srcHigh || !same_stream(s, srcWidth, srcHigh, trgWidth, Xrate, Yrate, pb))) {
    Dbg_Log("iBitmap_ScaleProcess", "new image: the scaling stream starts over");
    release(s);
  }
  if (!s.block && !start_stream(s, srcWidth, srcHigh, trgWidth, Xrate, Yrate, pb)) return 0;

  lines = std::min(lines, s.srcHigh - s.consumed);
  const int avail = s.consumed + lines;
  const bool last = avail >= s.srcHigh;
  const size_t trgBytes = static_cast<size_t>(trgWidth) * pb;
  const int trgChannels = trgWidth * pb;
  int n = s.produced;
  for (; n < s.trgTotal; ++n) {
    const int needed = s.fy[n] > 0.0f ? s.Y1[n] : s.Y0[n];
    if (!last && needed >= avail) break;
    if (s.fy[n] == 0.0f) {
      const float* upper = cached(s, src, lines, s.Y0[n], -1);
      vertical(upper, upper, 0.0f, dst, trgChannels);
    } else {
      const float* upper = cached(s, src, lines, s.Y0[n], s.Y1[n]);
      const float* lower = cached(s, src, lines, s.Y1[n], s.Y0[n]);
      vertical(upper, lower, s.fy[n], dst, trgChannels);
    }
    dst += trgBytes;
  }
  const int trgHigh = n - s.produced;
  // The next target line reads from its Y0 on; earlier lines are not needed again.
  if (n < s.trgTotal) {
    hold_lines(s, src, lines, s.Y0[n]);
  } else {
    s.heldCount = 0;
  }
  s.consumed = avail;
  s.produced = n;
  Dbg_Log("iBitmap_ScaleProcess", "trgHigh = %d", trgHigh);
  Dbg_Log("iBitmap_ScaleProcess", "threshold = %d", s.heldCount);
  Dbg_Log("iBitmap_ScaleProcess", "save line = %d", s.heldCount);
  return trgHigh;
}
