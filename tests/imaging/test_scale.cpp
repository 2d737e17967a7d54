// Bilinear scaling: whole-image results, band streams, and BMP files scaled block by block.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "imaging_test_util.h"
#include "nx/alloc.h"
#include "nx/bitmap-scale.h"
#include "nx_test_root.h"

namespace {

using imgtest::Bytes;

// Lets unique_ptr release the context through delete_imaging_context.
struct ContextDeleter {
  void operator()(nx::ImagingContext* c) const { nx::delete_imaging_context(c); }
};
using Context = std::unique_ptr<nx::ImagingContext, ContextDeleter>;
Context make_context() {
  return Context(nx::new_imaging_context());
}

// Truncates the scaled size. For example, 47 lines at 0.25 give 11.75, so 11 lines.
int target_lines(int srcHigh, float rate) {
  return static_cast<int>(static_cast<float>(srcHigh) * rate);
}
int target_width(int srcWidth, float rate) {
  return static_cast<int>(static_cast<float>(srcWidth) * rate);
}

Bytes scale_whole(const Bytes& src, int w, int h, float xr, float yr, int* lines = nullptr) {
  auto ctx = make_context();
  const int tw = target_width(w, xr);
  // The output buffer has one spare line and is filled with 0xEE; it is cut back to the lines
  // actually written.
  Bytes dst(static_cast<size_t>(tw) * (target_lines(h, yr) + 1), 0xEE);
  const int n = iBitmap_ScaleProcess(ctx.get(), src.data(), w, h, h, dst.data(), tw, xr, yr, 8);
  // Calling with null buffers and zero sizes ends the stream and releases the context's scaling
  // state, as ReleaseAndRestart checks.
  iBitmap_ScaleProcess(ctx.get(), nullptr, 0, 0, 0, nullptr, 0, 0, 0, 8);
  if (lines) *lines = n;
  dst.resize(static_cast<size_t>(tw) * n);
  return dst;
}

// Feeds the image in bands of `band` lines, each in its own exact-size buffer so that a read past
// the band is caught by the address sanitizer. Returns the lines of each call in `counts`.
Bytes scale_bands(const Bytes& src, int w, int h, float xr, float yr, int band,
                  std::vector<int>* counts = nullptr) {
  auto ctx = make_context();
  const int tw = target_width(w, xr);
  Bytes out;
  for (int y = 0; y < h; y += band) {
    const int n = std::min(band, h - y);
    Bytes piece(src.begin() + static_cast<long>(y) * w, src.begin() + static_cast<long>(y + n) * w);
    // Sizes each band's output from scale_max_lines, so writing beyond that room would be caught.
    const int room = nx::scale_max_lines(n, yr);
    auto dst = std::make_unique<BYTE[]>(static_cast<size_t>(tw) * room);
    const int got = iBitmap_ScaleProcess(ctx.get(), piece.data(), w, h, n, dst.get(), tw, xr, yr, 8);
    EXPECT_LE(got, room) << "band at " << y;
    if (counts) counts->push_back(got);
    out.insert(out.end(), dst.get(), dst.get() + static_cast<size_t>(tw) * got);
  }
  // Ends the stream after the last band, as scale_whole does.
  iBitmap_ScaleProcess(ctx.get(), nullptr, 0, 0, 0, nullptr, 0, 0, 0, 8);
  return out;
}

// The bilinear sum written out term by term, for comparison.
BYTE reference_pixel(const Bytes& src, int w, int h, float xr, float yr, int i, int k) {
  // When shrinking, sampling starts 1 - xr into the source. At 0.5, output 0 samples at 0.5. When
  // enlarging, sampling starts at 0. At a rate of exactly 1, both forms add 0.
  float sx = static_cast<float>(i) / xr + (xr > 1 ? 0.0f : 1.0f - xr);
  sx = std::min(sx, static_cast<float>(w - 1));
  float sy = static_cast<float>(k) / yr + (yr <= 1 ? 1.0f - yr : 0.0f);
  sy = std::min(sy, static_cast<float>(h - 1));
  const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
  // The right and lower neighbours are clamped to the last pixel, so edge samples blend a pixel
  // with itself.
  const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float fx = sx - x0, fy = sy - y0;
  auto p = [&](int x, int y) { return static_cast<float>(src[static_cast<size_t>(y) * w + x]); };
  const float v = p(x1, y1) * fx * fy + p(x1, y0) * fx * (1 - fy) + p(x0, y0) * (1 - fx) * (1 - fy) +
                  p(x0, y1) * (1 - fx) * fy + 0.9f;
  return static_cast<BYTE>(std::min(v, 255.0f));
}

TEST(ScaleProcess, IdentityReproducesTheSource) {
  const Bytes src = imgtest::gray_image(37, 23);
  int lines = 0;
  EXPECT_EQ(scale_whole(src, 37, 23, 1.0f, 1.0f, &lines), src);
  EXPECT_EQ(lines, 23);
}

TEST(ScaleProcess, WhiteNextToWhiteStaysWhite) {
  // Bilinear weights sum to one, so an all-white image stays 255 after the 0.9 and the clamp.
  const Bytes src(64 * 40, 255);
  for (float r : {0.5f, 0.7f, 1.41f, 2.0f}) {
    const Bytes out = scale_whole(src, 64, 40, r, r);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(std::count(out.begin(), out.end(), 255), static_cast<long>(out.size())) << "rate " << r;
  }
}

TEST(ScaleProcess, HalfOfAHundredInOneCallAndInBandsOfTen) {
  const Bytes src = imgtest::gray_image(100, 100);
  int lines = 0;
  const Bytes whole = scale_whole(src, 100, 100, 0.5f, 0.5f, &lines);
  EXPECT_EQ(lines, 50);
  std::vector<int> counts;
  EXPECT_EQ(scale_bands(src, 100, 100, 0.5f, 0.5f, 10, &counts), whole);
  // 100 lines in bands of 10 at half size give 5 lines per band and 50 in total.
  EXPECT_EQ(counts, std::vector<int>(10, 5));
}

TEST(ScaleProcess, SamplesBetweenPixelsWhenShrinkingAndFromTheFirstWhenEnlarging) {
  // One line 0, 10, 20, ... : one half samples at 0.5, 2.5, ... (5, 25, ...); two samples at
  // 0, 0.5, 1, ... (0, 5, 10, ...), each plus the 0.9 that truncates away.
  Bytes src(8);
  for (int i = 0; i < 8; ++i) src[i] = static_cast<BYTE>(i * 10);
  auto ctx = make_context();
  Bytes half(4 * 2);
  Bytes src2 = src;
  src2.insert(src2.end(), src.begin(), src.end());  // two equal lines
  // Two source lines at half size yield one output line.
  ASSERT_EQ(iBitmap_ScaleProcess(ctx.get(), src2.data(), 8, 2, 2, half.data(), 4, 0.5f, 0.5f, 8), 1);
  EXPECT_EQ((Bytes{half.begin(), half.begin() + 4}), (Bytes{5, 25, 45, 65}));
  iBitmap_ScaleProcess(ctx.get(), nullptr, 0, 0, 0, nullptr, 0, 0, 0, 8);
  Bytes dbl(16 * 4);
  ASSERT_EQ(iBitmap_ScaleProcess(ctx.get(), src2.data(), 8, 2, 2, dbl.data(), 16, 2.0f, 2.0f, 8), 4);
  EXPECT_EQ((Bytes{dbl.begin(), dbl.begin() + 16}),
            (Bytes{0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 70}));
}

TEST(ScaleProcess, MatchesTheBilinearSumWithinOneLevel) {
  const int w = 61, h = 47;
  const Bytes src = imgtest::gray_image(w, h, 7);
  for (float r : {0.25f, 0.496f, 0.75f, 1.0f, 1.41f, 2.0f, 3.3f}) {
    int lines = 0;
    const Bytes out = scale_whole(src, w, h, r, r, &lines);
    const int tw = target_width(w, r);
    ASSERT_EQ(lines, target_lines(h, r));
    int worst = 0;
    for (int k = 0; k < lines; ++k) {
      for (int i = 0; i < tw; ++i) {
        worst = std::max(
            worst, std::abs(out[static_cast<size_t>(k) * tw + i] - reference_pixel(src, w, h, r, r, i, k)));
      }
    }
    // The engine may differ from the float reference by at most one level at every rate.
    EXPECT_LE(worst, 1) << "rate " << r;
  }
}

TEST(ScaleProcess, AnyBandHeightGivesTheWholeImageResult) {
  const int w = 53, h = 71;
  const Bytes src = imgtest::gray_image(w, h, 3);
  struct Case {
    float xr, yr;
  };
  for (Case c : {Case{0.5f, 0.5f}, Case{0.496f, 0.496f}, Case{1.0f, 1.0f}, Case{1.41f, 1.41f},
                 Case{2.0f, 2.0f}, Case{4.0f, 4.0f}, Case{0.8f, 1.7f}, Case{3.0f, 0.3f}}) {
    int lines = 0;
    const Bytes whole = scale_whole(src, w, h, c.xr, c.yr, &lines);
    EXPECT_EQ(lines, target_lines(h, c.yr));
    // Covers bands of one line, and a band of 70, which leaves a last band of a single line.
    for (int band : {1, 2, 3, 10, 37, 70}) {
      EXPECT_EQ(scale_bands(src, w, h, c.xr, c.yr, band), whole)
          << c.xr << " x " << c.yr << ", bands of " << band;
    }
  }
}

TEST(ScaleProcess, EnlargingHoldsBackTheLineThatNeedsTheNextBand) {
  // At 2x, target line 19 lies between source lines 9 and 10: it waits for the second band.
  const Bytes src = imgtest::gray_image(16, 30);
  std::vector<int> counts;
  scale_bands(src, 16, 30, 2.0f, 2.0f, 10, &counts);
  // The per-band counts sum to 60, which is 30 source lines times 2.
  EXPECT_EQ(counts, (std::vector<int>{19, 20, 21}));
}

TEST(ScaleProcess, ThreeBytePixelsScaleEachChannel) {
  const int w = 9, h = 5;
  Bytes rgb(static_cast<size_t>(w) * h * 3);
  // Each channel is constant, so any interpolation must return the same three values.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<BYTE>(i % 3 == 0 ? 200 : i % 3 == 1 ? 100 : 0);
  auto ctx = make_context();
  Bytes dst(18 * 3 * 10);
  ASSERT_EQ(iBitmap_ScaleProcess(ctx.get(), rgb.data(), w, h, h, dst.data(), 18, 2.0f, 2.0f, 24), 10);
  for (size_t i = 0; i < dst.size(); i += 3) {
    ASSERT_EQ((Bytes{dst[i], dst[i + 1], dst[i + 2]}), (Bytes{200, 100, 0})) << "pixel " << i / 3;
  }
}

TEST(ScaleProcess, ReleaseAndRestart) {
  const Bytes a = imgtest::gray_image(20, 20, 1), b = imgtest::gray_image(30, 10, 2);
  auto ctx = make_context();
  Bytes dst(40 * 40);
  ASSERT_EQ(iBitmap_ScaleProcess(ctx.get(), a.data(), 20, 20, 20, dst.data(), 40, 2.0f, 2.0f, 8), 40);
  // The block stays allocated after the whole image has been processed, until the stream is ended.
  EXPECT_NE(ctx->scale.block, nullptr);
  // A finished stream given a new image starts over instead of returning nothing.
  Bytes dst2(15 * 5);
  ASSERT_EQ(iBitmap_ScaleProcess(ctx.get(), b.data(), 30, 10, 10, dst2.data(), 15, 0.5f, 0.5f, 8), 5);
  EXPECT_EQ(dst2, scale_whole(b, 30, 10, 0.5f, 0.5f));
  // Ending the stream returns 0 and clears the block, consumed and produced.
  EXPECT_EQ(iBitmap_ScaleProcess(ctx.get(), nullptr, 0, 0, 0, nullptr, 0, 0, 0, 8), 0);
  EXPECT_EQ(ctx->scale.block, nullptr);
  EXPECT_EQ(ctx->scale.consumed, 0);
  EXPECT_EQ(ctx->scale.produced, 0);
}

TEST(ScaleProcess, FailedAllocationAndBadArgumentsWriteNothing) {
  const Bytes src = imgtest::gray_image(20, 20);
  auto ctx = make_context();
  Bytes dst(40 * 40, 0xEE);
  {
    // With allocation failing, the call returns 0, leaves no block and writes nothing.
    nx::AllocFailureScope fail(0);
    EXPECT_EQ(iBitmap_ScaleProcess(ctx.get(), src.data(), 20, 20, 20, dst.data(), 40, 2.0f, 2.0f, 8), 0);
  }
  EXPECT_EQ(ctx->scale.block, nullptr);
  EXPECT_EQ(dst, Bytes(40 * 40, 0xEE));
  // A null context, zero or NaN rate, 4-bit pixels and zero width each return 0, and the output
  // stays untouched.
  EXPECT_EQ(iBitmap_ScaleProcess(nullptr, src.data(), 20, 20, 20, dst.data(), 40, 2.0f, 2.0f, 8), 0);
  EXPECT_EQ(iBitmap_ScaleProcess(ctx.get(), src.data(), 20, 20, 20, dst.data(), 40, 0.0f, 2.0f, 8), 0);
  EXPECT_EQ(iBitmap_ScaleProcess(ctx.get(), src.data(), 20, 20, 20, dst.data(), 40, 2.0f, NAN, 8), 0);
  EXPECT_EQ(iBitmap_ScaleProcess(ctx.get(), src.data(), 20, 20, 20, dst.data(), 40, 2.0f, 2.0f, 4), 0);
  EXPECT_EQ(iBitmap_ScaleProcess(ctx.get(), src.data(), 0, 20, 20, dst.data(), 40, 2.0f, 2.0f, 8), 0);
  EXPECT_EQ(dst, Bytes(40 * 40, 0xEE));
}

// ---- BMP files ----

class FitRatioScale : public nxtest::RootTest {
 protected:
  std::string path(const char* name) const { return (root() / name).string(); }
  // An 8-bit gray BMP of the image (lines in file order).
  std::string gray_bmp(const char* name, const Bytes& img, int w, int h) const {
    const std::string p = path(name);
    // Pads each line to the BMP stride for 8 bits before writing a 300 dpi file.
    const Bytes px = imgtest::to_strided(img, w, h, nx::bmp_stride(8, w));
    EXPECT_EQ(iBitmap_CreateBMP(nullptr, p.c_str(), 8, 300, w, h, px.data()), 1);
    return p;
  }
};

TEST_F(FitRatioScale, TargetSizePerTypeAndRatio) {
  const Bytes img = imgtest::gray_image(100, 100);
  const std::string src = gray_bmp("src.bmp", img, 100, 100);
  const std::string rect = gray_bmp("rect.bmp", imgtest::gray_image(200, 100), 200, 100);
  struct Case {
    const std::string* source;
    int nWidth, nHeight;
    float ratio;
    int type;
    int w, h;
  };
  // Type 2 fits inside the target keeping the aspect ratio: 100 x 100 fits 200 x 100 as 100 x 100,
  // and fits 300 x 600 as 300 x 300.
  const Case cases[] = {
      {&src, 200, 100, 1.0f, 2, 100, 100},                                       // fit inside, aspect kept
      {&src, 300, 600, 1.0f, 2, 300, 300}, {&src, 200, 100, 1.0f, 0, 100, 100},  // keep the size
      {&src, 150, 80, 1.0f, 3, 150, 80},                                         // stretch
      {&rect, 100, 100, 0.5f, 0, 50, 25},                                        // fitted (0.5) then x 0.5
      {&rect, 100, 100, 0.5f, 2, 100, 50},                                       // fitted only
  };
  for (const Case& c : cases) {
    const std::string out = path("out.bmp");
    ASSERT_EQ(iBitmap_BMPFitRatioScale(nullptr, c.source->c_str(), out.c_str(), c.nWidth, c.nHeight, c.ratio,
                                       1, c.type),
              1);
    const auto r = imgtest::read_bmp(out);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.layout.width, c.w) << c.nWidth << "x" << c.nHeight << " type " << c.type << " ratio "
                                   << c.ratio;
    EXPECT_EQ(r.layout.height, c.h) << c.nWidth << "x" << c.nHeight << " type " << c.type << " ratio "
                                    << c.ratio;
    // The output keeps the source's 300 dpi and 8 bits.
    EXPECT_EQ(r.layout.dpi, 300);
    EXPECT_EQ(r.layout.bits, 8);
  }
  // Keeping the size copies the pixels.
  const std::string same = path("same.bmp");
  ASSERT_EQ(iBitmap_BMPFitRatioScale(nullptr, src.c_str(), same.c_str(), 10, 10, 1.0f, 2, 1), 1);
  // The output must equal the source file byte for byte.
  EXPECT_TRUE(imgtest::same_bytes(imgtest::read_file(src), imgtest::read_file(same)));
}

