// TIFF pages through libtiff, read from memory a strip at a time. Bilevel pages stay 1 bpp (fax and
// scanned documents), everything else goes through libtiff's RGBA reader.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image-private.h"

namespace nx::imagefile::detail {

namespace {

// The handle libtiff is given for one open file: the bytes, the current read position and the
// first error message. open_tiff passes the same pointer as the I/O handle and as the error
// handler's user data, so read failures and messages end up in one place.
struct MemoryFile {
  std::span<const std::uint8_t> data;
  std::uint64_t pos = 0;
  std::string error;  // first error libtiff reported
};

// Copies at most the bytes left after pos. It returns 0 for a non-positive size or when pos is at
// or past the end, so a seek beyond the data gives empty reads. Example: 100 bytes, pos 90, size
// 32 copies 10 bytes and leaves pos at 100.
tmsize_t mem_read(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<MemoryFile*>(h);
  if (size <= 0 || m->pos >= m->data.size()) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), m->data.size() - m->pos);
  std::memcpy(buf, m->data.data() + m->pos, n);
  m->pos += n;
  return static_cast<tmsize_t>(n);
}
// The file is opened with mode "rm", read only, so any write reports zero bytes.
tmsize_t mem_write(thandle_t, void*, tmsize_t) {
  return 0;
}
// The base is 0 unless whence is SEEK_CUR or SEEK_END. pos may be set past the end without a
// check; mem_read then returns 0 from there.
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
// The "m" in the open mode already turns mapping off, and returning 0 reports that no mapping was
// made.
int mem_map(thandle_t, void**, toff_t*) {
  return 0;
}
void mem_unmap(thandle_t, void*, toff_t) {}

// Only the first message is kept, formatted into 256 bytes, so longer text is cut. Later errors
// are dropped. Returning 1 marks the message as handled, so libtiff's global handler is not
// called.
int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* m = static_cast<MemoryFile*>(user);
  if (m->error.empty()) {
    char buf[256];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    m->error = std::string(module != nullptr ? module : "TIFF") + ": " + buf;
  }
  return 1;
}
// Warnings are discarded; returning 1 also keeps them from the global handler.
int on_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Returns null when the options or the open fail. The single-allocation cap is kImageMaxPixels *
// 4, the size of a 4-byte RGBA buffer at the pixel limit, so libtiff refuses any larger single
// allocation. The options are freed as soon as the open call returns, on success or failure.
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

// Example: "the TIFF file cannot be read (module: message)", or just the given text when libtiff
// reported nothing.
std::string tiff_error(const MemoryFile& m, const char* what) {
  return std::string(what) + (m.error.empty() ? std::string() : " (" + m.error + ")");
}

}  // namespace

// Matches the classic header only: "II" followed by 42 as a little-endian 16-bit value, or "MM"
// followed by 42 as big-endian.
bool is_tiff(std::span<const std::uint8_t> file) {
  return file.size() >= 4 && ((file[0] == 'I' && file[1] == 'I' && file[2] == 42 && file[3] == 0) ||
                              (file[0] == 'M' && file[1] == 'M' && file[2] == 0 && file[3] == 42));
}

// Returns 0 with *error when the file cannot be opened. Otherwise it counts the directory already
// read at open, plus one for each further TIFFReadDirectory that succeeds. Counting stops once the
// total passes 100000, so the largest result is 100001.
int tiff_page_count(std::span<const std::uint8_t> file, std::string* error) {
  MemoryFile m;
  m.data = file;
  TiffPtr t = open_tiff(&m);
  if (!t) {
    *error = tiff_error(m, "the TIFF file cannot be read");
    return 0;
  }
  int n = 1;
  // A loop of directories is refused by libtiff; the cap guards against absurd counts too.
  while (TIFFReadDirectory(t.get())) {
    if (++n > 100000) break;
  }
  return n;
}

