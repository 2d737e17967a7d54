// Shared between the image decoders of the engine host (private).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "nx/gdihost-image.h"

namespace nx::gdihost::image_detail {

// Resolution stated in a PNG pHYs chunk or a JPEG JFIF header; false when there is none.
bool png_density(std::span<const std::uint8_t> file, double* dpi_x, double* dpi_y);
bool jpeg_density(std::span<const std::uint8_t> file, double* dpi_x, double* dpi_y);
// False when a JPEG Huffman table holds more than 256 codes or runs past its segment, or a marker
// segment runs past the end of the file (stb_image 2.27 writes past its own table then).
// Anything that is not a JPEG passes.
bool jpeg_tables_valid(std::span<const std::uint8_t> file);

// The header of a binary PGM (P5) or PPM (P6) file; false when it is damaged.
struct PnmHeader {
  std::uint64_t width = 0, height = 0, maxval = 0;
  std::size_t data_offset = 0;  // first byte of the samples
};
bool pnm_header(std::span<const std::uint8_t> file, PnmHeader* out);

// PBM (P1, P4) and plain PGM/PPM (P2, P3), which stb_image does not read; PBM stays 1 bpp.
bool is_netpbm_not_stb(std::span<const std::uint8_t> file);
bool decode_netpbm(std::span<const std::uint8_t> file, LoadedImage* out, std::string* error);

bool is_tiff(std::span<const std::uint8_t> file);
int tiff_page_count(std::span<const std::uint8_t> file, std::string* error);
bool decode_tiff(std::span<const std::uint8_t> file, int page, LoadedImage* out, std::string* error);

// Checks the size against the limits, sets width/height/bpp/stride and sizes the pixel buffer
// (white). False with a message when the image is too large.
bool prepare(LoadedImage* out, std::uint64_t width, std::uint64_t height, int bpp, std::string* error);

// Composites an 8-bit colour value with alpha onto white.
constexpr std::uint8_t over_white(std::uint32_t v, std::uint32_t alpha) {
  return static_cast<std::uint8_t>((v * alpha + 255 * (255 - alpha) + 127) / 255);
}

}  // namespace nx::gdihost::image_detail
