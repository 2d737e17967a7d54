// Halftoning with the device's user pattern: black ratio per gray level, no seam between bands,
// and the formats deeper than one bit.
#include <algorithm>
#include <cstdint>
#include <numeric>

#include "gdi_test_util.h"

using gditest::Bitmap;

namespace {

// A device whose user pattern is an 8 x 8 ordered dither with thresholds 4, 8, ..., 256 - 4.
struct HalftoneDevice {
  std::vector<BYTE> cell;
  HDEV hdev = nx::gdi::create_device();
  HalftoneDevice() {
    static const int bayer[64] = {0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,
                                  12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,
                                  3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,
                                  15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};
    for (int v : bayer) cell.push_back(static_cast<BYTE>(4 + v * 4 - (v == 63 ? 4 : 0)));
    GDIINFO gi{};
    gi.ulHTPatternSize = HT_PATSIZE_USER;
    gi.cxHTPat = gi.cyHTPat = 8;
    gi.pHTPatA = cell.data();
    gi.ulHTOutputFormat = HT_FORMAT_1BPP;
    DEVINFO di{};
    di.iDitherFormat = BMF_1BPP;
    nx::gdi::device_set_pdev(hdev, nullptr, gi, di);
  }
  ~HalftoneDevice() { nx::gdi::delete_device(hdev); }
  long thresholds_above(int g) const {
    return std::count_if(cell.begin(), cell.end(), [g](BYTE t) { return t > g; });
  }
};

// A 24-bpp source of one gray, halftoned onto a 1-bpp plane of the device.
void halftone_gray(const HalftoneDevice& dev, Bitmap& plane, BYTE gray, RECTL dst, POINTL org) {
  Bitmap src(dst.right - dst.left, dst.bottom - dst.top, BMF_24BPP, true, gray);
  ASSERT_TRUE(EngAssociateSurface(plane.hsurf(), dev.hdev, 0));
  RECTL sr{0, 0, src.cx(), src.cy()};
  ASSERT_TRUE(EngStretchBlt(plane.so(), src.so(), nullptr, nullptr, nullptr, nullptr, &org, &dst, &sr,
                            nullptr, HALFTONE));
}

TEST(GdiHalftone, BlackRatioFollowsThresholds) {
  HalftoneDevice dev;
  for (int g : {0, 1, 3, 4, 50, 127, 128, 200, 251, 252, 255}) {
    Bitmap plane(64, 64, BMF_1BPP, true, 0xFF);
    halftone_gray(dev, plane, static_cast<BYTE>(g), RECTL{0, 0, 64, 64}, POINTL{0, 0});
    // Each 8 x 8 cell has as many black pixels as thresholds above the gray.
    EXPECT_EQ(plane.count(0), dev.thresholds_above(g) * 64) << "gray " << g;
  }
}

// The same gray rectangle drawn on one 64-line plane and on four 16-line bands (each band shifted
// by its origin, halftone origin given in band coordinates as the driver does) is bit-identical.
TEST(GdiHalftone, NoSeamBetweenBands) {
  HalftoneDevice dev;
  const RECTL page_rect{3, 5, 61, 59};
  const BYTE gray = 100;
  Bitmap whole(64, 64, BMF_1BPP, true, 0xFF);
  halftone_gray(dev, whole, gray, page_rect, POINTL{0, 0});
  for (LONG band_height : {16, 13}) {
    for (LONG band_y = 0; band_y < 64; band_y += band_height) {
      const LONG h = std::min<LONG>(band_height, 64 - band_y);
      Bitmap band(64, h, BMF_1BPP, true, 0xFF);
      RECTL r{page_rect.left, page_rect.top - band_y, page_rect.right, page_rect.bottom - band_y};
      RECTL clipped{r.left, std::max<LONG>(r.top, 0), r.right, std::min<LONG>(r.bottom, h)};
      if (clipped.top >= clipped.bottom) continue;
      // The driver's formula: -(page position mod cell).
      POINTL org{0, -(band_y % 8)};
      Bitmap src(r.right - r.left, r.bottom - r.top, BMF_24BPP, true, gray);
      ASSERT_TRUE(EngAssociateSurface(band.hsurf(), dev.hdev, 0));
      RECTL sr{0, 0, src.cx(), src.cy()};
      CLIPOBJ* clip = nx::gdi::create_clip(nx::gdi::Region(RECTL{0, 0, 64, h}));
      ASSERT_TRUE(EngStretchBlt(band.so(), src.so(), nullptr, clip, nullptr, nullptr, &org, &r, &sr, nullptr,
                                HALFTONE));
      EngDeleteClip(clip);
      for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < 64; ++x)
          ASSERT_EQ(band.get(x, y), whole.get(x, band_y + y))
              << "band height " << band_height << " page row " << band_y + y;
    }
  }
}

