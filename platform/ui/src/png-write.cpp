// Writing a window's picture as PNG (stb_image_write, compiled here and kept static so another copy
// elsewhere cannot clash).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <cerrno>
#include <cstring>
#include <vector>

#include "nx/ui-frontend.h"
#include "nx/ui-headless.h"
#include "ui-private.h"

namespace nx::ui {

// The picture as rows of R, G, B bytes, top row first.
bool picture_rgb(HWND top, int* width, int* height, std::vector<unsigned char>* rgb) {
  // window_picture gives the top window's painted bitmap. GetObjectW must fill a whole BITMAP, or
  // the function fails before any pixels are read.
  HBITMAP picture = window_picture(top);
  BITMAP bm{};
  if (picture == nullptr || GetObjectW(picture, sizeof bm, &bm) != sizeof bm) return false;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = bm.bmWidth;
  // A negative height asks GetDIBits for a top-down image, so buffer row 0 is the top row, as the
  // output promises.
  bi.bmiHeader.biHeight = -bm.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  // DIB rows are padded to a multiple of 4 bytes. For example, width 5 needs 15 bytes, which
  // rounds up to 16.
  const std::size_t stride = (static_cast<std::size_t>(bm.bmWidth) * 3 + 3) & ~std::size_t{3};
  std::vector<unsigned char> bgr(stride * static_cast<std::size_t>(bm.bmHeight));
  HDC dc = CreateCompatibleDC(nullptr);
  // GetDIBits returns the number of rows it copied. Anything short of the full height counts as
  // failure.
  const int lines =
      GetDIBits(dc, picture, 0, static_cast<UINT>(bm.bmHeight), bgr.data(), &bi, DIB_RGB_COLORS);
  DeleteDC(dc);
  if (lines != bm.bmHeight) return false;
  // Output rows are packed with no padding: width * 3 bytes each, which is the stride render_png
  // hands to the PNG writer.
  rgb->resize(static_cast<std::size_t>(bm.bmWidth) * static_cast<std::size_t>(bm.bmHeight) * 3);
  for (int y = 0; y < bm.bmHeight; ++y) {
    const unsigned char* s = bgr.data() + stride * static_cast<std::size_t>(y);
    unsigned char* d = rgb->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.bmWidth) * 3;
    for (int x = 0; x < bm.bmWidth; ++x) {
      // DIB pixels are stored blue, green, red. The first and third bytes swap places to give R,
      // G, B.
      d[3 * x] = s[3 * x + 2];
      d[3 * x + 1] = s[3 * x + 1];
      d[3 * x + 2] = s[3 * x];
    }
  }
  *width = bm.bmWidth;
  *height = bm.bmHeight;
  return true;
}

// Fails with a message when the window is unknown or cannot be painted. Any window inside a
// top-level window yields the whole top-level picture. The message goes to error only when error
// is non-null.
bool headless::render_png(HWND window, const std::filesystem::path& file, std::string* error) {
  auto fail = [&](std::string m) {
    if (error != nullptr) *error = std::move(m);
    return false;
  };
  if (detail::find_quiet(window) == nullptr) return fail("there is no such window");
  const HWND top = detail::top_of(window);
  // Painted as shown, even while hidden: a test may take a picture before the window appears.
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  if (!picture_rgb(top, &w, &h, &rgb)) return fail("the window could not be painted");
  // stbi_write_png returns 0 on failure. The message then takes its reason from errno.
  if (stbi_write_png(file.c_str(), w, h, 3, rgb.data(), w * 3) == 0)
    return fail("cannot write " + file.string() + ": " + std::strerror(errno));
  return true;
}

}  // namespace nx::ui