TEST_F(FitRatioScale, BlocksGiveTheInMemoryResult) {
  // 4000 pixels a line: the 6.4 MB budget holds 1612 lines, so 2000 lines take two blocks.
  for (float r : {0.5f, 1.3f}) {
    const int w = 4000, h = 2000;
    const Bytes img = imgtest::gray_image(w, h, 5);
    const std::string src = gray_bmp("big.bmp", img, w, h);
    const std::string out = path("big-out.bmp");
    // The very large height leaves the width as the limit, so the rate is set by the width alone.
    ASSERT_EQ(iBitmap_BMPFitRatioScale(nullptr, src.c_str(), out.c_str(), static_cast<int>(w * r), 1000000,
                                       1.0f, 1, 2),
              1);
    const auto got = imgtest::read_bmp(out);
    ASSERT_TRUE(got.ok);
    // Recomputes the rate from the truncated target width, as the fitted scale sees it, so the
    // in-memory result uses the same rate.
    const float rate = static_cast<float>(static_cast<int>(w * r)) / w;
    EXPECT_TRUE(imgtest::same_bytes(scale_whole(img, w, h, rate, rate), got.packed)) << "rate " << r;
  }
}

TEST_F(FitRatioScale, ErrorCodes) {
  const std::string src = gray_bmp("src.bmp", imgtest::gray_image(20, 20), 20, 20);
  const std::string out = path("out.bmp");
  // Empty source, null output, a seventh argument of 3 and a zero ratio each give -7.
  EXPECT_EQ(iBitmap_BMPFitRatioScale(nullptr, "", out.c_str(), 10, 10, 1.0f, 1, 3), -7);
  EXPECT_EQ(iBitmap_BMPFitRatioScale(nullptr, src.c_str(), nullptr, 10, 10, 1.0f, 1, 3), -7);
  EXPECT_EQ(iBitmap_BMPFitRatioScale(nullptr, src.c_str(), out.c_str(), 10, 10, 1.0f, 3, 3), -7);
  EXPECT_EQ(iBitmap_BMPFitRatioScale(nullptr, src.c_str(), out.c_str(), 10, 10, 0.0f, 1, 3), -7);
  // An unopenable source or output path gives -4.
  EXPECT_EQ(iBitmap_BMPFitRatioScale(nullptr, path("missing.bmp").c_str(), out.c_str(), 10, 10, 1.0f, 1, 3),
            -4);
  EXPECT_EQ(
      iBitmap_BMPFitRatioScale(nullptr, src.c_str(), path("no/such/dir.bmp").c_str(), 10, 10, 1.0f, 1, 3),
      -4);
  // A stretch to nothing.
  EXPECT_EQ(iBitmap_BMPFitRatioScale(nullptr, src.c_str(), out.c_str(), 0, 10, 1.0f, 1, 3), -3);
  // Pixels smaller than a byte cannot be interpolated.
  const std::string mono = path("mono.bmp");
  ASSERT_EQ(iBitmap_CreateBMP(nullptr, mono.c_str(), 1, 600, 20, 20), 1);
  EXPECT_EQ(iBitmap_BMPFitRatioScale(nullptr, mono.c_str(), out.c_str(), 10, 10, 1.0f, 1, 3), -3);
  // A file cut short inside its pixels.
  Bytes b = imgtest::read_file(src);
  b.resize(b.size() - 1);
  imgtest::write_file(path("short.bmp"), b);
  // A file one byte short of its pixels gives -5.
  EXPECT_EQ(iBitmap_BMPFitRatioScale(nullptr, path("short.bmp").c_str(), out.c_str(), 10, 10, 1.0f, 1, 3),
            -5);
  // Out of memory while scaling; the context given is released afterwards.
  nx::ImagingContext* ctx = nx::new_imaging_context();
  {
    nx::AllocFailureScope fail(1, true);
    // An allocation failure while scaling gives -1, and the check after the scope shows the given
    // context's block released.
    EXPECT_EQ(iBitmap_BMPFitRatioScale(ctx, src.c_str(), out.c_str(), 10, 10, 1.0f, 1, 3), -1);
  }
  EXPECT_EQ(ctx->scale.block, nullptr);
  nx::delete_imaging_context(ctx);
}

}  // namespace
