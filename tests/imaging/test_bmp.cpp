// BMP files: header bytes, strides, the readers' checks, and the file conversions.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <filesystem>

#include "imaging_test_util.h"
#include "nx/bmp-file.h"
#include "nx/halftone.h"
#include "nx_test_root.h"
#include "stb_write_impl.h"

namespace {

using imgtest::Bytes;
using imgtest::Info;

// All files live under the test root. gray_bmp copies the packed 8-bit lines into a buffer padded
// to the BMP stride, one source line per file line in the given order, and writes it with
// iBitmap_CreateBMP at 600 dpi unless told otherwise.
class BmpFiles : public nxtest::RootTest {
 protected:
  std::string path(const std::string& name) const { return (root() / name).string(); }
  // An 8-bit gray BMP of the image (lines in file order).
  std::string gray_bmp(const std::string& name, const Bytes& img, int w, int h, int dpi = 600) const {
    const std::string p = path(name);
    const Bytes px = imgtest::to_strided(img, w, h, nx::bmp_stride(8, w));
    EXPECT_EQ(iBitmap_CreateBMP(nullptr, p.c_str(), 8, dpi, w, h, px.data()), 1);
    return p;
  }
};

// bmp_stride pads the packed line to a multiple of 4 bytes: 1 bit at width 100 is 100 bits, 13
// bytes, padded to 16; 24 bits at width 5 is 15 bytes, padded to 16. A depth of 2, a zero width or
// a negative width gives 0 for both. 600 dpi is 600 / 0.0254 = 23622 pixels per metre, and 96 dpi
// survives the round trip.
TEST(BmpLayout, StridesAndLineBytes) {
  struct Case {
    int bits;
    int width;
    size_t stride, packed;
  };
  for (Case c :
       {Case{1, 100, 16, 13}, Case{1, 1, 4, 1}, Case{4, 3, 4, 2}, Case{8, 5, 8, 5}, Case{16, 3, 8, 6},
        Case{24, 5, 16, 15}, Case{32, 3, 12, 12}, Case{2, 5, 0, 0}, Case{8, 0, 0, 0}, Case{24, -1, 0, 0}}) {
    EXPECT_EQ(nx::bmp_stride(c.bits, c.width), c.stride) << c.bits << " bits, width " << c.width;
    EXPECT_EQ(nx::bmp_packed_line_bytes(c.bits, c.width), c.packed) << c.bits << " bits, width " << c.width;
  }
  EXPECT_EQ(nx::bmp_dpi_to_ppm(600), 23622);
  EXPECT_EQ(nx::bmp_dpi_to_ppm(300), 11811);
  EXPECT_EQ(nx::bmp_ppm_to_dpi(23622), 600);
  EXPECT_EQ(nx::bmp_ppm_to_dpi(nx::bmp_dpi_to_ppm(96)), 96);
}

TEST_F(BmpFiles, CreateWritesTheHeadersPaletteAndBlackPixels) {
  struct Case {
    int bits, dpi, width, height;
  };
  for (Case c : {Case{1, 600, 100, 10}, Case{4, 300, 3, 2}, Case{8, 300, 5, 3}, Case{16, 600, 3, 1},
                 Case{24, 1200, 5, 2}}) {
    const std::string p = path("c.bmp");
    ASSERT_EQ(iBitmap_CreateBMP(nullptr, p.c_str(), c.bits, c.dpi, c.width, c.height), 1);
    // Images of 8 bits or fewer carry a gray palette of 2^bits entries of 4 bytes after the 54
    // header bytes; 16 and 24 bits carry none. For 1 bit that puts the pixels at 54 + 8 = 62.
    const int colours = c.bits <= 8 ? 1 << c.bits : 0;
    const uint32_t stride = static_cast<uint32_t>(nx::bmp_stride(c.bits, c.width));
    const uint32_t offset = 54 + 4 * colours;
    Info info;
    info.width = c.width;
    info.height = c.height;
    info.bits = static_cast<uint16_t>(c.bits);
    info.imageSize = stride * c.height;
    info.xppm = info.yppm = nx::bmp_dpi_to_ppm(c.dpi);
    info.clrUsed = info.clrImportant = static_cast<uint32_t>(colours);
    const Bytes want =
        imgtest::cat({imgtest::file_header(offset + stride * c.height, offset), imgtest::info_header(info),
                      imgtest::gray_palette(colours, c.bits), Bytes(stride * c.height, 0)});
    EXPECT_TRUE(imgtest::same_bytes(want, imgtest::read_file(p))) << c.bits << " bits";
  }
  // The documented case: 1 bit, 100 x 10 -> 62 bytes of headers and palette, 10 lines of 16 bytes.
  ASSERT_EQ(iBitmap_CreateBMP(nullptr, path("m.bmp").c_str(), 1, 600, 100, 10), 1);
  EXPECT_EQ(std::filesystem::file_size(path("m.bmp")), 222u);
  // Given pixel lines are written as they are.
  const Bytes px{1, 2, 3, 0, 4, 5, 6, 0};
  ASSERT_EQ(iBitmap_CreateBMP(nullptr, path("p.bmp").c_str(), 8, 600, 3, 2, px.data()), 1);
  const Bytes file = imgtest::read_file(path("p.bmp"));
  EXPECT_EQ(Bytes(file.end() - 8, file.end()), px);
}

TEST_F(BmpFiles, CreateErrors) {
  // 32 bits is refused with -3 and no file is left behind. The 40000x40000 24-bit case needs
  // 120000 x 40000 = 4.8e9 pixel bytes. An empty path gives -7, a path into a missing directory
  // -4.
  EXPECT_EQ(iBitmap_CreateBMP(nullptr, path("a.bmp").c_str(), 32, 600, 10, 10), -3);
  EXPECT_FALSE(std::filesystem::exists(path("a.bmp")));
  EXPECT_EQ(iBitmap_CreateBMP(nullptr, path("a.bmp").c_str(), 2, 600, 10, 10), -3);
  EXPECT_EQ(iBitmap_CreateBMP(nullptr, path("a.bmp").c_str(), 8, 600, 0, 10), -3);
  EXPECT_EQ(iBitmap_CreateBMP(nullptr, path("a.bmp").c_str(), 8, 600, 10, -1), -3);
  EXPECT_EQ(iBitmap_CreateBMP(nullptr, path("a.bmp").c_str(), 24, 600, 40000, 40000), -3);  // over 4 GB
  EXPECT_EQ(iBitmap_CreateBMP(nullptr, "", 8, 600, 10, 10), -7);
  EXPECT_EQ(iBitmap_CreateBMP(nullptr, path("no/dir/a.bmp").c_str(), 8, 600, 10, 10), -4);
}

// A small valid 8-bit BMP assembled from the field helpers, for the reader checks.
struct Parts {
  Info info;
  Bytes palette = imgtest::gray_palette(256, 8);
  Bytes pixels = Bytes{10, 20, 30, 0, 40, 50, 60, 0};
  uint32_t offset = 0;  // 0: right after the palette
  Bytes build() const {
    Info i = info;
    // With offset 0 the pixels start right after the palette: 14 + 40 + 1024 = 1078 for the
    // default 256-entry palette. A larger offset leaves a zero-filled gap, since resize pads up to
    // it.
    const uint32_t off = offset ? offset : static_cast<uint32_t>(14 + i.size + palette.size());
    Bytes b = imgtest::cat({imgtest::file_header(static_cast<uint32_t>(off + pixels.size()), off),
                            imgtest::info_header(i), palette});
    b.resize(off, 0);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
  }
  // The default Info is 1x1; 3x2 matches the two padded lines of three pixels.
  Parts() {
    info.width = 3;
    info.height = 2;
  }
};

TEST_F(BmpFiles, ReaderRejectsWhatItCannotReadWithItsCode) {
  struct Case {
    const char* what;
    Bytes file;
    int rc;
  };
  // Each case is a fresh Parts with one change, so it differs from the valid file in that field
  // only.
  auto with = [](auto change) {
    Parts p;
    change(p);
    return p.build();
  };
  const Bytes good = Parts().build();
  Bytes notBmp = good;
  notBmp[0] = 'X';
  // 1 means readable, -3 a layout the readers do not take, -5 a file too short for what its
  // headers ask. Headers end at byte 54 and the palette at 1078, so 30 bytes cut the headers and
  // 600 cut the palette. The huge sizes make the pixel area far larger than the file; the 32-bit
  // case drops the palette so only the line size is out of reach.
  const Case cases[] = {
      {"valid", good, 1},
      {"signature", notBmp, -3},
      {"zero width", with([](Parts& p) { p.info.width = 0; }), -3},
      {"top-down", with([](Parts& p) { p.info.height = -2; }), -3},
      {"2 bits", with([](Parts& p) { p.info.bits = 2; }), -3},
      {"RLE", with([](Parts& p) { p.info.compression = 1; }), -3},
      {"core header", with([](Parts& p) { p.info.size = 12; }), -3},
      {"palette too large", with([](Parts& p) { p.info.clrUsed = 300; }), -3},
      {"headers cut", Bytes(good.begin(), good.begin() + 30), -5},
      {"palette cut", Bytes(good.begin(), good.begin() + 600), -5},
      {"pixels cut", Bytes(good.begin(), good.end() - 1), -5},
      {"huge width", with([](Parts& p) { p.info.width = 0x7FFFFFFF; }), -5},
      {"huge height", with([](Parts& p) { p.info.height = 0x7FFFFFFF; }), -5},
      {"huge 32-bit line", with([](Parts& p) {
         p.info.bits = 32;
         p.info.width = 0x7FFFFFFF;
         p.palette.clear();
       }),
       -5},
  };
  for (const Case& c : cases) {
    imgtest::write_file(path("in.bmp"), c.file);
    EXPECT_EQ(iBitmap_ConvertToGray(nullptr, path("in.bmp").c_str(), path("out.bmp").c_str()), c.rc)
        << c.what;
    EXPECT_EQ(iBitmap_BMPGrayToLineart(nullptr, path("in.bmp").c_str(), path("out.bmp").c_str()), c.rc)
        << c.what;
    EXPECT_EQ(iBitmap_BMPTiledImage(nullptr, path("in.bmp").c_str(), path("out.bmp").c_str(), 9, 9), c.rc)
        << c.what;
  }
  // A missing file and a directory both give -4; an empty input path or a null output path gives
  // -7.
  EXPECT_EQ(iBitmap_ConvertToGray(nullptr, path("missing.bmp").c_str(), path("out.bmp").c_str()), -4);
  EXPECT_EQ(iBitmap_ConvertToGray(nullptr, root().string().c_str(), path("out.bmp").c_str()), -4);
  EXPECT_EQ(iBitmap_ConvertToGray(nullptr, "", path("out.bmp").c_str()), -7);
  EXPECT_EQ(iBitmap_ConvertToGray(nullptr, path("in.bmp").c_str(), nullptr), -7);
}

TEST_F(BmpFiles, PixelsFollowTheDataOffsetOfLargerHeaders) {
  // A 124-byte header and a gap before the pixels, as other programs write them.
  Parts p;
  p.info.size = 124;
  // 14 + 124 + 1024 + 6 = 1168, so the pixels sit where a 40-byte header would not put them.
  p.offset = 14 + 124 + 1024 + 6;
  imgtest::write_file(path("v5.bmp"), p.build());
  ASSERT_EQ(iBitmap_ConvertToGray(nullptr, path("v5.bmp").c_str(), path("g.bmp").c_str()), 1);
  const auto g = imgtest::read_bmp(path("g.bmp"));
  ASSERT_TRUE(g.ok);
  // The gray palette maps each index to itself, so the output is the input pixels with the padding
  // bytes dropped.
  EXPECT_EQ(g.packed, (Bytes{10, 20, 30, 40, 50, 60}));
}

TEST_F(BmpFiles, ConvertToGrayUsesThePalette) {
  // 24 bits.
  Parts rgb;
  rgb.info.bits = 24;
  rgb.info.width = 2;
  rgb.info.height = 1;
  rgb.palette.clear();
  rgb.pixels = {10, 20, 30, 0, 0, 255, 0, 0};
  imgtest::write_file(path("rgb.bmp"), rgb.build());
  ASSERT_EQ(iBitmap_ConvertToGray(nullptr, path("rgb.bmp").c_str(), path("g.bmp").c_str()), 1);
  auto g = imgtest::read_bmp(path("g.bmp"));
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(g.layout.bits, 8);
  // The BMP stores blue, green, red, so the first pixel is red 30, green 20, blue 10: (30x30 +
  // 20x53 + 10x17 + 1) / 100 = 2131 / 100 = 21. The second, pure red 255, gives 7651 / 100 = 76.
  EXPECT_EQ(g.packed, (Bytes{(30 * 30 + 20 * 53 + 10 * 17 + 1) / 100, (255 * 30 + 1) / 100}));
  // A 1-bit file whose palette says index 0 is white.
  Parts mono;
  mono.info.bits = 1;
  mono.info.width = 4;
  mono.info.height = 1;
  mono.palette = {255, 255, 255, 0, 0, 0, 0, 0};
  // The bits 1010 pick entries 1, 0, 1, 0; entry 0 is white and entry 1 black, so the gray values
  // come out 0, 255, 0, 255 from the palette, not from the bit values.
  mono.pixels = {0b10100000, 0, 0, 0};
  imgtest::write_file(path("mono.bmp"), mono.build());
  ASSERT_EQ(iBitmap_ConvertToGray(nullptr, path("mono.bmp").c_str(), path("g.bmp").c_str()), 1);
  g = imgtest::read_bmp(path("g.bmp"));
  EXPECT_EQ(g.packed, (Bytes{0, 255, 0, 255}));
}

TEST_F(BmpFiles, DensityCurve) {
  const Bytes img{0, 64, 128, 192, 255, 10};
  const std::string src = gray_bmp("src.bmp", img, 3, 2);
  auto curved = [&](int wDensity, BOOL apply) {
    EXPECT_EQ(iBitmap_BMPApplyDensity(nullptr, src.c_str(), path("d.bmp").c_str(), 4, 0, wDensity, apply), 1);
    return imgtest::read_bmp(path("d.bmp")).packed;
  };
  // Density 2 leaves the image unchanged, as does any density with the apply flag FALSE. Density 0
  // raises each value, scaled to 0..1, to the power 0.25, density 4 to the power 4, and 9 gives
  // the same result as 4.
  EXPECT_EQ(curved(2, TRUE), img);
  EXPECT_EQ(curved(0, FALSE), img);
  const Bytes light = curved(0, TRUE), dark = curved(4, TRUE), darkest = curved(9, TRUE);
  for (size_t i = 0; i < img.size(); ++i) {
    const float x = img[i] / 255.0f;
    EXPECT_EQ(light[i], static_cast<BYTE>(std::pow(x, 0.25f) * 255.0f + 0.5f));
    EXPECT_EQ(dark[i], static_cast<BYTE>(std::pow(x, 4.0f) * 255.0f + 0.5f));
  }
  EXPECT_EQ(darkest, dark);
  EXPECT_GT(light[1], 64);
  EXPECT_LT(dark[1], 64);
  // 24 bits: blue, green and red pass the curve, the line padding does not.
  Parts rgb;
  rgb.info.bits = 24;
  rgb.info.width = 1;
  rgb.info.height = 1;
  rgb.palette.clear();
  rgb.pixels = {64, 128, 192, 7};
  imgtest::write_file(path("rgb.bmp"), rgb.build());
  ASSERT_EQ(iBitmap_BMPApplyDensity(nullptr, path("rgb.bmp").c_str(), path("d.bmp").c_str(), 4, 0, 4, TRUE),
            1);
  const Bytes out = imgtest::read_file(path("d.bmp"));
  // Power 4 on 64, 128 and 192 gives 0.251^4 x 255 = 1, 0.502^4 x 255 = 16 and 0.753^4 x 255 = 82
  // after rounding; the padding byte 7 is copied unchanged.
  EXPECT_EQ(Bytes(out.end() - 4, out.end()), (Bytes{1, 16, 82, 7}));
  EXPECT_EQ(iBitmap_BMPApplyDensity(nullptr, "", path("d.bmp").c_str(), 4, 0, 2, TRUE), -7);
}

TEST_F(BmpFiles, TilingStartsAtTheTop) {
  // 10 x 10, line value = file line index x 10 + column.
  Bytes img(100);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) img[y * 10 + x] = static_cast<BYTE>(y * 10 + x);
  const std::string src = gray_bmp("src.bmp", img, 10, 10);
  ASSERT_EQ(iBitmap_BMPTiledImage(nullptr, src.c_str(), path("t.bmp").c_str(), 25, 25), 1);
  const auto t = imgtest::read_bmp(path("t.bmp"));
  ASSERT_TRUE(t.ok);
  ASSERT_EQ(t.layout.width, 25);
  ASSERT_EQ(t.layout.height, 25);
  for (int i = 0; i < 25; ++i) {
    const int row = i < 5 ? 5 + i : (i - 5) % 10;  // the last 5 source lines first (file order)
    for (int x = 0; x < 25; ++x) {
      ASSERT_EQ(t.packed[i * 25 + x], img[row * 10 + x % 10]) << "line " << i << " column " << x;
    }
  }
  // A zero output width gives -7; a 1-bit source is refused with -3.
  EXPECT_EQ(iBitmap_BMPTiledImage(nullptr, src.c_str(), path("t.bmp").c_str(), 0, 5), -7);
  ASSERT_EQ(iBitmap_CreateBMP(nullptr, path("m.bmp").c_str(), 1, 600, 8, 8), 1);
  EXPECT_EQ(iBitmap_BMPTiledImage(nullptr, path("m.bmp").c_str(), path("t.bmp").c_str(), 20, 20), -3);
}

