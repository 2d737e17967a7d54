// TIFF pages through libtiff, read from memory. Bilevel pages stay 1 bpp (fax and scanned
// documents), everything else goes through libtiff's RGBA reader.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image-private.h"

namespace nx::gdihost::image_detail {

namespace {

// The handle that libtiff passes to every callback below. It holds the file's bytes, the read
// position that mem_read and mem_seek share, and the first error message.
struct MemoryFile {
  std::span<const std::uint8_t> data;
  std::uint64_t pos = 0;
  std::string error;  // first error libtiff reported
};

// Copies at most what is left after pos, so a short read is reported instead of reading past the
// data. For example, with 10 bytes, pos 8 and size 4, two bytes are copied and pos becomes 10. At
// or past the end it returns 0.
tmsize_t mem_read(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<MemoryFile*>(h);
  if (size <= 0 || m->pos >= m->data.size()) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), m->data.size() - m->pos);
  std::memcpy(buf, m->data.data() + m->pos, n);
  m->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t mem_write(thandle_t, void*, tmsize_t) {
  return 0;
}
// SEEK_SET keeps base 0. A position past the end is kept as it is; mem_read then returns 0 there.
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemoryFile*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = m->pos;
  if (whence == SEEK_END) base = m->data.size();
  m->pos = base + off;
  return m->pos;
}
int mem_close(thandle_t) {
  return 0;
}
toff_t mem_size(thandle_t h) {
  return static_cast<MemoryFile*>(h)->data.size();
}
// Returning 0 reports that no mapping exists, so libtiff reads every byte through mem_read.
int mem_map(thandle_t, void**, toff_t*) {
  return 0;
}
void mem_unmap(thandle_t, void*, toff_t) {}

// Only the first message is kept, cut to 255 characters by vsnprintf. tiff_error appends it to the
// host's own text.
int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* m = static_cast<MemoryFile*>(user);
  if (m->error.empty()) {
    char buf[256];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    m->error = std::string(module != nullptr ? module : "TIFF") + ": " + buf;
  }
  return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// The handlers get m as their user data. A single libtiff allocation is capped at kImageMaxPixels
// * 4 bytes, the size of the RGBA buffer for the largest allowed image. The mode "rm" opens
// read-only without memory mapping.
TiffPtr open_tiff(MemoryFile* m) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, on_error, m);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, on_warning, m);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(kImageMaxPixels * 4));
  TIFF* t = TIFFClientOpenExt("memory", "rm", m, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map,
                              mem_unmap, opts);
  TIFFOpenOptionsFree(opts);
  return TiffPtr(t);
}

std::string tiff_error(const MemoryFile& m, const char* what) {
  return std::string(what) + (m.error.empty() ? std::string() : " (" + m.error + ")");
}

}  // namespace

bool is_tiff(std::span<const std::uint8_t> file) {
  return file.size() >= 4 && ((file[0] == 'I' && file[1] == 'I' && file[2] == 42 && file[3] == 0) ||
                              (file[0] == 'M' && file[1] == 'M' && file[2] == 0 && file[3] == 42));
}

int tiff_page_count(std::span<const std::uint8_t> file, std::string* error) {
  MemoryFile m;
  m.data = file;
  // m is declared before t, so TIFFClose runs while the MemoryFile that the callbacks use still
  // exists.
  TiffPtr t = open_tiff(&m);
  if (!t) {
    *error = tiff_error(m, "the TIFF file cannot be read");
    return 0;
  }
  // Opening has already read the first directory, so counting starts at 1. A 3-page file succeeds
  // twice in the loop and returns 3. The cap makes the result at most 100001.
  int n = 1;
  // A loop of directories is refused by libtiff; the cap guards against absurd counts too.
  while (TIFFReadDirectory(t.get())) {
    if (++n > 100000) break;
  }
  return n;
}

