// Halftone tables, the Density gamma curve, line art, halftoning and the 3 x 3 filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "../../imaging/tools/halftone-design.h"
#include "imaging_test_util.h"
#include "nx/alloc.h"
#include "nx/bitmap-filter.h"
#include "nx/bitmap-ops.h"
#include "nx/halftone.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nx_test_root.h"

namespace {

using imgtest::Bytes;

// Holds the table fetched for one type and frees its cells with MemFree when the scope ends.
// Copying is deleted so the buffer is freed exactly once.
struct Table {
  DWORD w = 0, h = 0;
  BYTE* cells = nullptr;
  explicit Table(int type) { EXPECT_TRUE(MISC_GetHalftoneTable(type, &w, &h, &cells)); }
  ~Table() { MemFree(cells); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
};

// Reads pixel x of line y from a 1-bit image packed most significant bit first, with lineBytes
// bytes per line. For example, x = 9 is bit 6 of the line's second byte.
bool bit(const Bytes& b, size_t lineBytes, int x, int y) {
  return (b[static_cast<size_t>(y) * lineBytes + x / 8] >> (7 - x % 8)) & 1;
}

// Every table is square: types 0 and 9 give 16, type 1 gives 128, types 2 to 8 give 64, and type
// -1 also yields a 16 table.
TEST(HalftoneTable, SelectionBySizeAndType) {
  struct Case {
    int type;
    DWORD size;
  };
  for (Case c : {Case{0, 16}, Case{1, 128}, Case{2, 64}, Case{3, 64}, Case{4, 64}, Case{5, 64}, Case{6, 64},
                 Case{7, 64}, Case{8, 64}, Case{9, 16}, Case{-1, 16}}) {
    Table t(c.type);
    EXPECT_EQ(t.w, c.size) << "type " << c.type;
    EXPECT_EQ(t.h, c.size) << "type " << c.type;
  }
  // Pins the first 16 cells of table 9 to literal values, so any change to that table fails here
  // rather than only in tone tests.
  Table fine(9);
  const Bytes row0(fine.cells, fine.cells + 16);
  EXPECT_EQ(row0, (Bytes{6, 82, 233, 254, 251, 226, 70, 5, 6, 82, 233, 254, 251, 226, 70, 5}));
}

// Types 0 to 8 must equal, byte for byte, what the design generator builds from kScreens[type].
// The size check comes first so the byte comparison never reads past the table.
TEST(HalftoneTable, CompiledTablesAreTheGeneratorOutput) {
  namespace hd = nx::halftone_design;
  for (int type = 0; type <= 8; ++type) {
    Table t(type);
    const auto want = hd::make_table(hd::kScreens[type]);
    ASSERT_EQ(want.size(), static_cast<size_t>(t.w) * t.h) << hd::kScreens[type].name;
    EXPECT_TRUE(imgtest::same_bytes(Bytes(want.begin(), want.end()), Bytes(t.cells, t.cells + want.size())))
        << hd::kScreens[type].name << ": run nx_gen_halftone after changing the design";
  }
}

// Presets w, h and cells to non-zero values, with cells pointing at w, to prove that a failed copy
// clears all three outputs instead of leaving them untouched.
TEST(HalftoneTable, CopyFailsCleanlyWithoutMemory) {
  DWORD w = 7, h = 7;
  BYTE* cells = reinterpret_cast<BYTE*>(&w);
  nx::AllocFailureScope fail(0);
  EXPECT_FALSE(MISC_GetHalftoneTable(1, &w, &h, &cells));
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(cells, nullptr);
}

// Fraction of black pixels when a flat gray is halftoned over whole tables.
double black_ratio(const Table& t, BYTE gray) {
  // The image is two tables wide and two high, so every cell is used the same number of times. The
  // measured ratio then moves in steps of one cell, which is the tolerance the caller allows.
  const int w = static_cast<int>(t.w) * 2, h = static_cast<int>(t.h) * 2;
  Bytes buf(static_cast<size_t>(w) * h, gray);
  EXPECT_TRUE(iBitmap_GrayToHalftone(nullptr, buf.data(), t.cells, static_cast<int>(t.w),
                                     static_cast<int>(t.h), 0, w, h));
  // Set bits are white pixels. Each halftoned line is w / 8 bytes, exact because w is twice a
  // table width of 16, 64 or 128.
  long white = 0;
  for (size_t i = 0; i < static_cast<size_t>(w / 8) * h; ++i) white += __builtin_popcount(buf[i]);
  return 1.0 - static_cast<double>(white) / (static_cast<double>(w) * h);
}

TEST(HalftoneTable, FlatGraysGiveTheDesignedBlackRatio) {
  // Tone of each table: white fraction (g / 255)^gamma.
  struct Case {
    int type;
    double gamma;
  };
  // Pairs each table type with the gamma of its designed tone curve. Table 0 is left out here and
  // checked separately below.
  for (Case c : {Case{1, 1.0}, Case{2, 1.0}, Case{3, 0.9}, Case{4, 0.75}, Case{5, 0.75}, Case{6, 0.75},
                 Case{7, 1.0}, Case{8, 1.0}}) {
    Table t(c.type);
    const double cells = static_cast<double>(t.w) * t.h;
    for (int g : {0, 1, 16, 64, 100, 128, 192, 230, 254, 255}) {
      const double want = g == 0 ? 1.0 : 1.0 - std::pow(g / 255.0, c.gamma);
      // The allowed error is one table cell: 1/4096 for a 64 x 64 table, plus a small margin for
      // floating-point rounding.
      EXPECT_NEAR(black_ratio(t, static_cast<BYTE>(g)), want, 1.0 / cells + 1e-9)
          << "type " << c.type << " gray " << g;
    }
  }
  // The small table's tone follows its fixed first row: monotone, solid ends, about half at mid gray.
  Table fine(0);
  // Starts from all black, so gray 0 may give any ratio, and each lighter gray must then be no
  // darker than the one before.
  double last = 1.0;
  for (int g = 0; g <= 255; ++g) {
    const double r = black_ratio(fine, static_cast<BYTE>(g));
    EXPECT_LE(r, last) << "gray " << g;
    last = r;
  }
  EXPECT_DOUBLE_EQ(black_ratio(fine, 0), 1.0);
  EXPECT_DOUBLE_EQ(black_ratio(fine, 255), 0.0);
  EXPECT_NEAR(black_ratio(fine, 128), 0.5, 0.1);
}

TEST(GrayToHalftone, MatchesThePixelRuleInPlace) {
  // A fixed seed makes the random table and image the same on every run, so a failure can be
  // reproduced.
  std::mt19937 rng(11);
  const int tw = 7, th = 5;
  Bytes table(tw * th);
  for (BYTE& v : table) v = static_cast<BYTE>(rng());
  table[0] = 0;    // gray 0 never sets a bit, even against 0
  table[1] = 255;  // gray 255 always does
  for (int width : {1, 8, 13, 16, 31, 100}) {
    // Covers a negative starting row. Widths 1, 13, 31 and 100 leave padding bits in each line's
    // last byte.
    for (int first : {0, 3, 12, -2}) {
      const int lines = 9;
      Bytes img(static_cast<size_t>(width) * lines);
      for (BYTE& v : img) v = static_cast<BYTE>(rng() % 4 == 0 ? (rng() % 2 ? 0 : 255) : rng());
      Bytes buf = img;
      ASSERT_TRUE(iBitmap_GrayToHalftone(nullptr, buf.data(), table.data(), tw, th, first, width, lines));
      const size_t lb = (width + 7) / 8;
      for (int y = 0; y < lines; ++y) {
        // Wraps the table row even for negative sums. For first = -2, y = 0 and th = 5: -2 % 5 is
        // -2, plus 5 gives 3, and 3 % 5 is 3.
        const int row = ((first + y) % th + th) % th;
        for (int x = 0; x < width; ++x) {
          const BYTE g = img[static_cast<size_t>(y) * width + x], t = table[row * tw + x % tw];
          // The pixel rule: the bit is set when the gray reaches the cell value, but gray 0 is
          // never set and gray 255 is always set.
          const bool want = (g >= t && g != 0) || g == 255;
          ASSERT_EQ(bit(buf, lb, x, y), want)
              << "width " << width << " first " << first << " at " << x << "," << y;
        }
        // Padding bits past the width in each line's last byte must be clear.
        for (int x = width; x < static_cast<int>(lb * 8); ++x) ASSERT_FALSE(bit(buf, lb, x, y));
      }
    }
  }
  // A null table is refused.
  EXPECT_FALSE(iBitmap_GrayToHalftone(nullptr, table.data(), nullptr, tw, th, 0, 4, 1));
}

// With threshold 220, bits are set for grays above it. The first nine pixels pack as 0 0 1 1 0 1 0
// 1 | 1 into two output bytes per line.
TEST(GrayToLineart, ThresholdAndLineLayout) {
  // 220 stays clear, 221 is set.
  Bytes buf{0, 220, 221, 255, 10, 230, 220, 221, 255};
  ASSERT_TRUE(iBitmap_GrayToLineart(nullptr, buf.data(), 2, 9, 1, 220));
  EXPECT_EQ(buf[0], 0b00110101);
  EXPECT_EQ(buf[1], 0b10000000);
  // The threshold argument is the one used.
  Bytes low{100, 101, 0, 255};
  ASSERT_TRUE(iBitmap_GrayToLineart(nullptr, low.data(), 1, 4, 1, 100));
  EXPECT_EQ(low[0], 0b01010000);
  // Output lines of the given bytes, one after another: padding bytes are zero, bits beyond the
  // given bytes are dropped.
  Bytes two(2 * 20, 255);
  // Uses 4 bytes per line for 20 pixels: two full bytes, 0xF0 for the last four pixels, then a
  // zero padding byte. The second line starts at byte 4.
  ASSERT_TRUE(iBitmap_GrayToLineart(nullptr, two.data(), 4, 20, 2, 220));
  EXPECT_EQ((Bytes{two.begin(), two.begin() + 8}), (Bytes{0xFF, 0xFF, 0xF0, 0, 0xFF, 0xFF, 0xF0, 0}));
  Bytes cut(2 * 20, 255);
  // With 1 byte per line, only the first 8 pixels of each line survive, and the second line starts
  // at byte 1.
  ASSERT_TRUE(iBitmap_GrayToLineart(nullptr, cut.data(), 1, 20, 2, 220));
  EXPECT_EQ((Bytes{cut.begin(), cut.begin() + 2}), (Bytes{0xFF, 0xFF}));
  // Output lines longer than input lines would overwrite lines not yet read.
  Bytes small{255, 255};
  // The call is refused before any byte is written, so the input stays intact.
  EXPECT_FALSE(iBitmap_GrayToLineart(nullptr, small.data(), 4, 2, 1, 220));
  EXPECT_EQ(small, (Bytes{255, 255}));
}

TEST(ApplyFilter3x3, EdgesAndNeighbours) {
  constexpr int w = 4, h = 3;
  const Bytes img{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  // Arguments are the width, total lines, lines to filter, bits per pixel, kernel and kernel size.
  // The call returns the number of lines filtered, min(lines, total). Kernel bytes are read as
  // signed, so 244 is -12.
  auto run = [&](std::initializer_list<int> k, int lines, int total = 3) {
    Bytes buf = img;
    BYTE kernel[9];
    int i = 0;
    for (int v : k) kernel[i++] = static_cast<BYTE>(v);
    EXPECT_EQ(iBitmap_ApplyFilter3x3(nullptr, buf.data(), w, total, lines, 8, kernel, 3),
              std::min(lines, total));
    return buf;
  };
  EXPECT_EQ(run({0, 0, 0, 0, 1, 0, 0, 0, 0}, h), img);
  // The pixel above; the first line is repeated above.
  EXPECT_EQ(run({0, 1, 0, 0, 0, 0, 0, 0, 0}, h), (Bytes{10, 20, 30, 40, 10, 20, 30, 40, 50, 60, 70, 80}));
  // The pixel below; the last line repeats when the whole buffer is filtered, else the first
  // unfiltered line is the one below.
  EXPECT_EQ(run({0, 0, 0, 0, 0, 0, 0, 1, 0}, h),
            (Bytes{50, 60, 70, 80, 90, 100, 110, 120, 90, 100, 110, 120}));
  // Filtering 2 of 3 lines: the second line's neighbour below is the untouched third line.
  EXPECT_EQ(run({0, 0, 0, 0, 0, 0, 0, 1, 0}, 2),
            (Bytes{50, 60, 70, 80, 90, 100, 110, 120, 90, 100, 110, 120}));
  // Filtering only the first line: it takes the second line's values.
  EXPECT_EQ(run({0, 0, 0, 0, 0, 0, 0, 1, 0}, 1), (Bytes{50, 60, 70, 80, 50, 60, 70, 80, 90, 100, 110, 120}));
  // Left and right neighbours; edge pixels repeat outward.
  EXPECT_EQ(run({0, 0, 0, 1, 0, 0, 0, 0, 0}, h), (Bytes{10, 10, 20, 30, 50, 50, 60, 70, 90, 90, 100, 110}));
  EXPECT_EQ(run({0, 0, 0, 0, 0, 1, 0, 0, 0}, h), (Bytes{20, 30, 40, 40, 60, 70, 80, 80, 100, 110, 120, 120}));
  // Divisor = the kernel's sum; results limited to 0..255; a byte 244 is -12.
  EXPECT_EQ(run({1, 1, 1, 1, 1, 1, 1, 1, 1}, h)[5], (10 + 20 + 30 + 50 + 60 + 70 + 90 + 100 + 110) / 9);
  EXPECT_EQ(run({0, 0, 0, 0, 9, 0, 0, 0, 0}, h), img);                        // 9 x p / 9
  // -12 times any positive pixel is negative and is clipped to 0.
  EXPECT_EQ(run({0, 0, 0, 0, 244, 0, 0, 0, 0}, h), Bytes(12, 0));             // -12 x p, divisor 1
  // Pixel 0 sums the repeated first line above (10), itself (10) and the pixel below (50), then
  // divides by 9.
  EXPECT_EQ(run({0, 3, 0, 0, 3, 0, 0, 3, 0}, h)[0], (10 + 10 + 50) * 3 / 9);  // sum 9
  // The neighbours of the middle pixel (60) sum to 480 and the kernel sums to 36, giving 2160 / 36
  // = 60.
  EXPECT_EQ(run({5, 5, 5, 5, -4 & 0xFF, 5, 5, 5, 5}, h)[5], (5 * 480 - 4 * 60) / 36);
  // Work lines unavailable: nothing written.
  Bytes buf = img;
  const BYTE k[9] = {0, 1, 0, 0, 0, 0, 0, 0, 0};
  {
    nx::AllocFailureScope fail(0);
    // With the work-line allocation failing, the call reports 0 lines filtered, and the check
    // after the scope shows the buffer unchanged.
    EXPECT_EQ(iBitmap_ApplyFilter3x3(nullptr, buf.data(), w, h, h, 8, k, 3), 0);
  }
  EXPECT_EQ(buf, img);
  // 24-bit pixels and a kernel size of 5 are both refused with 0.
  EXPECT_EQ(iBitmap_ApplyFilter3x3(nullptr, buf.data(), w, h, h, 24, k, 3), 0);
  EXPECT_EQ(iBitmap_ApplyFilter3x3(nullptr, buf.data(), w, h, h, 8, k, 5), 0);
}

// The result is packed 1 bit per pixel into 2 bytes per line. x = 11 is bit 4 of a line's second
// byte, giving 0x10. The lines above and below stay clear.
TEST(QualityFilter, MarksEdgesAndKeepsWholeBytesPerLine) {
  // 12 pixels a line: one dark pixel at the right edge of the middle line. Its lines are 2 bytes.
  Bytes buf(12 * 3, 255);
  buf[12 + 11] = 0;
  ASSERT_TRUE(MISC_QualityFilter(buf.data(), 12, 3));
  EXPECT_EQ((Bytes{buf.begin(), buf.begin() + 6}), (Bytes{0, 0, 0, 0x10, 0, 0}));
  // A flat page has no edges.
  Bytes flat(64 * 8, 128);
  // A uniform gray of 64 x 8 gives 8 bytes a line; all 64 bytes of the result are checked.
  ASSERT_TRUE(MISC_QualityFilter(flat.data(), 64, 8));
  EXPECT_EQ((Bytes{flat.begin(), flat.begin() + 64}), Bytes(64, 0));
}

TEST(GammaTable, DensityCurves) {
  BYTE t[256];
  // Density 3 is the identity. Densities 7 and 1 are spot-checked against fixed values before the
  // general curve check.
  MISC_CreateGammaTable(t, 3);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
  MISC_CreateGammaTable(t, 7);
  EXPECT_EQ(t[128], 23);
  MISC_CreateGammaTable(t, 1);
  EXPECT_EQ(t[64], 147);
  struct Case {
    int density;
    float gamma;
  };
  for (Case c :
       {Case{1, 0.4f}, Case{2, 0.6f}, Case{4, 1.35f}, Case{5, 2.0f}, Case{6, 2.35f}, Case{7, 3.5f}}) {
    MISC_CreateGammaTable(t, c.density);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    for (int i = 0; i < 256; i += 17) {
      // Each density follows 255 * (i / 255)^gamma rounded to nearest, sampled every 17 levels so
      // both ends are included.
      EXPECT_EQ(t[i], static_cast<BYTE>(std::pow(i / 255.0f, c.gamma) * 255.0f + 0.5f))
          << c.density << " " << i;
    }
  }
  MISC_CreateGammaTable(t, 0);  // outside 1..7: neutral
  EXPECT_EQ(t[64], 64);
}

TEST(InvertBytes, ComplementsEveryByte) {
  // An odd length of 203 bytes, filled with varied byte values.
  Bytes b(203);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(i * 37);
  Bytes want = b;
  for (BYTE& v : want) v = static_cast<BYTE>(~v);
  nx::invert_bytes(b.data(), b.size());
  EXPECT_EQ(b, want);
}

class CustomHalftone : public nxtest::RootTest {
 protected:
  // Adds a printer whose HNAME, HWIDTH and HHEIGHT data name the table file and size, then opens
  // it for use. The caller closes the handle.
  HANDLE printer(const std::u16string& file, DWORD w, DWORD h) {
    nx::spool::PrinterDefinition def;
    def.name = u"HT Test " + std::u16string(1, static_cast<char16_t>(u'A' + count_++));
    def.port = u"NUL:";
    def.driver = u"NX Laser GDI";
    def.data = {nx::spool::sz_value(u"HNAME", file), nx::spool::dword_value(u"HWIDTH", w),
                nx::spool::dword_value(u"HHEIGHT", h)};
    std::string error;
    EXPECT_TRUE(nx::spool::add_printer(def, &error)) << error;
    PRINTER_DEFAULTS defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE hp = nullptr;
    EXPECT_TRUE(OpenPrinter(def.name.c_str(), &hp, &defaults));
    return hp;
  }
  // Gives each printer in one test its own name letter, so successive add_printer calls do not
  // clash.
  int count_ = 0;
};

TEST_F(CustomHalftone, ReadsExactlyTheNamedTableOrFallsBack) {
  const auto file = root() / "ht.bin";
  Bytes cells(20 * 18);
  // The file holds 360 bytes of value i, which wraps after 255. A correct read is recognised by
  // position.
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<BYTE>(i);
  imgtest::write_file(file, cells);
  const std::u16string name = nx::to_utf16(file.string());
  struct Case {
    std::u16string file;
    DWORD w, h;
    bool found;
  };
  const Case cases[] = {
      {name, 20, 18, true},          // exact
      {name, 20, 17, true},          // a longer file: its first w x h bytes
      {name, 19, 19, false},         // one byte short
      {name, 0, 18, false},          // no width
      {u"", 20, 18, false},          // no file
      {name, 5000, 1, false},        // out of range
      {name + u"x", 20, 18, false},  // missing file
  };
  for (const Case& c : cases) {
    HANDLE hp = printer(c.file, c.w, c.h);
    // Starts at 99 so the test shows that a failed read zeroes both sizes.
    DWORD w = 99, h = 99;
    BYTE* t = MISC_ReadHalftoneFile(hp, &w, &h);
    EXPECT_EQ(t != nullptr, c.found) << c.w << " x " << c.h;
    if (t) {
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
      // A successful read returns exactly the first w x h bytes of the file.
      EXPECT_EQ(Bytes(t, t + static_cast<size_t>(w) * h),
                Bytes(cells.begin(), cells.begin() + static_cast<long>(w * h)));
    } else {
      EXPECT_EQ(w, 0u);
      EXPECT_EQ(h, 0u);
    }
    MemFree(t);
    ClosePrinter(hp);
  }
}

}  // namespace
