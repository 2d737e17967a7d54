// 3 x 3 convolution of gray images and the edge filter of the border processing.
#include <algorithm>
#include <cstring>

#include "nx/alloc.h"
#include "nx/bitmap-filter.h"
#include "nx/dbglog.h"
#include "nx/halftone.h"

namespace {

// Copies a line into a work line with one pixel of padding on each side (edge pixels repeated).
void load_padded(BYTE* work, const BYTE* line, size_t width) {
  std::memcpy(work + 1, line, width);
  work[0] = line[0];
  work[width + 1] = line[width - 1];
}

}  // namespace

int iBitmap_ApplyFilter3x3(nx::ImagingContext* context, BYTE* buffer, int lineBytes, int totalLines,
                           int lines, int bits, const BYTE kernel[9], int kernelSize) {
  DbgScope scope("iBitmap_ApplyFilter3x3");
  if (!buffer || !kernel || lineBytes < 1 || totalLines < 1 || lines < 0 || kernelSize != 3 || bits != 8) {
    Dbg_LogError("iBitmap_ApplyFilter3x3",
                 "bad arguments (line bytes %d, lines %d of %d, %d bits, kernel %d)", lineBytes, lines,
                 totalLines, bits, kernelSize);
    return 0;
  }
  const int n = std::min(lines, totalLines);
  const size_t w = static_cast<size_t>(lineBytes);
  int k[9];
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += k[i] = static_cast<signed char>(kernel[i]);
  const int divisor = sum < 1 ? 1 : sum;
  // The original lines above, at and below the line being written, padded. Lines are filtered in
  // place from the top, so the line above is no longer in the buffer and is kept here.
  const size_t padded = w + 2;
  void* owned = nullptr;
  BYTE* work = context ? nx::imaging_work_block(context, 2, 3 * padded)
                       : static_cast<BYTE*>(owned = MemAlloc(3 * padded));
  if (!work) {
    Dbg_LogError("iBitmap_ApplyFilter3x3", "s_imgbuf alloc Fail!");
    return 0;
  }
  BYTE* above = work;
  BYTE* at = work + padded;
  BYTE* below = work + 2 * padded;
  if (n > 0) {
    load_padded(at, buffer, w);
    std::memcpy(above, at, padded);  // the first line is repeated above
  }
  for (int y = 0; y < n; ++y) {
    const int next = y + 1 < totalLines ? y + 1 : y;  // the last line is repeated below
    if (next == y) {
      std::memcpy(below, at, padded);
    } else {
      load_padded(below, buffer + static_cast<size_t>(next) * w, w);
    }
    BYTE* out = buffer + static_cast<size_t>(y) * w;
    for (size_t x = 0; x < w; ++x) {
      int v = k[0] * above[x] + k[1] * above[x + 1] + k[2] * above[x + 2] + k[3] * at[x] + k[4] * at[x + 1] +
              k[5] * at[x + 2] + k[6] * below[x] + k[7] * below[x + 1] + k[8] * below[x + 2];
      if (divisor != 1) v /= divisor;
      out[x] = static_cast<BYTE>(std::clamp(v, 0, 255));
    }
    std::swap(above, at);  // the original line y becomes the line above
    std::swap(at, below);  // line y + 1 (still original) becomes the current one
  }
  MemFree(owned);
  return n;
}

BOOL MISC_QualityFilter(BYTE* buffer, int lineWidth, int lines) {
  DbgScope scope("MISC_QualityFilter");
  static constexpr BYTE kEdge[9] = {2, 1, 2, 1, static_cast<BYTE>(-12), 1, 2, 1, 2};
  if (!buffer || lineWidth < 1 || lines < 1) {
    Dbg_LogError("MISC_QualityFilter", "bad arguments (line width %d, lines %d)", lineWidth, lines);
    return FALSE;
  }
  Dbg_Log("MISC_QualityFilter", "apply filter");
  if (iBitmap_ApplyFilter3x3(nullptr, buffer, lineWidth, lines, lines, 8, kEdge, 3) != lines) return FALSE;
  Dbg_Log("MISC_QualityFilter", "convert to lineart");
  // Whole bytes per 1-bit line: with lineWidth / 8 the last pixels of a width that is not a
  // multiple of 8 would spill into the next line.
  return iBitmap_GrayToLineart(nullptr, buffer, (lineWidth + 7) / 8, lineWidth, lines, 220);
}
