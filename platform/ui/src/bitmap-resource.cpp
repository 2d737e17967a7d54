// Bitmaps from a module's resources: a whole BMP file checked field by field and turned into a
// drawable bitmap.
#include <algorithm>
#include <cstring>
#include <vector>

#include "nx/lasterror.h"
#include "nx/le-bytes.h"
#include "ui-private.h"

namespace {

using nx::le32;

}  // namespace

HBITMAP LoadBitmap(HINSTANCE instance, LPCWSTR name) {
  const nx::ui::BitmapEntry* e = nx::ui::find_bitmap(instance, name);
  if (e == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const auto bmp = e->bmp;
  // File header (14 bytes), then a BITMAPINFOHEADER with its colour table, then the pixels.
  if (bmp.size() < 14 + sizeof(BITMAPINFOHEADER) || bmp[0] != 'B' || bmp[1] != 'M') {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const std::uint32_t bits_at = le32(bmp.data() + 10);
  const std::uint32_t header = le32(bmp.data() + 14);
  if (header < sizeof(BITMAPINFOHEADER) || bits_at > bmp.size() || 14 + header > bits_at) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // SetDIBits checks the header, the colour table and the pixel size against what it is given.
  std::vector<std::uint8_t> info(bmp.begin() + 14, bmp.begin() + bits_at);
  info.resize(std::max<std::size_t>(info.size(), sizeof(BITMAPINFOHEADER) + 256 * 4));
  const auto* bi = reinterpret_cast<const BITMAPINFO*>(info.data());
  BITMAPINFOHEADER h{};
  std::memcpy(&h, info.data(), sizeof h);
  const LONG width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * h.biBitCount + 31) / 32) * 4;
  if (h.biCompression != 0 || stride * static_cast<std::uint64_t>(height) > bmp.size() - bits_at) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP out = CreateBitmap(width, height, 1, 24, nullptr);  // a colour bitmap, as the screen has
  const int lines = out != nullptr ? SetDIBits(dc, out, 0, static_cast<UINT>(height), bmp.data() + bits_at,
                                               bi, DIB_RGB_COLORS)
                                   : 0;
  DeleteDC(dc);
  if (lines != height) {
    if (out != nullptr) DeleteObject(out);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return out;
}
