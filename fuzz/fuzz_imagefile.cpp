// Image files of the engine host (stb_image formats, TIFF through libtiff, the resolution headers
// of PNG and JPEG): never crash, and a decoded page always has the size it claims.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "nx/gdihost-image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  std::string error;
  const int pages = nx::gdihost::image_page_count(file, &error);
  for (int page = 0; page < pages && page < 3; ++page) {
    nx::gdihost::LoadedImage image;
    if (!nx::gdihost::decode_image(file, page, &image, &error)) continue;
    const std::size_t stride =
        (static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.bpp) + 7) / 8;
    if (image.stride != stride || image.pixels.size() != stride * static_cast<std::size_t>(image.height))
      std::abort();
  }
  return 0;
}
