// BMP and GIF through stb_image, compiled into this library only: STB_IMAGE_STATIC keeps its
// functions private to this file, so another library that also compiles stb_image cannot clash
// with it.
//
// stb_image decodes a whole image at once; it stays for these two formats because they are screen
// formats whose files are small, and because the header is checked against kImageMaxPixels
// before stb_image allocates anything (GIF sides are 16-bit; stb refuses BMP and GIF sides beyond
// STBI_MAX_DIMENSIONS), so the memory stays bounded. The decoded image is then reduced row by row
// like every other.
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
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_MAX_DIMENSIONS 65535
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <cstring>
#include <memory>

#include "image-private.h"

namespace nx::imagefile::detail {

namespace {

bool stb_info(std::span<const std::uint8_t> file, int* w, int* h, int* channels, std::string* error) {
  if (file.size() > static_cast<std::size_t>(INT32_MAX)) {
    *error = "the image file is larger than 2 GB";
    return false;
  }
  if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), static_cast<int>(file.size()), w,
                             h, channels)) {
    const bool bmp = file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
    const bool gif = file.size() >= 4 && std::memcmp(file.data(), "GIF8", 4) == 0;
    *error = bmp || gif ? std::string(bmp ? "the BMP" : "the GIF") + " file is damaged (" +
                              stbi_failure_reason() + ")"
                        : std::string("not a PNG, JPEG, BMP, GIF, PBM/PGM/PPM or TIFF image (") +
                              stbi_failure_reason() + ")";
    return false;
  }
  return true;
}

}  // namespace

bool probe_stb(std::span<const std::uint8_t> file, ImageInfo* out, std::string* error) {
  int w = 0, h = 0, channels = 0;
  if (!stb_info(file, &w, &h, &channels, error)) return false;
  if (std::string why = size_refusal(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), true);
      !why.empty()) {
    *error = std::move(why);
    return false;
  }
  out->width = w;
  out->height = h;
  return true;
}

bool decode_stb(std::span<const std::uint8_t> file, RowSink& sink, std::string* error) {
  int w = 0, h = 0, channels = 0;
  if (!stb_info(file, &w, &h, &channels, error)) return false;
  const bool gray = channels <= 2;
  // Checks the limits before stb_image allocates.
  if (!sink.begin(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                  gray ? RowForm::gray : RowForm::bgr, true, error))
    return false;
  // The file's own channels: stb_image is never asked to convert them. Alpha is flattened onto
  // white below.
  int n = 0;
  stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()),
                                      static_cast<int>(file.size()), &w, &h, &n, 0);
  if (px == nullptr) {
    *error = std::string("the image cannot be decoded: ") + stbi_failure_reason();
    return false;
  }
  std::unique_ptr<stbi_uc, void (*)(void*)> owned(px, &stbi_image_free);
  if (static_cast<std::uint32_t>(w) != sink.width() || static_cast<std::uint32_t>(h) != sink.height() ||
      n < 1 || n > 4 || (n <= 2) != gray) {
    *error = "the image's header and its pixels disagree";
    return false;
  }
  const auto un = static_cast<unsigned>(n);
  std::vector<std::uint8_t> flat(static_cast<std::size_t>(w) * (gray ? 1 : 3));
  for (int y = 0; y < h; ++y) {
    flatten_row(px + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * un, un,
                static_cast<std::uint32_t>(w), flat.data());
    sink.row(flat.data());
  }
  return true;
}

}  // namespace nx::imagefile::detail