// A colour brush on a 1-bpp plane (the driver answers DCR_HALFTONE) is halftoned with the same
// cell: gray = luminance of the colour, origin = brush origin.
TEST(GdiHalftone, SolidColourBrushOnOneBitIsHalftoned) {
  HalftoneDevice dev;
  Bitmap plane(32, 32, BMF_1BPP, true, 0xFF);
  ASSERT_TRUE(EngAssociateSurface(plane.hsurf(), dev.hdev, 0));
  const ULONG colour = RGB(200, 40, 90);  // gray (77*200 + 151*40 + 28*90) / 256 = 93
  BRUSHOBJ* brush = nx::gdi::create_solid_brush(dev.hdev, colour);
  EXPECT_EQ(brush->iSolidColor, 0xFFFFFFFFu);
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(brush), colour);
  RECTL rc{0, 0, 32, 32};
  POINTL org{3, 0};
  ASSERT_TRUE(
      EngBitBlt(plane.so(), nullptr, nullptr, nullptr, nullptr, &rc, nullptr, nullptr, brush, &org, 0xF0F0));
  EXPECT_EQ(plane.count(0), dev.thresholds_above(93) * 16);
  // The origin moves the dots: pixel (x, y) uses the cell at (x - 3, y).
  for (LONG x = 0; x < 32; ++x) {
    const BYTE t = dev.cell[(x + 8 - 3) % 8];
    EXPECT_EQ(plane.get(x, 0), 93u >= t ? 1u : 0u) << x;
  }
  nx::gdi::delete_brush(brush);
}

// HALFTONE onto an 8-bpp plane writes the gray (255 = white), onto 24 bpp the colour's B, G, R.
TEST(GdiHalftone, DeeperPlanesGetGrayAndColour) {
  Bitmap src(4, 1, BMF_24BPP);
  src.set(0, 0, 0xFF0000);  // red (B, G, R bytes read as 0x00RRGGBB)
  src.set(1, 0, 0x00FF00);
  src.set(2, 0, 0x0000FF);
  src.set(3, 0, 0xFFFFFF);
  Bitmap gray(4, 1, BMF_8BPP);
  Bitmap colour(4, 1, BMF_24BPP);
  RECTL r{0, 0, 4, 1};
  POINTL org{0, 0};
  ASSERT_TRUE(EngStretchBlt(gray.so(), src.so(), nullptr, nullptr, nullptr, nullptr, &org, &r, &r, nullptr,
                            HALFTONE));
  ASSERT_TRUE(EngStretchBlt(colour.so(), src.so(), nullptr, nullptr, nullptr, nullptr, &org, &r, &r, nullptr,
                            HALFTONE));
  EXPECT_EQ(gray.get(0, 0), (77u * 255) >> 8);
  EXPECT_EQ(gray.get(1, 0), (151u * 255) >> 8);
  EXPECT_EQ(gray.get(2, 0), (28u * 255) >> 8);
  EXPECT_EQ(gray.get(3, 0), 255u);
  for (LONG x = 0; x < 4; ++x) EXPECT_EQ(colour.get(x, 0), src.get(x, 0));
}

}  // namespace

