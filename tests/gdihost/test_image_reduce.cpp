// Images are decoded at the size they are printed: a large image is reduced while it is read and
// never held whole (measured: peak memory of a child process), marks stay where they belong, very
// long images print, and every format reports its size from its headers alone.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "gdihost_test_util.h"
// clang-format off
#include <jpeglib.h>  // after <cstdio>: it uses size_t and FILE without declaring them
// clang-format on
#include "nx/image-file.h"

namespace {

using gdihost_test::HostTest;
using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// ---- writers ----------------------------------------------------------------------------------

struct PngSpec {
  // Describes one PNG for write_png; width, height and row must be set, as the defaults are 0 and
  // empty.
  std::uint32_t width = 0, height = 0;
  int color = PNG_COLOR_TYPE_GRAY;  // PNG_COLOR_TYPE_*
  int depth = 8;
  bool interlaced = false;
  std::uint32_t ppm = 0;  // pixels per metre (pHYs); 0 = none
  std::vector<png_color> palette;
  // Alpha of the first palette entries, in order; entries beyond it stay opaque in PNG.
  std::vector<png_byte> trans;  // palette alpha
  // Fills row y (png_get_rowbytes bytes).
  std::function<void(std::uint32_t y, png_bytep row)> row;
};

// Encodes s into memory: the write callback appends each chunk libpng hands it to out, and no
// flush callback is given.
Bytes write_png(const PngSpec& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, std::size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  // The lowest compression level keeps encoding fast; a mostly white image still packs into a
  // small file.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.color,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.trans.empty()) png_set_tRNS(png, info, s.trans.data(), static_cast<int>(s.trans.size()), nullptr);
  if (s.ppm != 0) png_set_pHYs(png, info, s.ppm, s.ppm, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // With Adam7 libpng returns 7 passes and takes each full row in every pass, picking that pass's
  // pixels itself, so row() is called passes times height times.
  const int passes = s.interlaced ? png_set_interlace_handling(png) : 1;
  // Row size follows from IHDR: 4 pixels at 2 bits is 1 byte, 37 RGBA pixels at 8 bits are 148.
  std::vector<png_byte> row(png_get_rowbytes(png, info));
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < s.height; ++y) {
      s.row(y, row.data());
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Encodes a JPEG in memory, with one or three components, sample(x, y, c) giving each sample and
// density in dots per inch.
Bytes write_jpeg(int width, int height, int components, int density,
                 const std::function<std::uint8_t(int x, int y, int c)>& sample) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates mem and sets size when compression finishes; the bytes are copied out and
  // mem is freed with free.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  c.density_unit = 1;
  c.X_density = c.Y_density = static_cast<UINT16>(density);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width * components));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < components; ++k)
        row[static_cast<std::size_t>(x * components + k)] = sample(x, y, k);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(mem, mem + size);
  std::free(mem);
  return out;
}

