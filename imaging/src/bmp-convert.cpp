// Any image file to a BMP file that the readers accept: stb_image decodes PNG, JPEG, BMP, GIF,
// PNM and TGA, libtiff decodes TIFF. (The image conversion library of the original system is not
// available here; this is the substitute behind the same contract.)
#include <stb_image.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bmp-io.h"
#include "nx/bmp-file.h"
#include "nx/dbglog.h"

namespace {

constexpr const char* kFn = "iBitmap_ConvertToBmp";
// Largest input file and decoded image accepted (a page-sized photo is far below both).
constexpr uint64_t kMaxFileBytes = 256ull << 20;
constexpr uint64_t kMaxPixels = 1ull << 27;

// A decoded image, top line first, `channels` bytes a pixel (1 gray, 2 gray + alpha, 3 RGB, 4 RGBA).
struct Decoded {
  int width = 0, height = 0, channels = 0;
  int dpi = 0;  // 0 = unknown
  std::vector<BYTE> pixels;
};

int tiff_error(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  Dbg_Log(kFn, "libtiff %s: %s", module ? module : "", text);
  return 1;
}

bool load_tiff(const char* path, Decoded& img) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_error, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_error, nullptr);
  TIFF* tif = TIFFOpenExt(path, "r", opts);
  TIFFOpenOptionsFree(opts);
  if (!tif) return false;
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, unit = RESUNIT_INCH;
  float xres = 0;
  bool ok = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) == 1 &&
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) == 1 && w >= 1 && h >= 1 &&
            static_cast<uint64_t>(w) * h <= kMaxPixels;
  if (ok) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) == 1 && xres > 0 && xres < 100000) {
      TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
      img.dpi = static_cast<int>(unit == RESUNIT_CENTIMETER ? xres * 2.54f + 0.5f : xres + 0.5f);
    }
    std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
    ok = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0) == 1;
    if (ok) {
      img.width = static_cast<int>(w);
      img.height = static_cast<int>(h);
      const bool gray = spp <= 2;
      img.channels = gray ? 2 : 4;
      img.pixels.resize(raster.size() * img.channels);
      BYTE* p = img.pixels.data();
      for (uint32_t v : raster) {
        if (gray) {
          *p++ = static_cast<BYTE>(TIFFGetR(v));
        } else {
          *p++ = static_cast<BYTE>(TIFFGetR(v));
          *p++ = static_cast<BYTE>(TIFFGetG(v));
          *p++ = static_cast<BYTE>(TIFFGetB(v));
        }
        *p++ = static_cast<BYTE>(TIFFGetA(v));
      }
    }
  }
  TIFFClose(tif);
  return ok;
}

bool load_with_stb(const std::vector<BYTE>& data, Decoded& img) {
  int w = 0, h = 0, comp = 0;
  const int len = static_cast<int>(data.size());
  if (!stbi_info_from_memory(data.data(), len, &w, &h, &comp) || w < 1 || h < 1 ||
      static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxPixels) {
    Dbg_LogError(kFn, "L_LoadBitmap Err: %s", w > 0 && h > 0 ? "image too large" : stbi_failure_reason());
    return false;
  }
  stbi_uc* pixels = stbi_load_from_memory(data.data(), len, &w, &h, &comp, 0);
  if (!pixels) {
    Dbg_LogError(kFn, "L_LoadBitmap Err: %s", stbi_failure_reason());
    return false;
  }
  img.width = w;
  img.height = h;
  img.channels = comp;
  img.pixels.assign(pixels, pixels + static_cast<size_t>(w) * h * comp);
  stbi_image_free(pixels);
  return true;
}

bool read_file(const char* path, std::vector<BYTE>& data) {
  nx::FilePtr f(std::fopen(path, "rb"));
  struct stat st {};
  if (!f || fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
    Dbg_LogError(kFn, "open file %s fail! (%s)", path, f ? "not a regular file" : std::strerror(errno));
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes || st.st_size < 1) {
    Dbg_LogError(kFn, "%s: %lld bytes is not an image file size we read", path,
                 static_cast<long long>(st.st_size));
    return false;
  }
  data.resize(static_cast<size_t>(st.st_size));
  if (!nx::read_exact(f.get(), data.data(), data.size())) {
    Dbg_LogError(kFn, "fread fail! (%s)", path);
    return false;
  }
  return true;
}

// Lays a pixel with alpha on white paper.
inline BYTE on_white(unsigned c, unsigned a) {
  return static_cast<BYTE>((c * a + 255u * (255u - a) + 127u) / 255u);
}

int write_bmp(const char* target, const Decoded& img) {
  const bool gray = img.channels <= 2;
  const bool alpha = img.channels == 2 || img.channels == 4;
  const int bits = gray ? 8 : 24;
  nx::FilePtr out;
  if (nx::bmp_create(target, bits, img.dpi, img.width, img.height, out, kFn) != nx::imgrc::ok) return -1;
  const size_t stride = nx::bmp_stride(bits, img.width);
  std::vector<BYTE> line(stride, 0);
  const size_t srcLine = static_cast<size_t>(img.width) * img.channels;
  for (int y = img.height - 1; y >= 0; --y) {  // bottom line first
    const BYTE* s = img.pixels.data() + static_cast<size_t>(y) * srcLine;
    BYTE* d = line.data();
    for (int x = 0; x < img.width; ++x, s += img.channels) {
      if (gray) {
        *d++ = alpha ? on_white(s[0], s[1]) : s[0];
      } else {
        const unsigned a = alpha ? s[3] : 255u;
        *d++ = on_white(s[2], a);
        *d++ = on_white(s[1], a);
        *d++ = on_white(s[0], a);
      }
    }
    if (!nx::write_exact(out.get(), line.data(), stride)) {
      Dbg_LogError(kFn, "L_SaveBitmap Err: fwrite fail! (%s)", target);
      return -1;
    }
  }
  if (std::fclose(out.release()) != 0) {
    Dbg_LogError(kFn, "L_SaveBitmap Err: fwrite fail! (closing %s)", target);
    return -1;
  }
  return 1;
}

}  // namespace

int iBitmap_ConvertToBmp(nx::ImagingContext* /*context*/, const char* source, const char* target) {
  DbgScope scope(kFn);
  Dbg_Log(kFn, "using stb_image and libtiff");
  if (nx::bad_name(source) || nx::bad_name(target)) {
    Dbg_LogError(kFn, "file name error!");
    return nx::imgrc::args;
  }
  std::vector<BYTE> data;
  if (!read_file(source, data)) return -1;
  Decoded img;
  const bool tiff =
      data.size() >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                           (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42));
  const bool loaded = tiff ? load_tiff(source, img) : load_with_stb(data, img);
  if (!loaded) {
    Dbg_LogError(kFn, "L_LoadBitmap file name: %s", source);
    return -1;
  }
  if (!tiff && data.size() >= nx::kBmpHeadersSize && data[0] == 'B' && data[1] == 'M') {
    // A BMP source keeps its resolution; other formats are written with 0 (unknown).
    const BYTE* p = data.data() + 38;  // biXPelsPerMeter
    const LONG ppm =
        static_cast<LONG>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    img.dpi = std::max(0, nx::bmp_ppm_to_dpi(ppm));
  }
  return write_bmp(target, img);
}