// Paper-white and solid-black runs take a shortcut through the halftone; mixed rows, runs that
// start and end inside a byte and every destination bit offset still follow the per-pixel rule.
TEST(GdiHalftone, WhiteAndBlackRunsFollowThePixelRule) {
  HalftoneDevice dev;
  const LONG w = 77, h = 9;
  Bitmap src(w, h, BMF_24BPP, true, 0xFF);
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  for (LONG y = 0; y < h; ++y) {
    for (LONG x = 0; x < w; ++x) {
      const LONG run = (x + 3 * y) / 11 % 4;  // white, black, colour, gray near a threshold
      ULONG v = 0xFFFFFF;
      if (run == 1) v = 0;
      if (run == 2) v = next();
      if (run == 3) v = 0x010101u * static_cast<ULONG>(dev.cell[static_cast<std::size_t>(x % 64)]);
      src.set(x, y, v);
    }
  }
  auto gray_of = [](ULONG v) {
    return static_cast<int>((77 * ((v >> 16) & 0xFF) + 151 * ((v >> 8) & 0xFF) + 28 * (v & 0xFF)) >> 8);
  };
  for (LONG left : {0, 3, 8, 13}) {
    Bitmap plane(left + w + 5, h + 2, BMF_1BPP, true, 0x00);
    ASSERT_TRUE(EngAssociateSurface(plane.hsurf(), dev.hdev, 0));
    RECTL dst{left, 1, left + w, 1 + h};
    RECTL sr{0, 0, w, h};
    POINTL org{0, 0};
    ASSERT_TRUE(EngStretchBlt(plane.so(), src.so(), nullptr, nullptr, nullptr, nullptr, &org, &dst, &sr,
                              nullptr, HALFTONE));
    for (LONG y = 0; y < h; ++y) {
      for (LONG x = 0; x < w; ++x) {
        const LONG dx = left + x, dy = 1 + y;
        const int t = std::max(1, int{dev.cell[static_cast<std::size_t>((dy % 8) * 8 + dx % 8)]});
        const ULONG want = gray_of(src.get(x, y)) >= t ? 1u : 0u;
        ASSERT_EQ(plane.get(dx, dy), want) << "left " << left << ", pixel " << x << "," << y;
      }
    }
  }
}

// An 8-bpp gray source (the PDF renderer's gray pages) is halftoned straight from its rows, 16
// pixels at a time: every pixel still follows the rule, whatever the row's start bit, width and
// halftone origin.
TEST(GdiHalftone, GraySourceFollowsThePixelRule) {
  HalftoneDevice dev;
  const LONG w = 203, h = 11;
  Bitmap src(w, h, BMF_8BPP, true, 0xFF);
  std::uint32_t seed = 777;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
  for (LONG y = 0; y < h; ++y) {
    for (LONG x = 0; x < w; ++x) {
      const LONG run = (x + 5 * y) / 19 % 4;  // white, black, any gray, gray on a threshold
      ULONG v = 0xFF;
      if (run == 1) v = 0;
      if (run == 2) v = next();
      if (run == 3) v = dev.cell[static_cast<std::size_t>((y % 8) * 8 + x % 8)];
      src.set(x, y, v);
    }
  }
  for (LONG left : {0, 1, 8, 21}) {
    for (POINTL org : {POINTL{0, 0}, POINTL{3, 5}}) {
      Bitmap plane(left + w + 5, h + 2, BMF_1BPP, true, 0x00);
      ASSERT_TRUE(EngAssociateSurface(plane.hsurf(), dev.hdev, 0));
      RECTL dst{left, 1, left + w, 1 + h};
      RECTL sr{0, 0, w, h};
      ASSERT_TRUE(EngStretchBlt(plane.so(), src.so(), nullptr, nullptr, nullptr, nullptr, &org, &dst, &sr,
                                nullptr, HALFTONE));
      for (LONG y = 0; y < h; ++y) {
        for (LONG x = 0; x < w; ++x) {
          const LONG dx = left + x, dy = 1 + y;
          const auto cx = static_cast<std::size_t>(((dx - org.x) % 8 + 8) % 8);
          const auto cy = static_cast<std::size_t>(((dy - org.y) % 8 + 8) % 8);
          const int t = std::max(1, int{dev.cell[cy * 8 + cx]});
          const ULONG want = static_cast<int>(src.get(x, y)) >= t ? 1u : 0u;
          ASSERT_EQ(plane.get(dx, dy), want) << "left " << left << ", pixel " << x << "," << y;
        }
      }
    }
  }
}
