// PDF and image pages through the host: banded pages equal whole pages bit for bit, the PDF page
// sits on the paper's corner, images are fitted or placed at their resolution.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "gdihost_test_util.h"
#include "nx/gdihost-pdf.h"
#include "nx/image-file.h"

namespace {

using gdihost_test::HostTest;
using Lines = std::vector<std::string>;

const std::string kPdf = (nxtest::fixture_dir() / "gdihost" / "text-and-shapes.pdf").string();

class RasterTest : public HostTest {
 protected:
  // An A4-like device at 100 dpi (the fixture page is 826 x 1169 pixels there).
  TestDrvPrivate a4(DWORD band) const {
    // A nonzero band picks banded output with that band height and 0 picks whole-page output. The
    // 800 x 1130 device is smaller than the 826 x 1169 page, so the page is cut at the right and
    // bottom edges.
    TestDrvPrivate p = device(band != 0, band);
    p.width = 800;
    p.height = 1130;
    return p;
  }

  // Plays `path` and returns the dumped first page (PNM bytes).
  std::string play_page(const std::string& path, TestDrvPrivate p,
                        const nx::gdihost::DocumentOptions& options, const std::string& tag) {
    // Each tag gets its own directory. The whole and banded runs both write page-001, so a shared
    // directory would make the comparison read one file twice.
    const auto dir = root() / tag;
    std::filesystem::create_directories(dir);
    // snprintf truncates to the fixed dump_dir buffer, so a root path longer than that buffer
    // would be cut.
    std::snprintf(p.dump_dir, sizeof p.dump_dir, "%s", dir.c_str());
    std::string error;
    auto source = nx::gdihost::open_document(path, options, nullptr, &error);
    // EXPECT is used instead of ASSERT because gtest's ASSERT macros only work in functions
    // returning void. A failed open returns an empty string, and the callers' size checks then
    // catch it.
    EXPECT_TRUE(source) << error;
    if (!source) return {};
    nx::gdihost::JobReport report;
    EXPECT_TRUE(run(*source, p, &report)) << report.error;
    EXPECT_EQ(report.failed_calls, 0) << report.first_failure;
    // Returns the first of the three PNM extensions found. The mono test reads the result as a P4
    // (PBM) file, so which extension appears follows the page's pixel format.
    for (const char* ext : {"pbm", "pgm", "ppm"}) {
      const auto f = dir / (std::string("page-001.") + ext);
      if (std::filesystem::exists(f)) return read_file(f);
    }
    ADD_FAILURE() << "no page written for " << tag;
    return {};
  }

  // Writes a binary PGM ramp in which every row runs from 0 at x = 0 to 255 at x = w - 1. For w =
  // 100, x = 50 gives 50 * 255 / 99 = 128. w must be at least 2, or the division by w - 1 divides
  // by zero.
  std::string write_pgm(const char* name, int w, int h) const {
    std::string data = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) data += static_cast<char>((x * 255) / (w - 1));
    }
    const auto path = root() / name;
    // The temporary ofstream closes at the end of the statement, so the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary) << data;
    return path.string();
  }
};

// Each pixel mode is played once as a whole page and once in bands of 97 rows, and the two dumps
// must match byte for byte.
TEST_F(RasterTest, PdfBandedEqualsWholeInBothPixelModes) {
  for (auto pixels :
       {nx::gdihost::PdfPixels::color24, nx::gdihost::PdfPixels::gray8, nx::gdihost::PdfPixels::mono1}) {
    nx::gdihost::DocumentOptions o;
    o.pdf.pixels = pixels;
    o.pdf.slice_bytes = 64 << 10;  // many slices, straddling the bands
    const std::string tag = pixels == nx::gdihost::PdfPixels::mono1   ? "mono"
                            : pixels == nx::gdihost::PdfPixels::gray8 ? "gray"
                                                                      : "color";
    const std::string whole = play_page(kPdf, a4(0), o, tag + "-whole");
    const std::string banded = play_page(kPdf, a4(97), o, tag + "-banded");
    // A 1-bit page of 800 pixels packs 100 bytes per row over 1130 rows, so even the smallest
    // format must exceed this. An empty result from a failed play_page is stopped here, before the
    // comparison.
    ASSERT_GT(whole.size(), 100u * 1130u);
    EXPECT_EQ(difference(banded, whole), "") << tag;
  }
}