namespace {

// Opens the file at page `page`; null with *error when it cannot.
TiffPtr open_page(MemoryFile* m, int page, std::string* error) {
  TiffPtr t = open_tiff(m);
  if (!t) {
    *error = tiff_error(*m, "the TIFF file cannot be read");
    return nullptr;
  }
  // page is zero-based, but the message shows it one-based. Values above 65535 are refused before
  // the cast to tdir_t.
  if (page < 0 || page > 65535 || !TIFFSetDirectory(t.get(), static_cast<tdir_t>(page))) {
    *error = "the TIFF file has no page " + std::to_string(page + 1);
    return nullptr;
  }
  return t;
}

// Outputs are written only when both resolutions are positive and the unit is not RESUNIT_NONE;
// otherwise the caller's values stay. The unit defaults to inch. Per-centimetre values are
// converted by 2.54, so 118.11 per cm gives 300 dpi.
void resolution(TIFF* t, double* dpi_x, double* dpi_y) {
  float xres = 0, yres = 0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) &&
      xres > 0 && yres > 0 && unit != RESUNIT_NONE) {
    const double k = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    *dpi_x = xres * k;
    *dpi_y = yres * k;
  }
}

// Ends the reader's state. The TIFFRGBAImage itself lives on decode_rgba's stack and is not freed
// here.
struct RgbaCloser {
  void operator()(TIFFRGBAImage* img) const { TIFFRGBAImageEnd(img); }
};

// Every other page goes through libtiff's RGBA reader, a window of rows at a time (a strip or a
// row of tiles, so that each is decoded once). The reader turns a page stored bottom-up the right
// way itself within a window; the windows are then taken from the file's end.
bool decode_rgba(TIFF* t, const MemoryFile& m, RowSink& sink, std::string* error) {
  // TIFFRGBAImageOK and TIFFRGBAImageBegin expect a 1024-byte message buffer.
  char message[1024] = {};
  TIFFRGBAImage img{};
  if (!TIFFRGBAImageOK(t, message) || !TIFFRGBAImageBegin(&img, t, 0, message)) {
    *error = std::string("the TIFF page cannot be decoded (") + message + ")";
    return false;
  }
  // From here on, TIFFRGBAImageEnd runs on every return. If Begin fails it is not called.
  std::unique_ptr<TIFFRGBAImage, RgbaCloser> end(&img);
  img.req_orientation = ORIENTATION_TOPLEFT;
  const std::uint32_t w = sink.width(), h = sink.height();
  // The rows in one strip, or the tile height. A missing tile height leaves 0, which the clamp
  // below raises to 1.
  std::uint32_t unit = 0;
  if (TIFFIsTiled(t)) {
    TIFFGetField(t, TIFFTAG_TILELENGTH, &unit);
  } else {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &unit);
  }
  // At most 64 MB of RGBA rows at once, whatever the strips: a strip larger than that is decoded
  // from its start for each window, slower but bounded.
  const std::uint32_t cap =
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>((64u << 20) / (4 * std::uint64_t{w})));
  // Example: w = 5000 gives cap = 67108864 / 20000 = 3355. With 16-row strips and h = 10, the
  // window is clamp(16, 1, 10) = 10.
  const std::uint32_t window = std::clamp<std::uint32_t>(unit, 1, std::min(cap, h));
  const bool bottom_up = img.orientation == ORIENTATION_BOTLEFT || img.orientation == ORIENTATION_BOTRIGHT ||
                         img.orientation == ORIENTATION_LEFTBOT || img.orientation == ORIENTATION_RIGHTBOT;
  std::vector<std::uint32_t> rgba(std::size_t{w} * window);
  std::vector<std::uint8_t> flat(std::size_t{w} * (sink.form() == RowForm::gray ? 1 : 3));
  for (std::uint32_t done = 0; done < h;) {
    const std::uint32_t rows = std::min(window, h - done);
    // For pages stored bottom-up, the windows run from the bottom of the page upward. Example: h =
    // 100 and window = 16 read rows 84..99 first, then 68..83.
    img.row_offset = static_cast<int>(bottom_up ? h - done - rows : done);
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, rgba.data(), w, rows)) {
      *error = tiff_error(m, ("the TIFF page cannot be decoded at row " + std::to_string(done)).c_str());
      return false;
    }
    for (std::uint32_t y = 0; y < rows; ++y) {
      const std::uint32_t* s = rgba.data() + std::size_t{y} * w;
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint32_t p = s[x], a = TIFFGetA(p);
        // A gray row buffer is exactly w bytes. For the gray form only R is read, because the RGBA
        // reader repeats a gray value in R, G and B.
        if (flat.size() == w) {
          flat[x] = over_white(TIFFGetR(p), a);
        } else {
          // Bytes are stored as B, G, R. Each channel goes through over_white with the pixel's
          // alpha.
          flat[3 * x + 0] = over_white(TIFFGetB(p), a);
          flat[3 * x + 1] = over_white(TIFFGetG(p), a);
          flat[3 * x + 2] = over_white(TIFFGetR(p), a);
        }
      }
      sink.row(flat.data());
    }
    done += rows;
  }
  return true;
}

}  // namespace