Bytes bytes_of(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// ---- memory of a child process ------------------------------------------------------------------

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

// Runs `work` in a child process and returns how far its resident memory rose above what it was
// at the start (KB), or -1 when the work failed. The peak is the kernel's high-water mark, reset
// at the start so that only the work counts.
long peak_extra_kb(const std::function<bool()>& work) {
  int fds[2];
  // The child sends its result as raw long bytes through the pipe, since after fork its memory is
  // its own.
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the high-water mark
    const long before = status_kb("VmRSS:");
    long result = -1;
    // Peak since the reset minus the resident size at the start; work that fails leaves -1.
    if (work()) result = status_kb("VmHWM:") - before;
    (void)!write(fds[1], &result, sizeof result);
    // _exit skips atexit handlers and stdio flushing, so the child neither runs the test
    // framework's exit work nor writes buffers copied from the parent.
    _exit(0);
  }
  close(fds[1]);
  long result = -1;
  // A child that dies before writing gives a short read, which counts as failure.
  if (read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return result;
}

class ImageReduceTest : public HostTest {
 protected:
  // Writes data under the test's root and returns the path for open_document.
  std::string save(const char* name, const Bytes& data) const {
    const auto path = root() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path.string();
  }
};

// ---- tests --------------------------------------------------------------------------------------

TEST_F(ImageReduceTest, LargeMostlyWhitePngIsPrintedWithoutItsFullSizeInMemory) {
  // 20000 x 14000 gray pixels (280 MB at their own size, a small file): white, one black block.
  PngSpec s;
  s.width = 20000;
  s.height = 14000;
  // Each row is 20000 bytes, one gray byte per pixel, so 14000 rows make 280 MB; the black block
  // spans x 10000..15000, y 7000..10500.
  s.row = [](std::uint32_t y, png_bytep row) {
    std::memset(row, 0xFF, 20000);
    if (y >= 7000 && y < 10500) std::memset(row + 10000, 0x00, 5000);
  };
  const std::string path = save("big.png", write_png(s));
  // Under 4 MiB: the file itself is small, so any large peak comes from decoding.
  ASSERT_LT(std::filesystem::file_size(path), 4u << 20);

  // The child writes driver.log under the same root, so the parent reads it once the child has
  // ended.
  const long extra_kb = peak_extra_kb([&] {
    std::string error;
    auto source = nx::gdihost::open_document(path, {}, nullptr, &error);
    if (!source) return false;
    nx::gdihost::JobReport report;
    return run(*source, device(false), &report) && report.pages == 1;
  });
  ASSERT_GE(extra_kb, 0) << "the child could not print the image";
  // The page itself is 320 x 200 pixels; the file and the decoder's rows are a few MB. The image
  // at its own size would be 280 MB.
  EXPECT_LT(extra_kb, 48 * 1024) << "peak extra memory " << extra_kb << " KB";
  RecordProperty("peak_extra_kb", std::to_string(extra_kb));

  // The child's driver log: fitted 320 x 224 -> 286 x 200, decoded at that size and copied.
  EXPECT_EQ(log_of({"CopyBits#", "StretchBlt#"}),
            (Lines{"CopyBits#1 dest=17,0,303,200 src=0,0 srcbpp=3 clip=T(0,0,320,200)"}));
}

TEST_F(ImageReduceTest, ReducedImageKeepsItsMarksInPlace) {
  // 4000 x 2000 colour, a black block at x 1000..2000, y 500..1000: fitted to 320 x 160 at y 20,
  // the block covers x 80..160, y 60..100 of the page.
  PngSpec s;
  s.width = 4000;
  s.height = 2000;
  s.color = PNG_COLOR_TYPE_RGB;
  s.row = [](std::uint32_t y, png_bytep row) {
    std::memset(row, 0xFF, 3 * 4000);
    // Three bytes per pixel: the block starts at byte 3000 and is 3000 bytes long, pixels
    // 1000..2000.
    if (y >= 500 && y < 1000) std::memset(row + 3 * 1000, 0x00, 3 * 1000);
  };
  const std::string path = save("marks.png", write_png(s));
  TestDrvPrivate p = device(false);
  // With a dump folder the test driver writes the finished page as page-001.pbm under root.
  std::snprintf(p.dump_dir, sizeof p.dump_dir, "%s", root().c_str());
  std::string error;
  auto source = nx::gdihost::open_document(path, {}, nullptr, &error);
  ASSERT_TRUE(source) << error;
  nx::gdihost::JobReport report;
  ASSERT_TRUE(run(*source, p, &report)) << report.error;
  // Fitting 4000 x 2000 into 320 x 200 scales by 0.08 to 320 x 160, centred at y (200 - 160) / 2 =
  // 20, so dest runs from 0,20 to 320,180.
  EXPECT_EQ(log_of({"CopyBits#", "StretchBlt#"}),
            (Lines{"CopyBits#1 dest=0,20,320,180 src=0,0 srcbpp=5 clip=T(0,0,320,200)"}));
  const std::string pbm = read_file(root() / "page-001.pbm");
  // A P4 page 320 pixels wide packs 40 bytes per row, 200 rows, after this header.
  const std::size_t header = std::string("P4\n320 200\n").size();
  ASSERT_EQ(pbm.size(), header + 40u * 200u);
  // PBM bits are most significant first and 1 is black: x 9 is bit 6 of byte 1 of its row.
  const auto black = [&](int x, int y) {
    return ((static_cast<unsigned char>(pbm[header + static_cast<std::size_t>(y) * 40 + x / 8]) >>
             (7 - x % 8)) &
            1) != 0;
  };
  long inside = 0, outside = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (x >= 80 && x < 160 && y >= 60 && y < 100) {
        inside += black(x, y);
      } else {
        outside += black(x, y);
      }
    }
  }
  // Block x 1000..2000 and y 500..1000 times 0.08 give x 80..160 and y 40..80, plus 20: every one
  // of the 80 x 40 pixels is black, none outside.
  EXPECT_EQ(inside, 80 * 40);
  EXPECT_EQ(outside, 0);
}