TEST_F(BmpFiles, HalftoneAndLineartFiles) {
  const int w = 37, h = 40;
  const Bytes img = imgtest::gray_image(w, h, 9);
  const std::string src = gray_bmp("g.bmp", img, w, h);
  // A threshold table 16 wide and 20 high. A pixel is set when its gray reaches the threshold at
  // column x % 16 of its table row, but gray 0 is never set and 255 always is, so the zero planted
  // at table[3] cannot set black pixels.
  Bytes table(16 * 20);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<BYTE>((i * 97) % 256);
  table[3] = 0;
  ASSERT_EQ(iBitmap_BMPGrayToHalftone(nullptr, src.c_str(), path("h.bmp").c_str(), table.data(), 16, 20), 1);
  ASSERT_EQ(iBitmap_BMPGrayToLineart(nullptr, src.c_str(), path("l.bmp").c_str()), 1);
  const auto ht = imgtest::read_bmp(path("h.bmp")), la = imgtest::read_bmp(path("l.bmp"));
  ASSERT_TRUE(ht.ok && la.ok);
  EXPECT_EQ(ht.layout.bits, 1);
  EXPECT_EQ(ht.layout.dpi, 600);
  const size_t lb = (w + 7) / 8;
  for (int j = 0; j < h; ++j) {
    const int row = j == 0 ? 0 : (j - 1) % 20;  // lines 0 and 1 share table row 0
    for (int x = 0; x < w; ++x) {
      const BYTE g = img[j * w + x];
      const bool wantHt = (g >= table[row * 16 + x % 16] && g != 0) || g == 255;
      // Both outputs are 1 bit with the leftmost pixel in the top bit of each byte; lineart sets a
      // pixel at gray 128 and above.
      ASSERT_EQ((ht.packed[j * lb + x / 8] >> (7 - x % 8)) & 1, wantHt ? 1 : 0) << x << "," << j;
      ASSERT_EQ((la.packed[j * lb + x / 8] >> (7 - x % 8)) & 1, g >= 128 ? 1 : 0) << x << "," << j;
    }
  }
  // A null table, a table width of 15 or a table height of 129 gives -7.
  EXPECT_EQ(iBitmap_BMPGrayToHalftone(nullptr, src.c_str(), path("h.bmp").c_str(), nullptr, 16, 16), -7);
  EXPECT_EQ(iBitmap_BMPGrayToHalftone(nullptr, src.c_str(), path("h.bmp").c_str(), table.data(), 15, 16), -7);
  EXPECT_EQ(iBitmap_BMPGrayToHalftone(nullptr, src.c_str(), path("h.bmp").c_str(), table.data(), 16, 129),
            -7);
  EXPECT_EQ(iBitmap_BMPGrayToLineart(nullptr, src.c_str(), ""), -7);
}

