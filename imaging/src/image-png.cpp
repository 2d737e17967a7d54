// PNG through libpng, row by row: a page never holds the image at its own size unless it is
// printed so. An interlaced PNG delivers its rows in seven passes over the whole image, so it is
// gathered whole, flattened to 8-bit gray or colour first (a quarter of 16-bit RGBA), and bounded
// like every image held whole.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "image-private.h"

namespace nx::imagefile::detail {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct PngRead {
  std::span<const std::uint8_t> file;
  std::size_t pos = 0;
  std::string error;  // first error libpng reported
  png_structp png = nullptr;
  png_infop info = nullptr;

  PngRead() = default;
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;
  ~PngRead() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

void on_read(png_structp png, png_bytep out, std::size_t n) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  if (n > r->file.size() - r->pos) png_error(png, "the file ends inside the image (cut off?)");
  std::memcpy(out, r->file.data() + r->pos, n);
  r->pos += n;
}
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
  if (r->error.empty()) r->error = message;
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: the functions that call it hold no object with a destructor,
// so the jump skips nothing. Transforms: palettes, gray below 8 bits and tRNS expand to 8-bit
// samples with alpha; 16-bit samples keep their high byte.
bool read_header(PngRead& r, png_uint_32* width, png_uint_32* height, int* interlace, unsigned* channels) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_info(r.png, r.info);
  int depth = 0, color = 0;
  png_get_IHDR(r.png, r.info, width, height, &depth, &color, interlace, nullptr, nullptr);
  png_set_expand(r.png);
  png_set_strip_16(r.png);
  png_read_update_info(r.png, r.info);
  *channels = png_get_channels(r.png, r.info);
  return true;
}

bool read_rows(PngRead& r, RowSink& sink, std::uint8_t* raw, std::uint8_t* flat, unsigned channels) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  for (std::uint32_t y = 0; y < sink.height(); ++y) {
    png_read_row(r.png, raw, nullptr);
    flatten_row(raw, channels, sink.width(), flat);
    sink.row(flat);
  }
  return true;
}

// The seven passes of an interlaced image, each pixel flattened into its place in `whole`.
bool read_passes(PngRead& r, std::uint32_t width, std::uint32_t height, std::uint8_t* raw, std::uint8_t* flat,
                 unsigned channels, std::uint8_t* whole, std::size_t pixel_bytes) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  for (int pass = 0; pass < 7; ++pass) {
    const std::uint32_t pass_w = PNG_PASS_COLS(width, pass), pass_h = PNG_PASS_ROWS(height, pass);
    if (pass_w == 0 || pass_h == 0) continue;
    for (std::uint32_t i = 0; i < pass_h; ++i) {
      png_read_row(r.png, raw, nullptr);
      flatten_row(raw, channels, pass_w, flat);
      const std::size_t y = PNG_ROW_FROM_PASS_ROW(i, pass);
      for (std::uint32_t j = 0; j < pass_w; ++j) {
        const std::size_t x = PNG_COL_FROM_PASS_COL(j, pass);
        std::memcpy(whole + (y * width + x) * pixel_bytes, flat + j * pixel_bytes, pixel_bytes);
      }
    }
  }
  return true;
}

std::string damaged(const PngRead& r) {
  return "the PNG file is damaged (" + (r.error.empty() ? std::string("libpng failed") : r.error) + ")";
}

std::string interlaced_refusal(std::uint64_t width, std::uint64_t height) {
  return "the PNG is interlaced and " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels: an interlaced image is decoded whole, and this host holds at most " +
         std::to_string(kImageMaxPixels) + " pixels (" + std::to_string(kImageMaxSide) +
         " per side) so; save it without interlacing, or scale it down";
}

}  // namespace

bool is_png(std::span<const std::uint8_t> file) {
  return file.size() >= 8 && std::memcmp(file.data(), kSignature, 8) == 0;
}

bool probe_png(std::span<const std::uint8_t> file, ImageInfo* out, std::string* error) {
  // The image header is the first chunk: length 13, "IHDR", width, height, depth, colour type,
  // compression, filter, interlace.
  if (file.size() < 8 + 8 + 13 || be32(&file[8]) != 13 || std::memcmp(&file[12], "IHDR", 4) != 0) {
    *error = "the PNG file is damaged (it has no image header)";
    return false;
  }
  const std::uint32_t width = be32(&file[16]), height = be32(&file[20]);
  const bool interlaced = file[28] != 0;
  if (std::string why = size_refusal(width, height, interlaced); !why.empty()) {
    *error = interlaced && width != 0 && height != 0 ? interlaced_refusal(width, height) : why;
    return false;
  }
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  png_density(file, &out->dpi_x, &out->dpi_y);
  return true;
}

bool decode_png(std::span<const std::uint8_t> file, RowSink& sink, std::string* error) {
  PngRead r;
  r.file = file;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning);
  if (r.png != nullptr) r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) {
    *error = "out of memory for the PNG decoder";
    return false;
  }
  png_set_read_fn(r.png, &r, on_read);
  png_set_user_limits(r.png, kImageMaxStreamedSide, kImageMaxStreamedSide);
  png_uint_32 width = 0, height = 0;
  int interlace = PNG_INTERLACE_NONE;
  unsigned channels = 0;
  if (!read_header(r, &width, &height, &interlace, &channels)) {
    *error = damaged(r);
    return false;
  }
  if (channels < 1 || channels > 4) {
    *error = "the PNG file is damaged (it has " + std::to_string(channels) + " channels)";
    return false;
  }
  const bool interlaced = interlace != PNG_INTERLACE_NONE;
  const RowForm form = channels <= 2 ? RowForm::gray : RowForm::bgr;
  if (interlaced && !size_refusal(width, height, true).empty()) {
    *error = interlaced_refusal(width, height);
    return false;
  }
  if (!sink.begin(width, height, form, interlaced, error)) return false;
  const std::size_t pixel_bytes = form == RowForm::gray ? 1 : 3;
  std::vector<std::uint8_t> raw(png_get_rowbytes(r.png, r.info));
  std::vector<std::uint8_t> flat(std::size_t{width} * pixel_bytes);
  if (raw.size() < std::size_t{width} * channels) {
    *error = "the PNG file is damaged (its rows are shorter than its width)";
    return false;
  }
  if (!interlaced) {
    if (!read_rows(r, sink, raw.data(), flat.data(), channels)) {
      *error = damaged(r);
      return false;
    }
    return true;
  }
  std::vector<std::uint8_t> whole(std::size_t{width} * height * pixel_bytes, 0xFF);
  if (!read_passes(r, width, height, raw.data(), flat.data(), channels, whole.data(), pixel_bytes)) {
    *error = damaged(r);
    return false;
  }
  for (std::uint32_t y = 0; y < height; ++y) sink.row(whole.data() + std::size_t{y} * width * pixel_bytes);
  return true;
}

}  // namespace nx::imagefile::detail