TEST_F(ImageReduceTest, OnePixelWideMillionRowPngPrints) {
  PngSpec s;
  s.width = 1;
  s.height = 1000000;
  // The upper 500000 rows black, the rest white.
  s.row = [](std::uint32_t y, png_bytep row) { row[0] = y < 500000 ? 0 : 255; };
  const Bytes png = write_png(s);
  nx::imagefile::ImageInfo info;
  std::string error;
  ASSERT_TRUE(nx::imagefile::probe_image(png, 0, &info, &error)) << error;
  EXPECT_EQ(info.width, 1);
  EXPECT_EQ(info.height, 1000000);

  const std::string path = save("tall.png", png);
  auto source = nx::gdihost::open_document(path, {}, nullptr, &error);
  ASSERT_TRUE(source) << error;
  nx::gdihost::JobReport report;
  ASSERT_TRUE(run(*source, device(false), &report)) << report.error;
  EXPECT_EQ(report.pages, 1);
  // Fitted: 1 x 200 in the middle, decoded at that size (the upper half black).
  EXPECT_EQ(log_of({"CopyBits#", "StretchBlt#"}),
            (Lines{"CopyBits#1 dest=159,0,160,200 src=0,0 srcbpp=3 clip=T(0,0,320,200)"}));
  nx::imagefile::LoadedImage img;
  // Decoding at 1 x 200 merges 5000 source rows into each output row; rows 0..99 come from the
  // black half, 100 onwards from the white.
  ASSERT_TRUE(nx::imagefile::decode_image(png, 0, 1, 200, &img, &error)) << error;
  ASSERT_EQ(img.pixels.size(), 200u);
  EXPECT_EQ(img.pixels[0], 0);
  EXPECT_EQ(img.pixels[99], 0);
  EXPECT_EQ(img.pixels[100], 255);

  // Longer than any image this host reads: the message says the limit and what to do.
  std::string header(reinterpret_cast<const char*>(png.data()), 33);
  // 1000000 is 0x000F4240; raising the top byte gives over two thousand million rows.
  header[20] = 0x7F;  // height 0x7F0F4240
  EXPECT_FALSE(nx::imagefile::probe_image(bytes_of(header), 0, &info, &error));
  EXPECT_NE(error.find("more than this host accepts"), std::string::npos) << error;
  EXPECT_NE(error.find("scale it down"), std::string::npos) << error;
}

// Both files hold the same rows; interlacing only changes their order in the file, so the decoded
// pixels must match byte for byte.
TEST_F(ImageReduceTest, InterlacedPngEqualsTheSameImageNotInterlaced) {
  PngSpec s;
  s.width = 37;
  s.height = 23;
  s.color = PNG_COLOR_TYPE_RGBA;
  s.row = [](std::uint32_t y, png_bytep row) {
    for (std::uint32_t x = 0; x < 37; ++x) {
      row[4 * x + 0] = static_cast<png_byte>(x * 7);
      row[4 * x + 1] = static_cast<png_byte>(y * 11);
      row[4 * x + 2] = static_cast<png_byte>(x * y);
      row[4 * x + 3] = static_cast<png_byte>(255 - x * 3);
    }
  };
  nx::imagefile::LoadedImage plain, interlaced;
  std::string error;
  ASSERT_TRUE(nx::imagefile::decode_image(write_png(s), 0, &plain, &error)) << error;
  s.interlaced = true;
  ASSERT_TRUE(nx::imagefile::decode_image(write_png(s), 0, &interlaced, &error)) << error;
  // RGBA decodes to 24 bpp: alpha is blended into the colour, not kept.
  ASSERT_EQ(plain.bpp, 24);
  EXPECT_EQ(plain.pixels, interlaced.pixels);
  // Alpha flattened onto white: pixel (2, 1) is R 14, G 11, B 2 at alpha 249.
  const auto over = [](int v, int a) { return (v * a + 255 * (255 - a) + 127) / 255; };
  // Row 1 starts at stride bytes and pixel 2 is 6 bytes in; samples are stored blue, green, red,
  // hence over(2, ...) first.
  const std::uint8_t* p = plain.pixels.data() + plain.stride + 3 * 2;
  EXPECT_EQ(p[0], over(2, 249));
  EXPECT_EQ(p[1], over(11, 249));
  EXPECT_EQ(p[2], over(14, 249));
}

