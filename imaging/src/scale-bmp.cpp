// Scaling a BMP file into a new BMP file, block by block (watermark and overlay images).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "bmp-io.h"
#include "nx/bitmap-scale.h"
#include "nx/dbglog.h"

namespace {

constexpr const char* kFn = "iBitmap_BMPFitRatioScale";

// Target size in pixels and the horizontal and vertical factors handed to the scaler.
struct Plan {
  int trgW = 0, trgH = 0;
  float Xratio = 1.0f, Yratio = 1.0f;
};

// Target size and factors from the type and ScaleRatio. False when the target would not fit an int.
bool plan_target(int srcW, int srcH, int nWidth, int nHeight, float ScaleRatio, int type, Plan& p) {
  // ScaleRatio in thousandths; the +0.0001 absorbs float error, so 1.0f gives 1000 and 0.5f gives
  // 500.
  const int ratio = static_cast<int>(static_cast<double>(ScaleRatio) * 1000.0 + 0.0001);
  double w = srcW, h = srcH;
  if (ratio == 1000) {
    if (type == 0 || type == 1) {
      p.Xratio = p.Yratio = 1.0f;
    } else {
      p.Xratio = static_cast<float>(nWidth) / static_cast<float>(srcW);
      p.Yratio = static_cast<float>(nHeight) / static_cast<float>(srcH);
      w = nWidth;
      h = nHeight;
      // Example: source 2000x1000 into 1000x1000 gives X 0.5 and Y 1. Y drops to 0.5, h =
      // trunc(1000 * 0.5) = 500, and the target is 1000x500.
      if (type == 2) {  // fit inside, aspect kept
        if (p.Xratio > p.Yratio) {
          p.Xratio = p.Yratio;
          w = std::trunc(static_cast<float>(srcW) * p.Yratio);
        } else if (p.Yratio > p.Xratio) {
          p.Yratio = p.Xratio;
          h = std::trunc(static_cast<float>(srcH) * p.Xratio);
        }
      }
    }
  } else {
    // Any ratio other than 1000 fits the source in the box, and only types 0 and 1 scale that fit
    // further. Example: 2000x1000 into 1000x1000 at ratio 0.5, type 0, gives g = 0.25 and a
    // 500x250 target.
    float g = std::min(static_cast<float>(nWidth) / static_cast<float>(srcW),
                       static_cast<float>(nHeight) / static_cast<float>(srcH));
    if (type == 0 || type == 1) g *= ScaleRatio;
    p.Xratio = p.Yratio = g;
    w = std::trunc(static_cast<float>(srcW) * g);
    h = std::trunc(static_cast<float>(srcH) * g);
  }
  // Refuses sizes at or above INT_MAX and NaN, for example from a zero source side.
  if (!(w < std::numeric_limits<int>::max() && h < std::numeric_limits<int>::max()) || std::isnan(w) ||
      std::isnan(h)) {
    return false;
  }
  p.trgW = static_cast<int>(w);
  p.trgH = static_cast<int>(h);
  return true;
}

int scale_file(nx::ImagingContext* ctx, const char* source, const char* target, int nWidth, int nHeight,
               float ScaleRatio, int type) {
  nx::FilePtr in;
  nx::BmpLayout src;
  int rc = nx::bmp_open_read(source, in, src, kFn);
  if (rc != nx::imgrc::ok) return rc;
  Plan p;
  if (!plan_target(src.width, src.height, nWidth, nHeight, ScaleRatio, type, p)) {
    Dbg_LogError(kFn, "w or h error! (the scaled image would be too large)");
    return nx::imgrc::size;
  }
  Dbg_Log(kFn, "source %d x %d, target %d x %d, Xratio = %f, Yratio = %f", src.width, src.height, p.trgW,
          p.trgH, static_cast<double>(p.Xratio), static_cast<double>(p.Yratio));
  // When the size is unchanged, the file is copied block by block and the scaler is not used.
  const bool scaling = p.trgW != src.width || p.trgH != src.height;
  // Interpolation works on whole bytes per pixel; gray images (8 bits) are what callers give.
  if (scaling && src.bits != 8 && src.bits != 24) {
    Dbg_LogError(kFn, "line bytes error! (scaling needs 8 or 24 bits per pixel, the file has %d)", src.bits);
    return nx::imgrc::size;
  }
  // A zero stride for a positive width is refused before the target file is created.
  const size_t tStride = nx::bmp_stride(src.bits, p.trgW);
  if (p.trgW >= 1 && tStride == 0) {
    Dbg_LogError(kFn, "line bytes error!");
    return nx::imgrc::size;
  }
  nx::FilePtr out;
  rc = nx::bmp_create(target, src.bits, src.dpi, p.trgW, p.trgH, out, kFn, src.palette, src.colours);
  if (rc != nx::imgrc::ok) return rc;
  const size_t sStride = src.stride;
  const size_t blockLines = nx::bmp_block_lines(tStride, sStride, src.height);
  nx::MemBlock block(sStride * blockLines);
  if (!block) {
    Dbg_LogError(kFn, "alloc memory fail!");
    return nx::imgrc::memory;
  }
  if (!scaling) {
    for (size_t left = static_cast<size_t>(src.height); left > 0;) {
      const size_t n = std::min(left, blockLines);
      if (!nx::read_exact(in.get(), block.get(), n * sStride)) {
        Dbg_LogError(kFn, "fread fail! (%s)", source);
        return nx::imgrc::io;
      }
      if (!nx::write_exact(out.get(), block.get(), n * sStride)) {
        Dbg_LogError(kFn, "fwrite fail! (%s)", target);
        return nx::imgrc::io;
      }
      left -= n;
    }
    // The close result is checked because buffered writes can fail only when the stream is
    // flushed.
    return std::fclose(out.release()) == 0 ? nx::imgrc::ok : nx::imgrc::io;
  }

  // The scaler works on lines without BMP padding, so packed widths are computed for the source
  // and the target.
  const size_t sPacked = nx::bmp_packed_line_bytes(src.bits, src.width);
  const size_t tPacked = nx::bmp_packed_line_bytes(src.bits, p.trgW);
  // Source lines per scaling call, so that what one call produces stays within the block budget.
  const double perLine = static_cast<double>(tStride) * std::max(1.0, static_cast<double>(p.Yratio));
  const int feed = static_cast<int>(
      std::clamp(static_cast<double>(nx::kBmpBlockBudget) / perLine, 1.0, static_cast<double>(blockLines)));
  const int total = static_cast<int>(static_cast<float>(src.height) * p.Yratio);
  const size_t outLines =
      static_cast<size_t>(std::max(1, std::min(nx::scale_max_lines(feed, p.Yratio), std::max(total, 1))));
  nx::MemBlock scaled(tStride * outLines), lastLine(tStride);
  if (!scaled || !lastLine) {
    Dbg_LogError(kFn, "alloc memory fail!");
    return nx::imgrc::memory;
  }
  // White, so a source that gives no output at all pads with white lines.
  std::memset(lastLine.get(), 0xFF, tStride);
  size_t targetLeft = static_cast<size_t>(p.trgH);
  size_t sourceLeft = static_cast<size_t>(src.height);
  // Writes `n` packed target lines from scaled, as BMP lines (padding zero).
  auto emit = [&](size_t n) -> bool {
    n = std::min(n, targetLeft);
    BYTE* b = scaled.get();
    for (size_t i = n; i-- > 0;) {
      std::memmove(b + i * tStride, b + i * tPacked, tPacked);
      std::memset(b + i * tStride + tPacked, 0, tStride - tPacked);
    }
    if (n > 0) std::memcpy(lastLine.get(), b + (n - 1) * tStride, tStride);
    if (!nx::write_exact(out.get(), b, n * tStride)) {
      Dbg_LogError(kFn, "fwrite fail! (%s)", target);
      return false;
    }
    targetLeft -= n;
    return true;
  };
  while (targetLeft > 0) {
    if (sourceLeft == 0) {
      // The source is used up (a stretch whose factor rounds one line short): the remaining target
      // lines repeat the last line written, or are white when there is none.
      const size_t n = std::min(targetLeft, outLines);
      for (size_t i = 0; i < n; ++i) std::memcpy(scaled.get() + i * tStride, lastLine.get(), tStride);
      if (!nx::write_exact(out.get(), scaled.get(), n * tStride)) {
        Dbg_LogError(kFn, "fwrite fail! (%s)", target);
        return nx::imgrc::io;
      }
      targetLeft -= n;
      continue;
    }
    const size_t n = std::min(sourceLeft, blockLines);
    BYTE* b = block.get();
    if (!nx::read_exact(in.get(), b, n * sStride)) {
      Dbg_LogError(kFn, "fread fail! (%s)", source);
      return nx::imgrc::io;
    }
    sourceLeft -= n;
    for (size_t i = 1; i < n; ++i) std::memmove(b + i * sPacked, b + i * sStride, sPacked);
    // Stops as soon as the target is full; any source lines still unread are skipped.
    for (size_t off = 0; off < n && targetLeft > 0;) {
      const int m = static_cast<int>(std::min(static_cast<size_t>(feed), n - off));
      // The scaler receives m packed source lines and returns how many target lines it wrote into
      // `scaled`.
      const int produced = iBitmap_ScaleProcess(ctx, b + off * sPacked, src.width, src.height, m,
                                                scaled.get(), p.trgW, p.Xratio, p.Yratio, src.bits);
      // A null scale block after the call is taken as the scaler's allocation failure.
      if (!ctx->scale.block) {
        Dbg_LogError(kFn, "alloc memory fail! (scaling)");
        return nx::imgrc::memory;
      }
      if (!emit(static_cast<size_t>(produced))) return nx::imgrc::io;
      off += static_cast<size_t>(m);
    }
  }
  if (std::fclose(out.release()) != 0) {
    Dbg_LogError(kFn, "fwrite fail! (closing %s)", target);
    return nx::imgrc::io;
  }
  return nx::imgrc::ok;
}

}  // namespace

