// Creating BMP files, converting them to gray and applying the watermark density curve.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bmp-io.h"
#include "nx/bmp-file.h"
#include "nx/dbglog.h"

namespace {

// Curve of the watermark density wDensity 0..4 ("Lightest" .. "Darkest", above 4 as 4).
void density_curve(int wDensity, BYTE table[256]) {
  // The curve maps a gray value i to (i / 255) ^ gamma x 255; a gamma below 1 lifts grays toward
  // white and one above 1 pushes them toward black, e.g. i = 64 gives 181 with gamma 0.25 and 1
  // with gamma 4.0.
  static constexpr float kGamma[5] = {0.25f, 0.75f, 1.0f, 1.3f, 4.0f};
  // A negative wDensity picks the lightest curve and anything above 4 the darkest, so the index is
  // always inside kGamma.
  const float gamma = kGamma[std::clamp(wDensity, 0, 4)];
  for (int i = 0; i < 256; ++i) {
    // Adding 0.5 before the cast rounds to nearest; 0 stays 0 and 255 stays 255 for every gamma,
    // so pure black, pure white and zero padding bytes pass through unchanged.
    table[i] = static_cast<BYTE>(std::pow(static_cast<float>(i) / 255.0f, gamma) * 255.0f + 0.5f);
  }
}

}  // namespace

namespace nx {

void bmp_lines_to_gray(const BmpLayout& layout, const BYTE* data, int lines, BYTE* gray, size_t grayStride) {
  // The conversion of every depth goes through iBitmap_ImageToGray with the file's palette and
  // stride; only 1-bit input needs the correction below.
  iBitmap_ImageToGray(nullptr, data, gray, layout.palette, layout.width, lines,
                      static_cast<int>(layout.stride), static_cast<int>(grayStride), layout.bits);
  if (layout.bits != 1) return;
  // In memory a set bit is white; a file says in its palette which index is white (the files
  // written here have black, white, which needs no change).
  BYTE mono[2];
  // Each palette entry is reduced to its gray, so mono[0] and mono[1] say what a clear and a set
  // bit really look like in this file.
  for (int i = 0; i < 2; ++i) {
    mono[i] = gray_of(layout.palette[i].rgbRed, layout.palette[i].rgbGreen, layout.palette[i].rgbBlue);
  }
  // Files written by bmp_create have palette black, white, which already matches the in-memory
  // meaning.
  if (mono[0] == 0 && mono[1] == 255) return;
  for (int y = 0; y < lines; ++y) {
    BYTE* g = gray + static_cast<size_t>(y) * grayStride;
    // Any nonzero gray came from a set bit and takes the gray of palette entry 1; e.g. a white,
    // black palette gives mono {255, 0}, so set bits become black.
    for (int x = 0; x < layout.width; ++x) g[x] = mono[g[x] ? 1 : 0];
  }
}

}  // namespace nx

// Writes the headers through bmp_create and then the pixel bytes, or zero bytes when `pixels` is
// null.
int iBitmap_CreateBMP(nx::ImagingContext* /*context*/, const char* file, int bits, int dpi, int width,
                      int height, const BYTE* pixels) {
  DbgScope scope("iBitmap_CreateBMP");
  if (nx::bad_name(file)) {
    Dbg_LogError("iBitmap_CreateBMP", "file name error!");
    return nx::imgrc::args;
  }
  Dbg_Log("iBitmap_CreateBMP", "file = %s, bits = %d, dpi = %d, w = %d, h = %d", file, bits, dpi, width,
          height);
  nx::FilePtr out;
  int rc = nx::bmp_create(file, bits, dpi, width, height, out, "iBitmap_CreateBMP");
  if (rc != nx::imgrc::ok) return rc;
  const size_t stride = nx::bmp_stride(bits, width);
  // `pixels` must hold stride x height bytes already in file order (padded lines, bottom line
  // first); they are written unchanged.
  if (pixels) {
    if (!nx::write_exact(out.get(), pixels, stride * static_cast<size_t>(height))) {
      Dbg_LogError("iBitmap_CreateBMP", "write remain image data fail! (%s)", file);
      return nx::imgrc::io;
    }
  } else {
    // Zeros go out in blocks sized by bmp_block_lines, so the buffer stays within the block budget
    // however tall the image is.
    const size_t blockLines = nx::bmp_block_lines(stride, 0, height);
    nx::MemBlock zeros(stride * blockLines);
    if (!zeros) {
      Dbg_LogError("iBitmap_CreateBMP", "alloc memory fail!");
      return nx::imgrc::memory;
    }
    for (size_t left = static_cast<size_t>(height); left > 0;) {
      const size_t n = std::min(left, blockLines);
      if (!nx::write_exact(out.get(), zeros.get(), n * stride)) {
        Dbg_LogError("iBitmap_CreateBMP", "write remain image data fail! (%s)", file);
        return nx::imgrc::io;
      }
      left -= n;
    }
  }
  // release() hands the handle over so it is closed once, here, where a failed final flush can
  // still be reported as an I/O error.
  if (std::fclose(out.release()) != 0) {
    Dbg_LogError("iBitmap_CreateBMP", "fwrite fail! (closing %s)", file);
    return nx::imgrc::io;
  }
  return nx::imgrc::ok;
}

