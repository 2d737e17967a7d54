// Image files for the engine host: PNG, JPEG, PGM/PPM, BMP, GIF (through stb_image), PBM and the
// plain netpbm forms (our own reader) and TIFF (through libtiff, every page of a multi-page file),
// with the resolution the file states.
//
// Pixels come out top row first in the formats the engine's bitmaps use: 1 bpp (bit 1 = white,
// most significant bit leftmost; bilevel TIFF and PBM stay 1 bpp), 8 bpp gray (255 = white) or 24 bpp
// B, G, R. Transparency is flattened onto white paper, because a printed page has no alpha.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nx::gdihost {

// Decoded images larger than this are refused (a clear error rather than an exhausted machine).
inline constexpr std::uint64_t kImageMaxPixels = 1ull << 27;  // 1200 dpi A4 fits; decoding stays under 1 GB
inline constexpr int kImageMaxSide = 65535;
inline constexpr std::uint64_t kImageMaxFileBytes = 1ull << 30;

struct LoadedImage {
  int width = 0, height = 0;  // pixels
  int bpp = 0;                // 1, 8 or 24
  std::size_t stride = 0;     // bytes per row
  std::vector<std::uint8_t> pixels;
  double dpi_x = 0, dpi_y = 0;  // as the file states; 0 = not stated
};

// Number of pages (TIFF directories; 1 for the other formats). 0 with *error on failure.
int image_page_count(std::span<const std::uint8_t> file, std::string* error);
// Decodes page `page` (0-based) of the file held in memory.
[[nodiscard]] bool decode_image(std::span<const std::uint8_t> file, int page, LoadedImage* out,
                                std::string* error);
// Reads a whole file (at most kImageMaxFileBytes).
[[nodiscard]] bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>* out,
                                   std::string* error);

}  // namespace nx::gdihost