bool decode_tiff(std::span<const std::uint8_t> file, int page, LoadedImage* out, std::string* error) {
  MemoryFile m;
  m.data = file;
  TiffPtr t = open_tiff(&m);
  if (!t) {
    *error = tiff_error(m, "the TIFF file cannot be read");
    return false;
  }
  // page counts from 0; the message counts from 1.
  if (page < 0 || page > 65535 || !TIFFSetDirectory(t.get(), static_cast<tdir_t>(page))) {
    *error = "the TIFF file has no page " + std::to_string(page + 1);
    return false;
  }
  std::uint32_t w = 0, h = 0;
  // These defaults apply when a tag is absent; a page without PhotometricInterpretation is treated
  // as min-is-white.
  std::uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  const bool grayish = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
  // Only stripped one-bit gray pages are read row by row at 1 bpp. Tiled pages go through the RGBA
  // reader. Single-sample gray pages become 8 bpp and all others 24 bpp.
  const bool bilevel = bps == 1 && spp == 1 && grayish && !TIFFIsTiled(t.get());
  if (!prepare(out, w, h, bilevel ? 1 : (grayish && spp == 1 ? 8 : 24), error)) return false;

  if (bilevel) {
    // TIFFReadScanline writes TIFFScanlineSize bytes into each row, so any other size would
    // overrun or shift the rows.
    if (static_cast<std::size_t>(TIFFScanlineSize(t.get())) != out->stride) {
      *error = "the TIFF page's rows have an unexpected size";
      return false;
    }
    for (std::uint32_t y = 0; y < h; ++y) {
      std::uint8_t* row = out->pixels.data() + y * out->stride;
      if (TIFFReadScanline(t.get(), row, y, 0) < 0) {
        *error = tiff_error(m, ("the TIFF page cannot be decoded at row " + std::to_string(y)).c_str());
        return false;
      }
      // Our 1-bpp convention is bit 1 = white.
      if (photometric == PHOTOMETRIC_MINISWHITE) {
        for (std::size_t i = 0; i < out->stride; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
      }
    }
    // Padding bits at the right end read as white.
    if (w % 8 != 0) {
      // For w = 100, w % 8 = 4 and pad = 0x0F, which sets the last byte's four unused low bits to
      // white.
      const auto pad = static_cast<std::uint8_t>(0xFF >> (w % 8));
      for (std::uint32_t y = 0; y < h; ++y) out->pixels[y * out->stride + out->stride - 1] |= pad;
    }
  } else {
    // One 32-bit pixel per sample point; ORIENTATION_TOPLEFT puts row 0 at the top, matching out's
    // row order.
    std::vector<std::uint32_t> rgba(static_cast<std::size_t>(w) * h);
    if (!TIFFReadRGBAImageOriented(t.get(), w, h, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
      *error = tiff_error(m, "the TIFF page cannot be decoded");
      return false;
    }
    for (std::uint32_t y = 0; y < h; ++y) {
      std::uint8_t* d = out->pixels.data() + y * out->stride;
      const std::uint32_t* s = rgba.data() + static_cast<std::size_t>(y) * w;
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint32_t p = s[x], a = TIFFGetA(p);
        // Gray pages come back from the RGBA reader with equal R, G and B, so R alone gives the
        // gray value.
        if (out->bpp == 8) {
          d[x] = over_white(TIFFGetR(p), a);
        } else {
          d[3 * x + 0] = over_white(TIFFGetB(p), a);
          d[3 * x + 1] = over_white(TIFFGetG(p), a);
          d[3 * x + 2] = over_white(TIFFGetR(p), a);
        }
      }
    }
  }

  float xres = 0, yres = 0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(t.get(), TIFFTAG_XRESOLUTION, &xres) &&
      TIFFGetField(t.get(), TIFFTAG_YRESOLUTION, &yres) && xres > 0 && yres > 0 && unit != RESUNIT_NONE) {
    // Centimetre units are turned into dpi: 118.11 pixels/cm × 2.54 ≈ 300 dpi. Without a unit tag
    // the unit defaults to inches. With RESUNIT_NONE, dpi_x and dpi_y are left as they were.
    const double k = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    out->dpi_x = xres * k;
    out->dpi_y = yres * k;
  }
  return true;
}

}  // namespace nx::gdihost::image_detail