bool probe_tiff(std::span<const std::uint8_t> file, int page, ImageInfo* out, std::string* error) {
  MemoryFile m;
  m.data = file;
  TiffPtr t = open_page(&m, page, error);
  if (!t) return false;
  std::uint32_t w = 0, h = 0;
  // A missing tag leaves 0, and size_refusal then judges the 0.
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
  if (std::string why = size_refusal(w, h, false); !why.empty()) {
    *error = std::move(why);
    return false;
  }
  out->width = static_cast<int>(w);
  out->height = static_cast<int>(h);
  resolution(t.get(), &out->dpi_x, &out->dpi_y);
  return true;
}

bool decode_tiff(std::span<const std::uint8_t> file, int page, RowSink& sink, double* dpi_x, double* dpi_y,
                 std::string* error) {
  MemoryFile m;
  m.data = file;
  TiffPtr t = open_page(&m, page, error);
  if (!t) return false;
  std::uint32_t w = 0, h = 0;
  // The photometric tag is read without defaults, so a page that lacks it is handled as
  // min-is-white.
  std::uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  const bool grayish = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
  // Tiled pages are kept off the bilevel path because TIFFReadScanline reads strips only. They go
  // through the RGBA reader instead.
  const bool bilevel = bps == 1 && spp == 1 && grayish && !TIFFIsTiled(t.get());
  // Example: 8-bit min-is-black with one sample gives gray. RGB, palette, or gray with a second
  // sample gives bgr.
  const RowForm form = bilevel ? RowForm::bilevel : grayish && spp == 1 ? RowForm::gray : RowForm::bgr;
  if (!sink.begin(w, h, form, false, error)) return false;

  if (bilevel) {
    // Example: w = 1700 gives (1700 + 7) / 8 = 213 bytes per row.
    const std::size_t row_bytes = (std::size_t{w} + 7) / 8;
    // The row buffer must match exactly what libtiff writes for one scanline; any other layout is
    // refused.
    if (static_cast<std::size_t>(TIFFScanlineSize(t.get())) != row_bytes) {
      *error = "the TIFF page's rows have an unexpected size";
      return false;
    }
    std::vector<std::uint8_t> row(row_bytes);
    for (std::uint32_t y = 0; y < h; ++y) {
      // Rows are read in order from 0, which is the order the scanline interface needs for
      // compressed strips.
      if (TIFFReadScanline(t.get(), row.data(), y, 0) < 0) {
        *error = tiff_error(m, ("the TIFF page cannot be decoded at row " + std::to_string(y)).c_str());
        return false;
      }
      // Our 1-bpp convention is bit 1 = white.
      if (photometric == PHOTOMETRIC_MINISWHITE) {
        // Min-is-white stores 0 as white, so every byte is inverted, padding bits included.
        for (auto& b : row) b = static_cast<std::uint8_t>(~b);
      }
      sink.row(row.data());
    }
  } else if (!decode_rgba(t.get(), m, sink, error)) {
    return false;
  }
  // Read after the pixels, so the DPI outputs are set only when decoding succeeds.
  resolution(t.get(), dpi_x, dpi_y);
  return true;
}

}  // namespace nx::imagefile::detail
