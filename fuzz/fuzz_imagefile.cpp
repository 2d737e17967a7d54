// Image files (PNG and JPEG row by row, TIFF, netpbm, BMP and GIF, the resolution headers),
// through the calls the engine host's pages and the BMP conversion make: the headers first, then the pixels
// at the size the page needs. Never crash; a decoded page always has the size it claims, and never more than
// was asked for.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "nx/image-file.h"

namespace {

void check(const nx::imagefile::LoadedImage& image, int max_width, int max_height) {
  const std::size_t stride =
      (static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.bpp) + 7) / 8;
  if (image.stride != stride || image.pixels.size() != stride * static_cast<std::size_t>(image.height))
    std::abort();
  if ((max_width > 0 && image.width > max_width) || (max_height > 0 && image.height > max_height))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  std::string error;
  const int pages = nx::imagefile::image_page_count(file, &error);
  for (int page = 0; page < pages && page < 3; ++page) {
    nx::imagefile::ImageInfo info;
    if (!nx::imagefile::probe_image(file, page, &info, &error)) continue;
    if (info.width <= 0 || info.height <= 0) std::abort();
    // A page's size: reduced (as a fitted page asks), and the image's own size when it is small
    // enough for a fuzzer's time.
    const int w = info.width / 3 + 1, h = info.height / 5 + 1;
    nx::imagefile::LoadedImage image;
    if (std::uint64_t{static_cast<std::uint64_t>(info.width)} * static_cast<std::uint64_t>(info.height) <=
            (1u << 22) &&
        nx::imagefile::decode_image(file, page, w, h, &image, &error)) {
      check(image, w, h);
    }
    if (std::uint64_t{static_cast<std::uint64_t>(info.width)} * static_cast<std::uint64_t>(info.height) <=
            (1u << 20) &&
        nx::imagefile::decode_image(file, page, &image, &error)) {
      check(image, 0, 0);
      if (image.width != info.width || image.height != info.height) std::abort();
    }
  }
  return 0;
}
