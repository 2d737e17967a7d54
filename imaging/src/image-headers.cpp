// What the host reads from image headers itself: the resolution of PNG (pHYs) and JPEG (JFIF
// APP0) files, found without starting a decoder, and a check of the JPEG Huffman tables and marker
// segments that names the damage before libjpeg is given the file.
#include <cstdint>
#include <cstring>

#include "image-private.h"

namespace nx::imagefile::detail {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t be16(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 8) | p[1];
}

}  // namespace

bool png_density(std::span<const std::uint8_t> file, double* dpi_x, double* dpi_y) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return false;
  std::size_t pos = 8;
  // Chunks: length (4, big-endian), type (4), data, CRC (4). pHYs must come before IDAT.
  while (file.size() - pos >= 12) {
    const std::uint32_t length = be32(&file[pos]);
    const std::uint8_t* type = &file[pos + 4];
    if (length > file.size() - pos - 12) return false;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return false;
    if (std::memcmp(type, "pHYs", 4) == 0) {
      if (length != 9) return false;
      const std::uint8_t* d = &file[pos + 8];
      const std::uint32_t px = be32(d), py = be32(d + 4);
      if (d[8] != 1 || px == 0 || py == 0) return false;  // unit 1 = metre; 0 = aspect ratio only
      *dpi_x = px * 0.0254;
      *dpi_y = py * 0.0254;
      return true;
    }
    pos += 12 + length;
  }
  return false;
}

bool jpeg_density(std::span<const std::uint8_t> file, double* dpi_x, double* dpi_y) {
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return false;
  std::size_t pos = 2;
  // Marker segments up to the start of scan: FF xx, length (2, includes itself), data.
  while (file.size() - pos >= 4) {
    if (file[pos] != 0xFF) return false;
    const std::uint8_t marker = file[pos + 1];
    if (marker == 0xDA || marker == 0xD9) return false;
    const std::uint32_t length = be16(&file[pos + 2]);
    if (length < 2 || length > file.size() - pos - 2) return false;
    if (marker == 0xE0 && length >= 16 && std::memcmp(&file[pos + 4], "JFIF\0", 5) == 0) {
      const std::uint8_t* d = &file[pos + 4 + 7];
      const std::uint8_t units = d[0];
      const std::uint32_t x = be16(d + 1), y = be16(d + 3);
      if (x == 0 || y == 0) return false;
      if (units == 1) {
        *dpi_x = x;
        *dpi_y = y;
        return true;
      }
      if (units == 2) {  // dots per centimetre
        *dpi_x = x * 2.54;
        *dpi_y = y * 2.54;
        return true;
      }
      return false;  // aspect ratio only
    }
    pos += 2 + length;
  }
  return false;
}

bool jpeg_tables_valid(std::span<const std::uint8_t> file) {
  // stb_image takes any run of 0xFF fill bytes before the start-of-image marker.
  std::size_t pos = 0;
  while (pos < file.size() && file[pos] == 0xFF) ++pos;
  if (pos == 0 || pos >= file.size() || file[pos] != 0xD8) return true;  // not a JPEG: not ours to judge
  ++pos;
  while (pos + 2 <= file.size()) {
    if (file[pos] != 0xFF) {
      // Entropy-coded data after a start of scan: skip to the next marker (FF followed by
      // neither 00, a restart marker nor another fill byte).
      ++pos;
      continue;
    }
    const std::uint8_t marker = file[pos + 1];
    if (marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7)) {
      ++pos;
      continue;
    }
    if (marker == 0xD9) return true;  // end of image
    if (pos + 4 > file.size()) return false;
    const std::uint32_t length = be16(&file[pos + 2]);
    // stb_image reads zeros past the end of a cut-off segment (a table of zeros included), so a
    // marker segment that runs past the end of the file makes the file damaged.
    if (length < 2 || length > file.size() - pos - 2) return false;
    if (marker == 0xC4) {
      // Huffman tables: class/id byte, 16 code counts, then the symbols; at most 256 codes each.
      std::size_t t = pos + 4;
      const std::size_t end = pos + 2 + length;
      while (t < end) {
        if (end - t < 17) return false;
        std::uint32_t codes = 0;
        for (std::size_t i = 1; i <= 16; ++i) codes += file[t + i];
        if (codes > 256 || end - t - 17 < codes) return false;
        t += 17 + codes;
      }
    }
    pos += 2 + length;
  }
  return true;
}

}  // namespace nx::imagefile::detail