TEST_F(ImageReduceTest, PaletteWithTransparencyAndSixteenBitsKeepTheirValues) {
  PngSpec pal;
  pal.width = 4;
  pal.height = 1;
  pal.color = PNG_COLOR_TYPE_PALETTE;
  pal.depth = 2;
  pal.palette = {{255, 0, 0}, {0, 0, 255}, {10, 20, 30}, {0, 0, 0}};
  // Index 0 is opaque, index 1 fully transparent, index 2 half, and index 3 has no entry, so it
  // stays opaque.
  pal.trans = {255, 0, 128};
  pal.row = [](std::uint32_t, png_bytep row) { row[0] = 0b00011011; };  // indices 0, 1, 2, 3
  nx::imagefile::LoadedImage img;
  std::string error;
  ASSERT_TRUE(nx::imagefile::decode_image(write_png(pal), 0, &img, &error)) << error;
  const auto over = [](int v, int a) {
    return static_cast<std::uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
  };
  // Stored as blue, green, red: red becomes 0,0,255, the transparent blue becomes white, index 2
  // blends to 142, 137, 132, and black stays 0,0,0.
  EXPECT_EQ(img.pixels,
            (Bytes{0, 0, 255, 255, 255, 255, over(30, 128), over(20, 128), over(10, 128), 0, 0, 0}));

  PngSpec wide;
  wide.width = 2;
  wide.height = 1;
  wide.depth = 16;
  wide.row = [](std::uint32_t, png_bytep row) {
    const png_byte v[4] = {0x12, 0x34, 0xAB, 0xCD};  // big-endian samples
    std::memcpy(row, v, 4);
  };
  ASSERT_TRUE(nx::imagefile::decode_image(write_png(wide), 0, &img, &error)) << error;
  EXPECT_EQ(img.pixels, (Bytes{0x12, 0xAB}));  // the high byte
}

TEST_F(ImageReduceTest, EveryFormatTellsItsSizeFromItsHeaders) {
  struct Case {
    const char* name;
    Bytes file;
    int width, height;
    double dpi;
  };
  PngSpec png;
  png.width = 300;
  png.height = 200;
  // 11811 pixels per metre times 0.0254 is 299.9994 dpi, hence the expected value below.
  png.ppm = 11811;  // 300 dpi
  png.row = [](std::uint32_t, png_bytep row) { std::memset(row, 0x80, 300); };
  const Bytes jpeg = write_jpeg(
      160, 120, 3, 150, [](int x, int, int c) { return static_cast<std::uint8_t>(c == 0 ? x : 200); });
  // A 14-byte file header and a 40-byte info header: size at 2, pixel offset at 10, header size
  // 14, width 18, height 22, planes 26, bit count 28; resolution left 0.
  const Bytes bmp = [] {
    // 3 x 2, 24 bits, rows bottom-up padded to 4 bytes.
    Bytes b(54 + 2 * 12, 0);
    const auto le32 = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    le32(2, static_cast<std::uint32_t>(b.size()));
    le32(10, 54);
    le32(14, 40);
    le32(18, 3);
    le32(22, 2);
    b[26] = 1;
    b[28] = 24;
    return b;
  }();
  // The PGM holds 40 x 30 one-byte samples; PBM rows of 17 bits take 3 bytes, 9 for 3 rows; the
  // netpbm and BMP cases carry no resolution, expected as 0.
  const std::vector<Case> cases = {
      {"png", write_png(png), 300, 200, 299.9994},
      {"jpeg", jpeg, 160, 120, 150},
      {"pgm", bytes_of("P5\n40 30\n255\n" + std::string(1200, 'x')), 40, 30, 0},
      {"pbm", bytes_of("P4 17 3\n" + std::string(9, '\0')), 17, 3, 0},
      {"bmp", bmp, 3, 2, 0},
  };
  for (const Case& c : cases) {
    nx::imagefile::ImageInfo info;
    std::string error;
    ASSERT_TRUE(nx::imagefile::probe_image(c.file, 0, &info, &error)) << c.name << ": " << error;
    EXPECT_EQ(info.width, c.width) << c.name;
    EXPECT_EQ(info.height, c.height) << c.name;
    EXPECT_NEAR(info.dpi_x, c.dpi, 0.01) << c.name;
    nx::imagefile::LoadedImage whole, half;
    ASSERT_TRUE(nx::imagefile::decode_image(c.file, 0, &whole, &error)) << c.name << ": " << error;
    EXPECT_EQ(whole.width, c.width) << c.name;
    EXPECT_EQ(whole.height, c.height) << c.name;
    // Half size rounded up: 17 x 3 asks for 9 x 2, and 3 x 2 for 2 x 1.
    ASSERT_TRUE(nx::imagefile::decode_image(c.file, 0, (c.width + 1) / 2, (c.height + 1) / 2, &half, &error))
        << c.name << ": " << error;
    EXPECT_EQ(half.width, (c.width + 1) / 2) << c.name;
    EXPECT_EQ(half.height, (c.height + 1) / 2) << c.name;
    // The pixel buffer holds exactly height rows of stride bytes.
    EXPECT_EQ(half.pixels.size(), half.stride * static_cast<std::size_t>(half.height)) << c.name;
  }
}

