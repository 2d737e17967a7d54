// Any image file to a BMP file that the readers accept, through the project's image reader
// (PNG, JPEG, TIFF, BMP, GIF and the netpbm formats). (The image conversion library of the original
// system is not available here; this is the substitute behind the same contract.)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmp-io.h"
#include "nx/bmp-file.h"
#include "nx/dbglog.h"
#include "nx/image-file.h"

namespace {

constexpr const char* kFn = "iBitmap_ConvertToBmp";

// Writes a decoded image (top row first, 1, 8 or 24 bits a pixel) as an 8-bit gray BMP (1 and 8
// bits) or a 24-bit one.
int write_bmp(const char* target, const nx::imagefile::LoadedImage& img, int dpi) {
  const bool gray = img.bpp != 24;
  const int bits = gray ? 8 : 24;
  nx::FilePtr out;
  if (nx::bmp_create(target, bits, dpi, img.width, img.height, out, kFn) != nx::imgrc::ok) return -1;
  const size_t stride = nx::bmp_stride(bits, img.width);
  std::vector<BYTE> line(stride, 0);
  for (int y = img.height - 1; y >= 0; --y) {  // bottom line first
    const BYTE* s = img.pixels.data() + static_cast<size_t>(y) * img.stride;
    if (img.bpp == 1) {
      for (int x = 0; x < img.width; ++x)
        line[static_cast<size_t>(x)] = (s[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    } else {
      std::memcpy(line.data(), s, static_cast<size_t>(img.width) * (gray ? 1 : 3));
    }
    if (!nx::write_exact(out.get(), line.data(), stride)) {
      Dbg_LogError(kFn, "L_SaveBitmap Err: fwrite fail! (%s)", target);
      return -1;
    }
  }
  if (std::fclose(out.release()) != 0) {
    Dbg_LogError(kFn, "L_SaveBitmap Err: fwrite fail! (closing %s)", target);
    return -1;
  }
  return 1;
}

}  // namespace

int iBitmap_ConvertToBmp(nx::ImagingContext* /*context*/, const char* source, const char* target) {
  DbgScope scope(kFn);
  Dbg_Log(kFn, "using the image reader");
  if (nx::bad_name(source) || nx::bad_name(target)) {
    Dbg_LogError(kFn, "file name error!");
    return nx::imgrc::args;
  }
  std::vector<std::uint8_t> data;
  std::string why;
  nx::imagefile::LoadedImage img;
  // The first page of a multi-page file, at its own size, transparency laid on white paper.
  if (!nx::imagefile::read_file_bytes(source, &data, &why) ||
      !nx::imagefile::decode_image(data, 0, &img, &why)) {
    Dbg_LogError(kFn, "L_LoadBitmap file name: %s", source);
    Dbg_LogError(kFn, "L_LoadBitmap Err: %s", why.c_str());
    return -1;
  }
  int dpi = static_cast<int>(std::lround(img.dpi_x));
  if (data.size() >= nx::kBmpHeadersSize && data[0] == 'B' && data[1] == 'M') {
    // A BMP source keeps the resolution of its header.
    const BYTE* p = data.data() + 38;  // biXPelsPerMeter
    const LONG ppm =
        static_cast<LONG>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    dpi = nx::bmp_ppm_to_dpi(ppm);
  }
  return write_bmp(target, img, std::max(0, dpi));
}
