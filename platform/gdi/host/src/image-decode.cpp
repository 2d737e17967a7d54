// Image file dispatch: TIFF through libtiff, PBM and plain PGM/PPM through our own reader, the
// other formats through stb_image, and the stated resolution read from the file's own header.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image-private.h"

namespace nx::gdihost {
namespace image_detail {
// Used by decode_image for every file that is neither TIFF nor one of the netpbm forms read
// separately.
bool decode_stb(std::span<const std::uint8_t> file, LoadedImage* out, std::string* error);

bool prepare(LoadedImage* out, std::uint64_t width, std::uint64_t height, int bpp, std::string* error) {
  // A side of zero is rejected before the size limits are checked.
  if (width == 0 || height == 0) {
    *error = "the image has no pixels";
    return false;
  }
  // Both sides and the pixel count are checked before the int casts and the allocation below.
  if (width > kImageMaxSide || height > kImageMaxSide || width * height > kImageMaxPixels) {
    *error = "the image is " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels, more than this host accepts (" + std::to_string(kImageMaxSide) + " per side, " +
             std::to_string(kImageMaxPixels) + " in all): scale it down first";
    return false;
  }
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->bpp = bpp;
  // Bytes per row are rounded up to a whole byte, with no further alignment. Width 10 at 1 bpp
  // gives 2 bytes, and width 3 at 24 bpp gives (72 + 7) / 8 = 9.
  out->stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp) + 7) / 8;
  // Every byte starts at 0xFF, which at 1 bpp is white in the engine's bitmaps. Decoders that only
  // clear black bits, such as the plain PBM reader, rely on this.
  out->pixels.assign(out->stride * static_cast<std::size_t>(height), 0xFF);
  return true;
}
}  // namespace image_detail

using namespace image_detail;

int image_page_count(std::span<const std::uint8_t> file, std::string* error) {
  // Only a TIFF can report more than one page or an error. Every other file counts as a single
  // page.
  if (is_tiff(file)) return tiff_page_count(file, error);
  return 1;
}

bool decode_image(std::span<const std::uint8_t> file, int page, LoadedImage* out, std::string* error) {
  *out = LoadedImage{};
  if (is_tiff(file)) return decode_tiff(file, page, out, error);
  if (page != 0) {
    *error = "only TIFF files have more than one page";
    return false;
  }
  // P1 to P4 go to the netpbm reader. P5 and P6 fall through to stb_image.
  if (is_netpbm_not_stb(file)) return decode_netpbm(file, out, error);
  if (!decode_stb(file, out, error)) return false;
  // The PNG density is tried first and the JPEG density only if that fails. When neither is found,
  // the dpi fields keep the values of a fresh LoadedImage, and success does not depend on them.
  if (!png_density(file, &out->dpi_x, &out->dpi_y)) jpeg_density(file, &out->dpi_x, &out->dpi_y);
  return true;
}

bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>* out, std::string* error) {
  // The deleter closes the file on every return.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  out->clear();
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    // The limit is checked before appending, so the buffer never grows past kImageMaxFileBytes,
    // and a file of exactly that size is accepted. On failure, out keeps what was read so far.
    if (out->size() + n > kImageMaxFileBytes) {
      *error = path + " is larger than " + std::to_string(kImageMaxFileBytes >> 20) + " MB";
      return false;
    }
    out->insert(out->end(), buf, buf + n);
  }
  // fread returns 0 both at end of file and on error, so ferror tells the two apart.
  if (std::ferror(f.get())) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace nx::gdihost