TEST_F(BmpFiles, ImageFilesConvertToBmp) {
  const int w = 5, h = 3;
  Bytes gray(w * h), rgb(w * h * 3), rgba(w * h * 4);
  for (int i = 0; i < w * h; ++i) {
    gray[i] = static_cast<BYTE>(i * 17);
    rgb[i * 3] = static_cast<BYTE>(i * 10);
    rgb[i * 3 + 1] = static_cast<BYTE>(255 - i);
    rgb[i * 3 + 2] = static_cast<BYTE>(i);
    rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 0;
    rgba[i * 4 + 3] = static_cast<BYTE>(i * 17);  // black, from transparent to opaque
  }
  ASSERT_TRUE(stbi_write_png(path("g.png").c_str(), w, h, 1, gray.data(), w));
  ASSERT_TRUE(stbi_write_png(path("c.png").c_str(), w, h, 3, rgb.data(), w * 3));
  ASSERT_TRUE(stbi_write_png(path("a.png").c_str(), w, h, 4, rgba.data(), w * 4));
  ASSERT_TRUE(stbi_write_jpg(path("c.jpg").c_str(), w, h, 3, rgb.data(), 95));

  // Gray PNG -> 8-bit BMP, lines bottom first; then through the gray converter unchanged.
  ASSERT_EQ(iBitmap_ConvertToBmp(nullptr, path("g.png").c_str(), path("g.bmp").c_str()), 1);
  auto b = imgtest::read_bmp(path("g.bmp"));
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.layout.bits, 8);
  // PNG lines run top to bottom, so the expected BMP lines are the gray lines in reverse.
  Bytes flipped;
  for (int y = h - 1; y >= 0; --y)
    flipped.insert(flipped.end(), gray.begin() + y * w, gray.begin() + (y + 1) * w);
  EXPECT_TRUE(imgtest::same_bytes(flipped, b.packed));
  ASSERT_EQ(iBitmap_ConvertToGray(nullptr, path("g.bmp").c_str(), path("gg.bmp").c_str()), 1);
  EXPECT_TRUE(imgtest::same_bytes(flipped, imgtest::read_bmp(path("gg.bmp")).packed));

  // Colour PNG -> 24-bit BMP (blue, green, red).
  ASSERT_EQ(iBitmap_ConvertToBmp(nullptr, path("c.png").c_str(), path("c.bmp").c_str()), 1);
  b = imgtest::read_bmp(path("c.bmp"));
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.layout.bits, 24);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const BYTE* want = &rgb[((h - 1 - y) * w + x) * 3];
      const BYTE* got = &b.packed[(y * w + x) * 3];
      ASSERT_EQ((Bytes{got[2], got[1], got[0]}), (Bytes{want[0], want[1], want[2]})) << x << "," << y;
    }
  }
  // Transparency is laid on white.
  ASSERT_EQ(iBitmap_ConvertToBmp(nullptr, path("a.png").c_str(), path("a.bmp").c_str()), 1);
  b = imgtest::read_bmp(path("a.bmp"));
  ASSERT_TRUE(b.ok);
  // (h - 1) x w x 3 starts the last file line, which holds the image's first line; its first pixel
  // has alpha 0 and stays white.
  EXPECT_EQ(b.packed[(h - 1) * w * 3], 255);  // first pixel: fully transparent
  // Black at alpha 238 laid on white leaves 255 - 238 = 17.
  EXPECT_EQ(b.packed[w * 3 - 1], 255 - 14 * 17 + 0) << "last pixel of the top line: alpha 238";
  // JPEG decodes (lossy: size only).
  ASSERT_EQ(iBitmap_ConvertToBmp(nullptr, path("c.jpg").c_str(), path("j.bmp").c_str()), 1);
  b = imgtest::read_bmp(path("j.bmp"));
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.layout.width, w);
  EXPECT_EQ(b.layout.height, h);

  // TIFF (libtiff), with its resolution.
  {
    TIFF* t = TIFFOpen(path("c.tif").c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    for (int y = 0; y < h; ++y) ASSERT_EQ(TIFFWriteScanline(t, &rgb[y * w * 3], y, 0), 1);
    TIFFClose(t);
  }
  ASSERT_EQ(iBitmap_ConvertToBmp(nullptr, path("c.tif").c_str(), path("t.bmp").c_str()), 1);
  const auto tb = imgtest::read_bmp(path("t.bmp"));
  ASSERT_TRUE(tb.ok);
  // The TIFF's 300 pixels per inch become 300 dpi, and its pixels must equal the PNG conversion
  // byte for byte.
  EXPECT_EQ(tb.layout.dpi, 300);
  EXPECT_TRUE(imgtest::same_bytes(imgtest::read_bmp(path("c.bmp")).packed, tb.packed));

  // Failures.
  imgtest::write_file(path("junk.png"), Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
  // Undecodable files, a missing input and an unwritable output all give -1; empty or null paths
  // give -7.
  EXPECT_EQ(iBitmap_ConvertToBmp(nullptr, path("junk.png").c_str(), path("x.bmp").c_str()), -1);
  imgtest::write_file(path("junk.tif"), Bytes{'I', 'I', 42, 0, 1, 2, 3});
  EXPECT_EQ(iBitmap_ConvertToBmp(nullptr, path("junk.tif").c_str(), path("x.bmp").c_str()), -1);
  EXPECT_EQ(iBitmap_ConvertToBmp(nullptr, path("none.png").c_str(), path("x.bmp").c_str()), -1);
  EXPECT_EQ(iBitmap_ConvertToBmp(nullptr, path("g.png").c_str(), path("no/dir/x.bmp").c_str()), -1);
  EXPECT_EQ(iBitmap_ConvertToBmp(nullptr, "", path("x.bmp").c_str()), -7);
  EXPECT_EQ(iBitmap_ConvertToBmp(nullptr, path("g.png").c_str(), nullptr), -7);
}

}  // namespace