TEST_F(RasterTest, PdfPageLiesOnThePapersCorner) {
  // One slice for the whole page: the device page is poppler's page less the printable offset.
  nx::gdihost::DocumentOptions o;
  o.pdf.pixels = nx::gdihost::PdfPixels::mono1;
  o.pdf.slice_bytes = 64 << 20;
  const std::string pbm = play_page(kPdf, a4(256), o, "corner");
  // The P4 header is followed by 1130 rows of 800 / 8 = 100 packed bytes each.
  const std::size_t header = std::string("P4\n800 1130\n").size();
  ASSERT_EQ(pbm.size(), header + 100u * 1130u);

  std::string error;
  auto pdf = nx::gdihost::PdfFile::open(kPdf, &error);
  ASSERT_TRUE(pdf) << error;
  // Renders page 0 of the same file directly, in the same mono mode with one slice. This is the
  // reference that the device page is compared against.
  nx::gdihost::PdfSlicer slicer(*pdf, 0, 100, 100, nx::gdihost::PdfPixels::mono1, 64 << 20);
  ASSERT_EQ(slicer.slice_rows(), slicer.page_height());
  const nx::gdihost::PdfRaster* r = slicer.slice_at(0, &error);
  ASSERT_NE(r, nullptr) << error;
  long black = 0, differ = 0;
  for (int y = 0; y < 1130; ++y) {
    for (int x = 0; x < 800; ++x) {
      // Device pixel (x, y) is source pixel (x + 10, y + 20). These are the same printable offsets
      // that the actual-size image test sees as -10, -20.
      const int sx = x + 10, sy = y + 20;
      // Bits are most significant first, so pixel sx is in byte sx / 8 at bit 7 - sx % 8; for
      // example, sx = 13 reads byte 1, shifted by 2. In the slice a 0 bit is black, hence the
      // negation. In PBM a 1 bit is black.
      const bool src_black =
          !((r->data[static_cast<std::size_t>(sy) * r->stride + sx / 8] >> (7 - sx % 8)) & 1);
      const bool dev_black =
          (static_cast<unsigned char>(pbm[header + static_cast<std::size_t>(y) * 100 + x / 8]) >>
           (7 - x % 8)) &
          1;
      black += dev_black;
      differ += src_black != dev_black;
    }
  }
  // Requiring many black pixels makes sure differ == 0 is not met by two blank pages.
  EXPECT_GT(black, 10000);
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(slicer.renders(), 1);
}

TEST_F(RasterTest, PdfSlicesAreRenderedOncePerPageWhateverTheBands) {
  nx::gdihost::DocumentOptions o;
  o.pdf.slice_bytes = 200 << 10;  // 82 rows of 826 pixels: slices straddle bands of 97
  std::string error;
  auto pdf = nx::gdihost::PdfFile::open(kPdf, &error);
  ASSERT_TRUE(pdf) << error;
  nx::gdihost::PdfSlicer slicer(*pdf, 0, 100, 100, nx::gdihost::PdfPixels::color24, o.pdf.slice_bytes);
  // The expected slice height is 64 rows, fewer than the rows the byte budget alone would allow.
  EXPECT_EQ(slicer.slice_rows(), 64);
  // Walks the 1169-row page in bands of 97 and asks for every 16th row of each band. No gap
  // between requests exceeds 16 rows, so every 64-row slice is asked for at least once, and slices
  // straddling a band edge are asked for by two bands. Renders must still be one per slice: (1169
  // + 63) / 64 = 19.
  for (int band = 0; band < 1169; band += 97) {
    for (int y = band; y < std::min(band + 97, 1169); y += 16)
      ASSERT_NE(slicer.slice_at(y, &error), nullptr) << error;
  }
  EXPECT_EQ(slicer.renders(), (1169 + 63) / 64);
}

TEST_F(RasterTest, BrokenPdfIsReportedBeforeTheJob) {
  const auto path = root() / "broken.pdf";
  std::ofstream(path) << "%PDF-1.4\nthis is not a PDF body\n";
  std::string error;
  nx::gdihost::DocumentKind kind{};
  // The open fails but still reports the kind as pdf, so the kind is settled before the body fails
  // to parse.
  EXPECT_FALSE(nx::gdihost::open_document(path.string(), {}, &kind, &error));
  EXPECT_EQ(kind, nx::gdihost::DocumentKind::pdf);
  EXPECT_NE(error.find("cannot be opened as a PDF"), std::string::npos) << error;
}

TEST_F(RasterTest, ImageIsFittedAndCentred) {
  // The scale is the smaller of 320 / 100 = 3.2 and 200 / 50 = 4. The 160 rows are centred in 200,
  // giving top (200 - 160) / 2 = 20. The logged dest is left, top, right, bottom.
  const std::string pgm = write_pgm("wide.pgm", 100, 50);
  std::string error;
  auto source = nx::gdihost::open_document(pgm, {}, nullptr, &error);
  ASSERT_TRUE(source) << error;
  nx::gdihost::JobReport report;
  ASSERT_TRUE(run(*source, device(false), &report)) << report.error;
  // 320 x 200 printable: scale 3.2 -> 320 x 160, centred vertically; gray is halftoned (mode 4).
  EXPECT_EQ(log_of({"StretchBlt#"}),
            (Lines{"StretchBlt#1 dest=0,20,320,180 src=0,0,100,50 clip=T(0,0,320,200) "
                   "org=0,0 mode=4"}));
}

