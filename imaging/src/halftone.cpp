// Line art and ordered-dither halftoning of gray images in memory, and the inversion of 1-bit pages.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nx/alloc.h"
#include "nx/bitmap-ops.h"
#include "nx/dbglog.h"
#include "nx/halftone.h"
#include "threshold-kernel.h"

namespace {

// Expanded threshold rows above this size are not all kept at once; the row is expanded per line.
constexpr size_t kExpandedRowsBudget = 4u << 20;

// Scratch of `bytes` from the context's work block 1, or owned by this object.
class Scratch {
 public:
  Scratch(nx::ImagingContext* context, size_t bytes) {
    p_ = context ? nx::imaging_work_block(context, 1, bytes) : static_cast<BYTE*>(owned_ = MemAlloc(bytes));
  }
  ~Scratch() { MemFree(owned_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  BYTE* get() const { return p_; }

 private:
  BYTE* p_ = nullptr;
  void* owned_ = nullptr;
};

// Threshold row `row` of the table repeated over `width` bytes. A threshold of 0 becomes 1, so
// that gray 0 never sets a bit; 255 always does because no threshold is above it.
void expand_row(const BYTE* table, int tableWidth, int row, BYTE* out, size_t width) {
  const BYTE* src = table + static_cast<size_t>(row) * tableWidth;
  const size_t first = std::min(width, static_cast<size_t>(tableWidth));
  for (size_t x = 0; x < first; ++x) out[x] = src[x] ? src[x] : 1;
  for (size_t have = first; have < width;) {
    const size_t n = std::min(have, width - have);
    std::memcpy(out + have, out, n);
    have += n;
  }
}

}  // namespace

BOOL iBitmap_GrayToLineart(nx::ImagingContext* context, BYTE* buffer, int outLineBytes, int width, int lines,
                           int threshold) {
  DbgScope scope("iBitmap_GrayToLineart");
  Dbg_Log("iBitmap_GrayToLineart", "threshold = %d", threshold);
  // In place, output line n starts before source line n + 1 only while it is no longer than a
  // source line; longer output lines would overwrite lines not yet read.
  if (!buffer || width < 1 || lines < 0 || outLineBytes < 1 || outLineBytes > width) {
    Dbg_LogError("iBitmap_GrayToLineart", "bad arguments (width %d, output line bytes %d, lines %d)", width,
                 outLineBytes, lines);
    return FALSE;
  }
  // The threshold argument decides (every caller passes 220): a pixel is set when its gray is
  // above it. Gray 0 is never above a threshold of 0 or more.
  const int t = std::clamp(threshold, 0, 255) + 1;
  Scratch thr(context, static_cast<size_t>(width));
  if (!thr.get()) {
    Dbg_LogError("iBitmap_GrayToLineart", "alloc memory fail!");
    return FALSE;
  }
  for (int n = 0; n < lines; ++n) {
    const BYTE* in = buffer + static_cast<size_t>(n) * width;
    BYTE* out = buffer + static_cast<size_t>(n) * outLineBytes;
    if (t > 255) {
      std::memset(out, 0, static_cast<size_t>(outLineBytes));
      continue;
    }
    if (n == 0) std::memset(thr.get(), t, static_cast<size_t>(width));
    nx::threshold_line(in, thr.get(), out, static_cast<size_t>(width), static_cast<size_t>(outLineBytes));
  }
  return TRUE;
}

BOOL iBitmap_GrayToHalftone(nx::ImagingContext* context, BYTE* buffer, const BYTE* table, int tableWidth,
                            int tableHeight, int firstLine, int width, int lines) {
  DbgScope scope("iBitmap_GrayToHalftone");
  if (!table) {
    Dbg_LogError("iBitmap_GrayToHalftone", "halftone table null!");
    return FALSE;
  }
  if (!buffer || width < 1 || lines < 0 || tableWidth < 1 || tableHeight < 1) {
    Dbg_LogError("iBitmap_GrayToHalftone", "bad arguments (width %d, lines %d, table %d x %d)", width, lines,
                 tableWidth, tableHeight);
    return FALSE;
  }
  const size_t w = static_cast<size_t>(width);
  const size_t outBytes = (w + 7) / 8;
  const size_t rowBytes = (w + 15) & ~size_t{15};
  const bool keepAll = static_cast<size_t>(tableHeight) * rowBytes <= kExpandedRowsBudget;
  Scratch rows(context, keepAll ? static_cast<size_t>(tableHeight) * rowBytes : rowBytes);
  if (!rows.get()) {
    Dbg_LogError("iBitmap_GrayToHalftone", "alloc memory fail!");
    return FALSE;
  }
  if (keepAll) {
    for (int r = 0; r < tableHeight; ++r) expand_row(table, tableWidth, r, rows.get() + r * rowBytes, w);
  }
  const int64_t h = tableHeight;
  int64_t row = ((static_cast<int64_t>(firstLine) % h) + h) % h;
  int64_t expanded = -1;
  for (int n = 0; n < lines; ++n, row = row + 1 == h ? 0 : row + 1) {
    const BYTE* thr;
    if (keepAll) {
      thr = rows.get() + static_cast<size_t>(row) * rowBytes;
    } else {
      if (row != expanded) expand_row(table, tableWidth, static_cast<int>(row), rows.get(), w);
      expanded = row;
      thr = rows.get();
    }
    nx::threshold_line(buffer + static_cast<size_t>(n) * w, thr, buffer + static_cast<size_t>(n) * outBytes,
                       w, outBytes);
  }
  return TRUE;
}

namespace nx {

void invert_bytes(BYTE* data, size_t bytes) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
  for (; i + 64 <= bytes; i += 64) {
    for (size_t k = 0; k < 64; k += 16) {
      __m128i* p = reinterpret_cast<__m128i*>(data + i + k);
      _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), ones));
    }
  }
#endif
  for (; i < bytes; ++i) data[i] = static_cast<BYTE>(~data[i]);
}

}  // namespace nx
