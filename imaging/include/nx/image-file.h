// The project's reader of image files (printed pages of the engine host, watermark and overlay
// images converted to BMP): PNG (libpng), JPEG (libjpeg), TIFF (libtiff, every page of a
// multi-page file), the netpbm formats (our own reader), BMP and GIF (stb_image), with the
// resolution the file states.
//
// A page is decoded straight to the size it is printed at: rows are reduced with a box filter as
// they are read, so a large image never exists at its own size in memory (the formats that must
// be held whole are bounded by kImageMaxPixels). Pixels come out top row first in the formats the
// engine's bitmaps use: 1 bpp (bit 1 = white, most significant bit leftmost; bilevel TIFF and PBM
// at their own size stay 1 bpp), 8 bpp gray (255 = white) or 24 bpp B, G, R. Transparency is
// flattened onto white paper, because a printed page has no alpha.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nx::imagefile {

// Images held whole in memory (a decoded page, and the source of an interlaced PNG, a progressive
// JPEG, a GIF or a BMP) are refused beyond this: a clear error rather than an exhausted machine.
inline constexpr std::uint64_t kImageMaxPixels = 1ull << 27;  // 1200 dpi A4 fits; decoding stays under 1 GB
inline constexpr int kImageMaxSide = 65535;
// Images read row by row may be larger: memory grows with their width only. The bounds keep one
// row under 8 MB and the decoding time within reason (a 65536 x 65536 image).
inline constexpr int kImageMaxStreamedSide = 1 << 20;
inline constexpr std::uint64_t kImageMaxStreamedPixels = 1ull << 32;
inline constexpr std::uint64_t kImageMaxFileBytes = 1ull << 30;

struct LoadedImage {
  int width = 0, height = 0;  // pixels
  int bpp = 0;                // 1, 8 or 24
  std::size_t stride = 0;     // bytes per row
  std::vector<std::uint8_t> pixels;
  double dpi_x = 0, dpi_y = 0;  // as the file states; 0 = not stated
};

// What a page's headers say, read without decoding its pixels.
struct ImageInfo {
  int width = 0, height = 0;    // pixels
  double dpi_x = 0, dpi_y = 0;  // as the file states; 0 = not stated
};

// Number of pages (TIFF directories; 1 for the other formats). 0 with *error on failure.
int image_page_count(std::span<const std::uint8_t> file, std::string* error);
// The size and resolution of page `page` (0-based) from the file's headers alone. False with a
// message when the file is damaged or the image is larger than this host accepts.
[[nodiscard]] bool probe_image(std::span<const std::uint8_t> file, int page, ImageInfo* out,
                               std::string* error);
// Decodes page `page` at most `max_width` x `max_height` pixels large (each side separately; 0 =
// the image's own size). A smaller image keeps its size: enlarging is the engine's work. An image
// that is not reduced comes out exactly as the file holds it.
[[nodiscard]] bool decode_image(std::span<const std::uint8_t> file, int page, int max_width, int max_height,
                                LoadedImage* out, std::string* error);
// Decodes page `page` at its own size.
[[nodiscard]] inline bool decode_image(std::span<const std::uint8_t> file, int page, LoadedImage* out,
                                       std::string* error) {
  return decode_image(file, page, 0, 0, out, error);
}
// Reads a whole file (at most kImageMaxFileBytes).
[[nodiscard]] bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>* out,
                                   std::string* error);

}  // namespace nx::imagefile