TEST_F(RasterTest, ImageAtActualSizeStartsAtThePapersCorner) {
  const std::string pgm = write_pgm("small.pgm", 96, 48);  // no resolution stated: 96 dpi
  nx::gdihost::DocumentOptions o;
  // In actual-size placement the image keeps its own resolution and is anchored at the paper's
  // corner, not at the printable area. The 48 rows become 50, so the bottom is -20 + 50 = 30.
  o.image.placement = nx::gdihost::ImagePlacement::actual_size;
  std::string error;
  auto source = nx::gdihost::open_document(pgm, o, nullptr, &error);
  ASSERT_TRUE(source) << error;
  nx::gdihost::JobReport report;
  ASSERT_TRUE(run(*source, device(false), &report)) << report.error;
  // 96 px at 96 dpi = 100 px at 100 dpi, from the paper's corner (-10, -20) in page terms.
  EXPECT_EQ(log_of({"StretchBlt#"}),
            (Lines{"StretchBlt#1 dest=-10,-20,90,30 src=0,0,96,48 clip=T(0,0,320,200) org=0,0 mode=4"}));

  // The PNG fixture states 300 dpi: 16 x 8 pixels are 32 x 16 on a 600 dpi device.
  TestDrvPrivate p = device(false);
  // At 600 dpi the 300 dpi PNG doubles, and the zeroed offsets put the paper's corner on the
  // printable origin, so dest starts at 0,0.
  p.dpi = 600;
  p.offset_x = p.offset_y = 0;
  // Clearing the log makes log_of see only the second job's StretchBlt.
  clear_log();
  source = nx::gdihost::open_document((nxtest::fixture_dir() / "gdihost" / "photo.png").string(), o, nullptr,
                                      &error);
  ASSERT_TRUE(source) << error;
  ASSERT_TRUE(run(*source, p, &report)) << report.error;
  EXPECT_EQ(log_of({"StretchBlt#"}),
            (Lines{"StretchBlt#1 dest=0,0,32,16 src=0,0,16,8 clip=T(0,0,320,200) org=0,0 mode=4"}));
}

TEST_F(RasterTest, MultiPageBilevelTiffIsCopiedPageByPage) {
  const auto path = root() / "fax.tif";
  {
    // Writes two directories, each a 64 x 32 1-bit page in MINISWHITE with G4 compression at 100
    // dpi. With MINISWHITE a 1 bit is black, so an 0xFF byte is eight black pixels.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (int page = 0; page < 2; ++page) {
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, 32);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
      TIFFSetField(t, TIFFTAG_XRESOLUTION, 100.0f);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, 100.0f);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      // 8 bytes hold one 64-pixel row at 1 bit per pixel. Page p fills byte p, so the bar moves
      // one byte right on the second page.
      unsigned char row[8];
      for (int y = 0; y < 32; ++y) {
        for (int i = 0; i < 8; ++i)
          row[i] = static_cast<unsigned char>(i == page ? 0xFF : 0x00);  // a black bar
        // Rows are written in order from 0, as a compressed strip requires. TIFFWriteScanline
        // returns 1 on success.
        ASSERT_EQ(TIFFWriteScanline(t, row, static_cast<uint32_t>(y), 0), 1);
      }
      // Closes the current page, so the next iteration's fields start a new directory.
      TIFFWriteDirectory(t);
    }
    TIFFClose(t);
  }
  nx::gdihost::DocumentOptions o;
  o.image.placement = nx::gdihost::ImagePlacement::actual_size;
  TestDrvPrivate p = device(false);
  // With zero offsets the paper's corner is the page origin. The log expects the unscaled 64 x 32
  // rectangle at 0,0 on both pages.
  p.offset_x = p.offset_y = 0;
  // Dumps go to root(), so page-002.pbm can be read after the job.
  std::snprintf(p.dump_dir, sizeof p.dump_dir, "%s", root().c_str());
  std::string error;
  auto source = nx::gdihost::open_document(path.string(), o, nullptr, &error);
  ASSERT_TRUE(source) << error;
  // The page count is known from the file before any page is played.
  EXPECT_EQ(source->page_count(), 2);
  nx::gdihost::JobReport report;
  ASSERT_TRUE(run(*source, p, &report)) << report.error;
  EXPECT_EQ(report.pages, 2);
  EXPECT_EQ(log_of({"CopyBits#"}), (Lines{"CopyBits#1 dest=0,0,64,32 src=0,0 srcbpp=1 clip=T(0,0,320,200)",
                                          "CopyBits#1 dest=0,0,64,32 src=0,0 srcbpp=1 clip=T(0,0,320,200)"}));
  // Page 2's bar is the second byte of each row (PBM: 1 = black).
  const std::string pbm = read_file(root() / "page-002.pbm");
  // The device page is 320 x 200, so each PBM row is 40 bytes. data and data + 1 are the first two
  // bytes of the first row.
  const std::size_t data = std::string("P4\n320 200\n").size();
  // Requires at least the whole first row before single bytes are read.
  ASSERT_GT(pbm.size(), data + 40);
  EXPECT_EQ(static_cast<unsigned char>(pbm[data]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(pbm[data + 1]), 0xFF);
}

