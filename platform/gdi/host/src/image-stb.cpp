// stb_image compiled into this library only: STB_IMAGE_STATIC keeps its functions private to this
// file, so another library that also compiles stb_image cannot clash with it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_PNM
#define STBI_MAX_DIMENSIONS 65535
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <cstring>

#include "image-private.h"

namespace nx::gdihost::image_detail {

bool pnm_header(std::span<const std::uint8_t> file, PnmHeader* out) {
  // "P5"/"P6", then width, height and maxval as decimal numbers separated by white space and
  // "#" comments, then one white-space byte before the samples.
  std::size_t pos = 2;
  std::uint64_t values[3] = {0, 0, 0};
  for (auto& v : values) {
    for (;;) {
      if (pos >= file.size()) return false;
      if (file[pos] == '#') {
        while (pos < file.size() && file[pos] != '\n' && file[pos] != '\r') ++pos;
      } else if (file[pos] == ' ' || file[pos] == '\t' || file[pos] == '\n' || file[pos] == '\r' ||
                 file[pos] == '\v' || file[pos] == '\f') {
        ++pos;
      } else {
        break;
      }
    }
    if (file[pos] < '0' || file[pos] > '9') return false;
    while (pos < file.size() && file[pos] >= '0' && file[pos] <= '9') {
      v = v * 10 + static_cast<std::uint64_t>(file[pos++] - '0');
      // stb_image reads these numbers into an int without an overflow check; nothing this host
      // accepts needs more than 8 digits (sides up to 65535, samples up to 65535).
      if (v > 99999999) return false;
    }
  }
  if (pos >= file.size()) return false;
  out->width = values[0];
  out->height = values[1];
  out->maxval = values[2];
  out->data_offset = pos + 1;
  return out->maxval >= 1 && out->maxval <= 65535;
}

// Decodes a PNG/JPEG/BMP/GIF/PGM/PPM file with stb_image into 8 bpp gray or 24 bpp B, G, R.
bool decode_stb(std::span<const std::uint8_t> file, LoadedImage* out, std::string* error) {
  if (file.size() > static_cast<std::size_t>(INT32_MAX)) {
    *error = "the image file is larger than 2 GB";
    return false;
  }
  // These checks come first: stb_image already decodes the JPEG tables and the PGM/PPM header
  // when it is only asked for the image's size.
  if (!jpeg_tables_valid(file)) {
    *error = "the JPEG file's Huffman tables are damaged";
    return false;
  }
  // PGM/PPM: stb_image 2.27 reads 16-bit samples in the wrong byte order and hands back a
  // partly unwritten buffer for a cut-off file, so both are refused here from the header.
  if (file.size() >= 2 && file[0] == 'P' && (file[1] == '5' || file[1] == '6')) {
    PnmHeader header;
    if (!pnm_header(file, &header)) {
      *error = "the PGM/PPM header is damaged";
      return false;
    }
    if (header.maxval > 255) {
      *error = "16-bit PGM/PPM files are not supported; convert the image to 8 bits per sample";
      return false;
    }
    // Each number has at most 8 digits, so the product cannot overflow.
    const std::uint64_t bytes = header.width * header.height * (file[1] == '5' ? 1u : 3u);
    if (file.size() - header.data_offset < bytes) {
      *error = "the PGM/PPM file is shorter than its pixels (cut off?)";
      return false;
    }
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(file.data());
  const int length = static_cast<int>(file.size());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, length, &w, &h, &channels)) {
    *error = std::string("not a PNG, JPEG, BMP, GIF, PGM/PPM or TIFF image (") + stbi_failure_reason() + ")";
    return false;
  }
  const bool gray = channels <= 2;
  if (!prepare(out, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), gray ? 8 : 24, error))
    return false;
  // The file's own channels: stb_image 2.27 converts 16-bit PGM/PPM data with its 8-bit channel
  // converter when asked for other channels and then reads past its buffer, so the channels are
  // never converted by stb here. Alpha is flattened onto white below.
  int n = 0;
  stbi_uc* px = stbi_load_from_memory(data, length, &w, &h, &n, 0);
  if (px == nullptr) {
    *error = std::string("the image cannot be decoded: ") + stbi_failure_reason();
    return false;
  }
  if (w != out->width || h != out->height || n < 1 || n > 4 || (n <= 2) != gray) {
    stbi_image_free(px);
    *error = "the image's header and its pixels disagree";
    return false;
  }
  const auto un = static_cast<std::size_t>(n);
  for (int y = 0; y < h; ++y) {
    const stbi_uc* s = px + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * un;
    std::uint8_t* d = out->pixels.data() + static_cast<std::size_t>(y) * out->stride;
    for (int x = 0; x < w; ++x, s += un) {
      if (gray) {
        d[x] = n == 2 ? over_white(s[0], s[1]) : s[0];
      } else {
        const std::uint32_t a = n == 4 ? s[3] : 255;
        d[3 * x + 0] = over_white(s[2], a);
        d[3 * x + 1] = over_white(s[1], a);
        d[3 * x + 2] = over_white(s[0], a);
      }
    }
  }
  stbi_image_free(px);
  return true;
}

}  // namespace nx::gdihost::image_detail