// nDstScale must be 1 or 2 and is not used further. ScaleRatio must be positive and finite.
// Without a caller's context, a temporary one is made for this call.
int iBitmap_BMPFitRatioScale(nx::ImagingContext* context, const char* source, const char* target, int nWidth,
                             int nHeight, float ScaleRatio, int nDstScale, int type) {
  DbgScope scope(kFn);
  int rc = nx::imgrc::ok;
  if (nx::bad_name(source) || nx::bad_name(target)) {
    Dbg_LogError(kFn, "file name error!");
    rc = nx::imgrc::args;
  } else if (nDstScale != 1 && nDstScale != 2) {
    Dbg_LogError(kFn, "can't using nDstScale = %d", nDstScale);
    rc = nx::imgrc::args;
  } else if (!(ScaleRatio > 0.0f) || !std::isfinite(ScaleRatio)) {
    Dbg_LogError(kFn, "can't using ScaleRatio = %f", static_cast<double>(ScaleRatio));
    rc = nx::imgrc::args;
  }
  if (rc == nx::imgrc::ok) {
    nx::ImagingContext* own = context ? nullptr : nx::new_imaging_context();
    nx::ImagingContext* ctx = context ? context : own;
    if (!ctx) {
      Dbg_LogError(kFn, "alloc memory fail! (imaging context)");
      rc = nx::imgrc::memory;
    } else {
      rc = scale_file(ctx, source, target, nWidth, nHeight, ScaleRatio, type);
      // Made after every run, whatever its result, whether the context is the caller's or the
      // temporary one.
      iBitmap_ScaleProcess(ctx, nullptr, 0, 0, 0, nullptr, 0, 0.0f, 0.0f, 8);
      // `own` is null when the caller supplied the context, and delete_imaging_context does
      // nothing for null.
      nx::delete_imaging_context(own);
    }
  }
  Dbg_Log(kFn, "rc = %d", rc);
  return rc;
}
