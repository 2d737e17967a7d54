// Tiling a BMP over a larger one (image watermarks with the Tile scale method).
#include <algorithm>
#include <cstring>

#include "bmp-io.h"
#include "nx/bmp-file.h"
#include "nx/dbglog.h"

int iBitmap_BMPTiledImage(nx::ImagingContext* /*context*/, const char* source, const char* target, int width,
                          int height) {
  DbgScope scope("iBitmap_BMPTiledImage");
  constexpr const char* fn = "iBitmap_BMPTiledImage";
  if (nx::bad_name(source) || nx::bad_name(target)) {
    Dbg_LogError(fn, "file name error!");
    return nx::imgrc::args;
  }
  if (width < 1 || height < 1) {
    Dbg_LogError(fn, "w or h error! (width %d, height %d)", width, height);
    return nx::imgrc::args;
  }
  nx::FilePtr in;
  nx::BmpLayout src;
  int rc = nx::bmp_open_read(source, in, src, fn);
  if (rc != nx::imgrc::ok) return rc;
  // Tiles repeat whole pixels; below 8 bits a pixel is not a whole byte, and the routine serves
  // 8-bit gray images, so those depths are refused rather than tiled by bytes.
  if (src.bits < 8) {
    Dbg_LogError(fn, "line bytes error! (tiling needs 8 bits per pixel or more, the file has %d)", src.bits);
    return nx::imgrc::size;
  }
  nx::FilePtr out;
  rc = nx::bmp_create(target, src.bits, src.dpi, width, height, out, fn, src.palette, src.colours);
  if (rc != nx::imgrc::ok) return rc;
  const size_t srcPacked = nx::bmp_packed_line_bytes(src.bits, src.width);
  const size_t trgStride = nx::bmp_stride(src.bits, width);
  const size_t trgPacked = nx::bmp_packed_line_bytes(src.bits, width);
  const size_t srcLines = nx::bmp_block_lines(src.stride, 0, src.height);
  const size_t trgLines = nx::bmp_block_lines(trgStride, 0, height);
  nx::MemBlock srcBlock(src.stride * srcLines), trgBlock(trgStride * trgLines);
  if (!srcBlock || !trgBlock) {
    Dbg_LogError(fn, "alloc memory fail!");
    return nx::imgrc::memory;
  }
  // Source lines [loadedFirst, loadedFirst + loadedCount) are in srcBlock (file order).
  size_t loadedFirst = 0, loadedCount = 0;
  // The tiles start at the top of the image, so in file order (bottom line first) the target
  // begins with the last r source lines, r = height mod source height, then whole copies.
  const size_t srcH = static_cast<size_t>(src.height);
  const size_t r = static_cast<size_t>(height) % srcH;
  for (size_t done = 0; done < static_cast<size_t>(height);) {
    const size_t n = std::min(static_cast<size_t>(height) - done, trgLines);
    for (size_t k = 0; k < n; ++k) {
      const size_t i = done + k;
      const size_t row = i < r ? srcH - r + i : (i - r) % srcH;
      if (row < loadedFirst || row >= loadedFirst + loadedCount) {
        loadedFirst = row;
        loadedCount = std::min(srcLines, srcH - row);
        if (std::fseek(in.get(), static_cast<long>(src.dataOffset + row * src.stride), SEEK_SET) != 0 ||
            !nx::read_exact(in.get(), srcBlock.get(), loadedCount * src.stride)) {
          Dbg_LogError(fn, "fread fail! (%s)", source);
          return nx::imgrc::io;
        }
      }
      const BYTE* s = srcBlock.get() + (row - loadedFirst) * src.stride;
      BYTE* t = trgBlock.get() + k * trgStride;
      // Target pixel x is source pixel x mod the source width: whole source lines, then the rest.
      size_t x = 0;
      for (; x + srcPacked <= trgPacked; x += srcPacked) std::memcpy(t + x, s, srcPacked);
      std::memcpy(t + x, s, trgPacked - x);
      std::memset(t + trgPacked, 0, trgStride - trgPacked);
    }
    if (!nx::write_exact(out.get(), trgBlock.get(), n * trgStride)) {
      Dbg_LogError(fn, "fwrite fail! (%s)", target);
      return nx::imgrc::io;
    }
    done += n;
  }
  if (std::fclose(out.release()) != 0) {
    Dbg_LogError(fn, "fwrite fail! (closing %s)", target);
    return nx::imgrc::io;
  }
  return nx::imgrc::ok;
}