TEST_F(RasterTest, ImageBandedEqualsWhole) {
  // Neither 97 x 61 nor the band height of 37 divides evenly, so band edges fall inside the scaled
  // image.
  const std::string pgm = write_pgm("ramp.pgm", 97, 61);
  const std::string whole = play_page(pgm, device(false), {}, "whole");
  const std::string banded = play_page(pgm, device(true, 37), {}, "banded");
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(difference(banded, whole), "");
}

TEST_F(RasterTest, DamagedImagesAreReported) {
  const auto path = root() / "bad.png";
  // A valid PNG signature followed by garbage makes the decode fail. The error must name the file.
  std::ofstream(path, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "garbage";
  std::string error;
  EXPECT_FALSE(nx::gdihost::open_document(path.string(), {}, nullptr, &error));
  EXPECT_NE(error.find("bad.png"), std::string::npos) << error;

  // PGM/PPM: 16-bit samples are refused (stb_image reads them in the wrong byte order), and so
  // is a file cut off before its last sample.
  const std::vector<std::pair<std::string, const char*>> pnm = {
      {std::string("P5\n2 1\n65535\n\x12\x34\xAB\xCD", 18), "16-bit PGM/PPM files are not supported"},
      {std::string("P5\n4 2\n510\n\0\1\2\3\1\0\0\0", 19), "16-bit PGM/PPM files are not supported"},
      {std::string("P6 # comment\n2 2 255\n\1\2\3\4\5\6\7\x8\x9\xA\xB", 32), "shorter than its pixels"},
      {std::string("P5\n2 x\n255\n\0\0", 13), "header is damaged"},
  };
  // Each PNM must be refused with a message containing its text. Maxval 510, like 65535, counts as
  // 16-bit. The 2 x 2 P6 needs 12 bytes but has 11. A height of "x" damages the header.
  for (const auto& [bytes, message] : pnm) {
    nx::imagefile::LoadedImage img;
    EXPECT_FALSE(
        nx::imagefile::decode_image(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 0, &img, &error));
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
  // JPEG Huffman tables of more than 256 codes (stb_image would write past its table), also
  // behind fill bytes before the start-of-image marker, and a table cut off by the file's end.
  const std::vector<std::vector<std::uint8_t>> bad_jpegs = {
      {0xFF, 0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4,
       0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xFF, 0xD9},
      {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x00, 0x00, 0x01, 0xFF, 0xFF,
       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
       0xC4, 0x00, 0x3A, 0x00, 0x38, 0x89, 0x81, 0x81, 0x81, 0x81, 0x81, 0x35},
  };
  // Each JPEG must be refused with the Huffman message rather than decoded.
  for (const auto& jpeg : bad_jpegs) {
    nx::imagefile::LoadedImage img;
    EXPECT_FALSE(nx::imagefile::decode_image(jpeg, 0, &img, &error));
    EXPECT_NE(error.find("Huffman tables are damaged"), std::string::npos) << error;
  }

  // A complete 2 x 1 P6 with a comment after the magic. Samples come back reversed per pixel:
  // 1,2,3 becomes 3,2,1.
  const std::string whole("P6 # comment\n2 1 255\n\1\2\3\4\5\6", 27);
  nx::imagefile::LoadedImage rgb;
  ASSERT_TRUE(
      nx::imagefile::decode_image(std::vector<std::uint8_t>(whole.begin(), whole.end()), 0, &rgb, &error))
      << error;
  EXPECT_EQ(rgb.pixels, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));  // B, G, R

  // The header declares 70000 x 70000 with no pixel data. The test only requires the decode to
  // fail with some message.
  std::vector<std::uint8_t> huge = {'P', '5', '\n', '7', '0',  '0', '0', '0', ' ', '7',
                                    '0', '0', '0',  '0', '\n', '2', '5', '5', '\n'};
  nx::imagefile::LoadedImage img;
  EXPECT_FALSE(nx::imagefile::decode_image(huge, 0, &img, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