// Any BMP that bmp_open_read accepts becomes an 8-bit file of the same size and resolution, one
// block of lines at a time.
int iBitmap_ConvertToGray(nx::ImagingContext* /*context*/, const char* source, const char* target) {
  DbgScope scope("iBitmap_ConvertToGray");
  if (nx::bad_name(source) || nx::bad_name(target)) {
    Dbg_LogError("iBitmap_ConvertToGray", "file name error!");
    return nx::imgrc::args;
  }
  nx::FilePtr in;
  nx::BmpLayout src;
  int rc = nx::bmp_open_read(source, in, src, "iBitmap_ConvertToGray");
  if (rc != nx::imgrc::ok) return rc;
  nx::FilePtr out;
  rc = nx::bmp_create(target, 8, src.dpi, src.width, src.height, out, "iBitmap_ConvertToGray");
  if (rc != nx::imgrc::ok) return rc;
  const size_t grayStride = nx::bmp_stride(8, src.width);
  // Both strides are passed so that the source block and the gray block each stay within the
  // budget.
  const size_t blockLines = nx::bmp_block_lines(src.stride, grayStride, src.height);
  nx::MemBlock srcBlock(src.stride * blockLines), grayBlock(grayStride * blockLines);
  if (!srcBlock || !grayBlock) {
    Dbg_LogError("iBitmap_ConvertToGray", "alloc memory fail!");
    return nx::imgrc::memory;
  }
  // Lines are read and written in the same order, so the bottom-first file order is kept.
  for (size_t left = static_cast<size_t>(src.height); left > 0;) {
    const size_t n = std::min(left, blockLines);
    if (!nx::read_exact(in.get(), srcBlock.get(), n * src.stride)) {
      Dbg_LogError("iBitmap_ConvertToGray", "fread data fail! (%s)", source);
      return nx::imgrc::io;
    }
    nx::bmp_lines_to_gray(src, srcBlock.get(), static_cast<int>(n), grayBlock.get(), grayStride);
    if (!nx::write_exact(out.get(), grayBlock.get(), n * grayStride)) {
      Dbg_LogError("iBitmap_ConvertToGray", "fwrite data fail! (%s)", target);
      return nx::imgrc::io;
    }
    left -= n;
  }
  if (std::fclose(out.release()) != 0) {
    Dbg_LogError("iBitmap_ConvertToGray", "fwrite data fail! (closing %s)", target);
    return nx::imgrc::io;
  }
  return nx::imgrc::ok;
}

// The copy keeps depth, palette and resolution; the curve only changes 8-bit and 24-bit pixels and
// only when `apply` is set, every other case copies the bytes as they are.
int iBitmap_BMPApplyDensity(nx::ImagingContext* /*context*/, const char* source, const char* target,
                            int nPageDensity, int /*reserved*/, int wDensity, BOOL apply) {
  DbgScope scope("iBitmap_BMPApplyDensity");
  Dbg_Log("iBitmap_BMPApplyDensity", "nPageDensity = %d, wDensity = %d, apply = %d", nPageDensity, wDensity,
          apply);
  if (nx::bad_name(source) || nx::bad_name(target)) {
    Dbg_LogError("iBitmap_BMPApplyDensity", "file name error!");
    return nx::imgrc::args;
  }
  nx::FilePtr in;
  nx::BmpLayout src;
  int rc = nx::bmp_open_read(source, in, src, "iBitmap_BMPApplyDensity");
  if (rc != nx::imgrc::ok) return rc;
  nx::FilePtr out;
  rc = nx::bmp_create(target, src.bits, src.dpi, src.width, src.height, out, "iBitmap_BMPApplyDensity",
                      src.palette, src.colours);
  if (rc != nx::imgrc::ok) return rc;
  BYTE curve[256];
  density_curve(wDensity, curve);
  const size_t blockLines = nx::bmp_block_lines(src.stride, 0, src.height);
  nx::MemBlock block(src.stride * blockLines);
  if (!block) {
    Dbg_LogError("iBitmap_BMPApplyDensity", "alloc memory fail!");
    return nx::imgrc::memory;
  }
  // Only the colour bytes of a 24-bit line are mapped; its padding is left untouched.
  const size_t pixelBytes = static_cast<size_t>(src.width) * 3;
  for (size_t left = static_cast<size_t>(src.height); left > 0;) {
    const size_t n = std::min(left, blockLines);
    BYTE* b = block.get();
    if (!nx::read_exact(in.get(), b, n * src.stride)) {
      Dbg_LogError("iBitmap_BMPApplyDensity", "fread fail! (%s)", source);
      return nx::imgrc::io;
    }
    if (apply && src.bits == 8) {
      // For 8-bit files the curve remaps palette indices, which equal the gray level in files made
      // by iBitmap_ConvertToGray; padding is mapped too but stays 0 because curve[0] is 0.
      for (size_t i = 0; i < n * src.stride; ++i) b[i] = curve[b[i]];
    } else if (apply && src.bits == 24) {
      for (size_t y = 0; y < n; ++y) {
        BYTE* line = b + y * src.stride;
        for (size_t i = 0; i < pixelBytes; ++i) line[i] = curve[line[i]];
      }
    }
    if (!nx::write_exact(out.get(), b, n * src.stride)) {
      Dbg_LogError("iBitmap_BMPApplyDensity", "fwrite fail! (%s)", target);
      return nx::imgrc::io;
    }
    left -= n;
  }
  if (std::fclose(out.release()) != 0) {
    Dbg_LogError("iBitmap_BMPApplyDensity", "fwrite fail! (closing %s)", target);
    return nx::imgrc::io;
  }
  return nx::imgrc::ok;
}
