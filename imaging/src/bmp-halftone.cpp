// Gray BMP files to 1-bit BMP files: ordered dither with a threshold table, or line art.
#include <algorithm>
#include <cstring>

#include "bmp-io.h"
#include "nx/dbglog.h"
#include "nx/halftone.h"
#include "threshold-kernel.h"

namespace {

// table = nullptr: line art (gray >= 128).
int gray_file_to_mono(const char* fn, const char* grayBmp, const char* monoBmp, const BYTE* table, int tw,
                      int th) {
  if (nx::bad_name(grayBmp) || nx::bad_name(monoBmp)) {
    Dbg_LogError(fn, "file name error!");
    return nx::imgrc::args;
  }
  nx::FilePtr in;
  nx::BmpLayout src;
  int rc = nx::bmp_open_read(grayBmp, in, src, fn);
  if (rc != nx::imgrc::ok) return rc;
  nx::FilePtr out;
  rc = nx::bmp_create(monoBmp, 1, src.dpi, src.width, src.height, out, fn);
  if (rc != nx::imgrc::ok) return rc;
  const size_t w = static_cast<size_t>(src.width);
  const size_t tStride = nx::bmp_stride(1, src.width);
  const size_t blockLines = nx::bmp_block_lines(src.stride, 0, src.height);
  // Gray and threshold lines are padded to a multiple of 16 bytes, e.g. width 100 becomes 112.
  const size_t grayStride = (w + 15) & ~size_t{15};
  // Line art needs one threshold row, filled with 128; a table needs one row per table line.
  const size_t rows = table ? static_cast<size_t>(th) : 1;
  nx::MemBlock srcBlock(src.stride * blockLines), gray(grayStride * blockLines),
      outBlock(tStride * blockLines), thr(grayStride * rows);
  if (!srcBlock || !gray || !outBlock || !thr) {
    Dbg_LogError(fn, "alloc memory fail!");
    return nx::imgrc::memory;
  }
  // Threshold rows over the width; a threshold of 0 becomes 1 so that gray 0 stays black.
  for (size_t r = 0; r < rows; ++r) {
    BYTE* t = thr.get() + r * grayStride;
    for (size_t x = 0; x < w; ++x) {
      // The table repeats across the line: with tw = 16, x = 37 reads column 5 of row r.
      const BYTE v = table ? table[r * static_cast<size_t>(tw) + x % static_cast<size_t>(tw)] : 128;
      t[x] = v ? v : 1;
    }
  }
  size_t line = 0;
  for (size_t left = static_cast<size_t>(src.height); left > 0;) {
    const size_t n = std::min(left, blockLines);
    if (!nx::read_exact(in.get(), srcBlock.get(), n * src.stride)) {
      Dbg_LogError(fn, "fread fail! (%s)", grayBmp);
      return nx::imgrc::io;
    }
    // The source may be of any accepted depth; it is brought to 8-bit gray before thresholding.
    nx::bmp_lines_to_gray(src, srcBlock.get(), static_cast<int>(n), gray.get(), grayStride);
    // `line` counts across blocks, so the table pattern continues without a jump at block
    // boundaries.
    for (size_t i = 0; i < n; ++i, ++line) {
      // Line 0 and line 1 (file order) both use table row 0, line j the row (j - 1) mod height.
      const size_t r = table && line > 0 ? (line - 1) % static_cast<size_t>(th) : 0;
      // Each gray line is compared with its threshold row to give one packed 1-bit line of tStride
      // bytes.
      nx::threshold_line(gray.get() + i * grayStride, thr.get() + r * grayStride,
                         outBlock.get() + i * tStride, w, tStride);
    }
    if (!nx::write_exact(out.get(), outBlock.get(), n * tStride)) {
      Dbg_LogError(fn, "fwrite fail! (%s)", monoBmp);
      return nx::imgrc::io;
    }
    left -= n;
  }
  if (std::fclose(out.release()) != 0) {
    Dbg_LogError(fn, "fwrite fail! (closing %s)", monoBmp);
    return nx::imgrc::io;
  }
  return nx::imgrc::ok;
}

}  // namespace

int iBitmap_BMPGrayToHalftone(nx::ImagingContext* /*context*/, const char* grayBmp, const char* monoBmp,
                              const BYTE* table, int tableWidth, int tableHeight) {
  DbgScope scope("iBitmap_BMPGrayToHalftone");
  if (!table) {
    Dbg_LogError("iBitmap_BMPGrayToHalftone", "halftone table null!");
    return nx::imgrc::args;
  }
  // Tables of 16 to 128 on each side are accepted; line art needs no table and skips this check.
  if (tableWidth < 16 || tableWidth > 128 || tableHeight < 16 || tableHeight > 128) {
    Dbg_LogError("iBitmap_BMPGrayToHalftone", "halftone table size can't accept %d x %d!", tableWidth,
                 tableHeight);
    return nx::imgrc::args;
  }
  return gray_file_to_mono("iBitmap_BMPGrayToHalftone", grayBmp, monoBmp, table, tableWidth, tableHeight);
}

int iBitmap_BMPGrayToLineart(nx::ImagingContext* /*context*/, const char* grayBmp, const char* monoBmp) {
  DbgScope scope("iBitmap_BMPGrayToLineart");
  return gray_file_to_mono("iBitmap_BMPGrayToLineart", grayBmp, monoBmp, nullptr, 0, 0);
}
