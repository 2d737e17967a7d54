// A module's strings and bitmaps found by number: strings cut to the buffer as LoadString does,
// bitmaps made from BMP files whose every size and offset is checked.
#include <cstdint>
#include <vector>

#include "ui_test_util.h"

namespace {

// The string table registered by the first test: 2000 and 2502 are loaded below, and 2519 holds an
// empty text.
constexpr nx::ui::StringEntry kStrings[] = {{2000, u"Letter"}, {2502, u"Version: "}, {2519, u""}};

// Writes x little-endian, low byte first, as BMP header fields are stored: 24 becomes the bytes
// 24, 0.
void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t x) {
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
// Writes the four bytes of x low byte first: 54 becomes 54, 0, 0, 0.
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x >> (8 * i));
}

// A 3 x 2, 24-bpp BMP file: bottom row blue, top row red (rows padded to 12 bytes).
std::vector<std::uint8_t> small_bmp() {
  // The 14-byte file header, the 40-byte info header and two rows; each row is 3 pixels of 3
  // bytes, 9 bytes padded up to a multiple of four, so 12, and the file is 78 bytes.
  std::vector<std::uint8_t> f(14 + 40 + 2 * 12, 0);
  f[0] = 'B';
  f[1] = 'M';
  // The header fields at their offsets: 2 is the file size, 10 the pixel-data offset (54, just
  // past both headers), 14 the info header size, 18 the width, 22 the height, 26 the planes and 28
  // the bits per pixel; a positive height means the rows are stored bottom-up.
  put32(f, 2, static_cast<std::uint32_t>(f.size()));
  put32(f, 10, 54);
  put32(f, 14, 40);
  put32(f, 18, 3);
  put32(f, 22, 2);
  put16(f, 26, 1);
  put16(f, 28, 24);
  for (int x = 0; x < 3; ++x) {
    // Pixels are stored blue, green, red, so byte 54 + 3x is the blue of the first stored row.
    f[54 + 3 * x] = 255;      // bottom row: B
    // 66 is 54 + 12, the start of the second stored row; + 2 is its red byte.
    f[66 + 3 * x + 2] = 255;  // top row: R
  }
  return f;
}

TEST(UiResources, StringsAreCutToTheBufferAndMissingOnesAreEmpty) {
  const HINSTANCE m = uitest::module();
  nx::ui::register_resources(m, {{}, kStrings, {}});
  WCHAR buf[16];
  // The result counts the characters without the terminator: "Letter" gives 6.
  EXPECT_EQ(LoadString(m, 2000, buf, 16), 6);
  EXPECT_EQ(std::u16string(buf), u"Letter");
  // A buffer of 4 holds 3 characters and the terminator, so the 9 characters of "Version: " give
  // 3.
  EXPECT_EQ(LoadString(m, 2502, buf, 4), 3);
  EXPECT_EQ(std::u16string(buf), u"Ver") << "cut, and always ended";
  // An unknown id gives 0 and still leaves an empty string in the buffer.
  EXPECT_EQ(LoadString(m, 1, buf, 16), 0);
  EXPECT_EQ(buf[0], 0);
  const WCHAR* direct = nullptr;
  // With a size of 0 the buffer argument receives a pointer to the stored text itself, and the
  // result is its full length, 9. The text is read as a 9-character view because it need not be
  // terminated there.
  EXPECT_EQ(LoadString(m, 2502, reinterpret_cast<LPWSTR>(&direct), 0), 9);
  EXPECT_EQ(std::u16string_view(direct, 9), u"Version: ");
  nx::ui::unregister_resources(m);
  // After unregister_resources the module has no strings left, so a string found before now gives
  // 0.
  EXPECT_EQ(LoadString(m, 2000, buf, 16), 0);
}

TEST(UiResources, BitmapsComeFromCheckedBmpFiles) {
  const std::vector<std::uint8_t> good = small_bmp();
  // Cutting 5 bytes makes the second row end past the file's end.
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 5);
  std::vector<std::uint8_t> bad_offset = good;
  // A pixel-data offset of 4000 lies far beyond the 78-byte file.
  put32(bad_offset, 10, 4000);
  std::vector<std::uint8_t> huge = good;
  // A width of 100000 asks for rows far longer than the file holds.
  put32(huge, 18, 100000);
  std::vector<std::uint8_t> not_bmp = good;
  not_bmp[0] = 'X';
  std::vector<std::uint8_t> short_header = good;
  // An info header size of 12 is refused by the loader as invalid data.
  put32(short_header, 14, 12);
  const nx::ui::BitmapEntry bitmaps[] = {{1, good}, {2, truncated}, {3, bad_offset},
                                         {4, huge}, {5, not_bmp},   {6, short_header}};
  const HINSTANCE m = uitest::module();
  nx::ui::register_resources(m, {{}, {}, bitmaps});

  // Only bitmap 1 is well formed; ids 2 to 6 each break one check.
  HBITMAP bm = LoadBitmap(m, MAKEINTRESOURCE(1));
  ASSERT_NE(bm, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0)) << "the top row is the last in the file";
  // Pixel (2, 1) is the bottom-right pixel, taken from the first stored row, so it is blue.
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 0, 255));
  // The old object is put back before the DC and the bitmap are deleted, so the bitmap is no
  // longer selected when it is freed.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bm);

  for (WORD id = 2; id <= 6; ++id) {
    // The last error is cleared first, so the check below sees only what this LoadBitmap set.
    SetLastError(0);
    EXPECT_EQ(LoadBitmap(m, MAKEINTRESOURCE(id)), nullptr) << "bitmap " << id;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << "bitmap " << id;
  }
  // Id 9 was never registered, which gives a different error from the broken files: the resource
  // name is not found.
  EXPECT_EQ(LoadBitmap(m, MAKEINTRESOURCE(9)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  nx::ui::unregister_resources(m);
}

}  // namespace