TEST_F(ImageReduceTest, JpegIsScaledWhileDecoded) {
  // A horizontal ramp: reduced 8 times by the decoder itself, the ramp stays a ramp.
  const Bytes jpeg =
      write_jpeg(800, 600, 1, 72, [](int x, int, int) { return static_cast<std::uint8_t>(x * 255 / 799); });
  nx::imagefile::LoadedImage img;
  std::string error;
  ASSERT_TRUE(nx::imagefile::decode_image(jpeg, 0, 100, 75, &img, &error)) << error;
  EXPECT_EQ(img.width, 100);
  EXPECT_EQ(img.height, 75);
  EXPECT_EQ(img.bpp, 8);
  // Column 10 of the reduction should read about 10 * 255 / 99 = 25; the tolerance of 6 leaves
  // room for JPEG loss.
  EXPECT_NEAR(img.pixels[37 * img.stride + 10], 10 * 255 / 99, 6);
  EXPECT_NEAR(img.pixels[37 * img.stride + 90], 90 * 255 / 99, 6);
}

TEST_F(ImageReduceTest, BilevelImageReducedBecomesGrayMeans) {
  // 16 x 2 PBM: the left 8 columns black, reduced to 2 x 1: the mean of each half.
  const Bytes pbm = bytes_of(std::string("P4 16 2\n\xFF\x00\xFF\x00", 12));
  nx::imagefile::LoadedImage img;
  std::string error;
  ASSERT_TRUE(nx::imagefile::decode_image(pbm, 0, 2, 1, &img, &error)) << error;
  EXPECT_EQ(img.bpp, 8);
  // Each output pixel is the mean of 8 x 2 pixels: the left all black, 0, the right all white,
  // 255.
  EXPECT_EQ(img.pixels, (Bytes{0, 255}));
  // At its own size it stays 1 bpp, bit for bit.
  ASSERT_TRUE(nx::imagefile::decode_image(pbm, 0, &img, &error)) << error;
  EXPECT_EQ(img.bpp, 1);
  // At 1 bpp the decoded bits are inverted from PBM's: 0x00 for the black left byte, 0xFF for the
  // white right one.
  EXPECT_EQ(img.pixels, (Bytes{0x00, 0xFF, 0x00, 0xFF}));
}

TEST_F(ImageReduceTest, StripTiffIsReadAWindowAtATime) {
  const auto path = root() / "rgb.tif";
  {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 40);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 30);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Seven rows per strip split 30 rows into strips of 7, 7, 7, 7 and 2.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 7);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    unsigned char row[120];
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        row[3 * x] = static_cast<unsigned char>(y * 8);  // red grows downwards
        row[3 * x + 1] = static_cast<unsigned char>(x);
        row[3 * x + 2] = 7;
      }
      ASSERT_EQ(TIFFWriteScanline(t, row, static_cast<uint32_t>(y), 0), 1);
    }
    TIFFClose(t);
  }
  std::string error;
  Bytes file;
  // The file is read into bytes first, since decode_image works on a byte buffer as for the other
  // formats.
  ASSERT_TRUE(nx::imagefile::read_file_bytes(path.string(), &file, &error)) << error;
  nx::imagefile::LoadedImage img;
  ASSERT_TRUE(nx::imagefile::decode_image(file, 0, &img, &error)) << error;
  ASSERT_EQ(img.bpp, 24);
  // Only rows 0 and 29, in the first and last strips, are checked, at x 5: blue 7, green 5, red y
  // * 8 (0 and 232).
  for (int y = 0; y < 30; y += 29) {
    const std::uint8_t* p = img.pixels.data() + static_cast<std::size_t>(y) * img.stride + 3 * 5;
    EXPECT_EQ(p[0], 7) << y;
    EXPECT_EQ(p[1], 5) << y;
    EXPECT_EQ(p[2], y * 8) << y;
  }
  ASSERT_TRUE(nx::imagefile::decode_image(file, 0, 20, 15, &img, &error)) << error;
  EXPECT_EQ(img.width, 20);
  EXPECT_EQ(img.height, 15);
  // Byte 2 is the red of the first reduced pixel, the mean of rows 0 and 1.
  EXPECT_EQ(img.pixels[2], 4);  // rows 0 and 1: red 0 and 8
}

}  // namespace
