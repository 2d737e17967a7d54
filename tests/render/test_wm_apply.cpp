// Stamping the watermark image on a page: placement by position, cutting at the page's edges, the
// bits past the watermark's width.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nx/alloc.h"
#include "nx/wm-file.h"

namespace {

// A 1-bit BMP in memory, rows top line first as the driver keeps it, every pixel black.
std::vector<BYTE> black_bmp(int w, int h) {
  const std::size_t stride = ((static_cast<std::size_t>(w) + 7) / 8 + 3) & ~std::size_t{3};
  std::vector<BYTE> b(62 + stride * static_cast<std::size_t>(h), 0);
  auto put32 = [&](std::size_t off, DWORD v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<BYTE>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<DWORD>(b.size()));
  put32(10, 62);
  put32(14, 40);
  put32(18, static_cast<DWORD>(w));
  put32(22, static_cast<DWORD>(h));
  b[26] = 1;
  b[28] = 1;
  return b;
}

struct Page {
  std::vector<BYTE> bmp;
  PageJob job;
  Page(int pageW, int pageH, int wmW, int wmH, DWORD mode, DWORD position) : bmp(black_bmp(wmW, wmH)) {
    job.fmWidth = pageW;
    job.fmHeight = pageH;
    job.fmWidthBytes = (pageW + 7) / 8;
    job.fmSize = static_cast<SIZE_T>(job.fmWidthBytes) * static_cast<SIZE_T>(pageH);
    job.fmBits = static_cast<BYTE*>(MemAlloc(job.fmSize));
    std::memset(job.fmBits, 0xFF, job.fmSize);
    job.pWMImage = bmp.data();
    job.WMImageSize = bmp.size();
    job.WMMode = mode;
    job.WMLayout = position;
  }
  ~Page() { MemFree(job.fmBits); }
  bool black(int x, int y) const {
    return !(job.fmBits[static_cast<std::size_t>(y * job.fmWidthBytes + x / 8)] & (0x80 >> (x % 8)));
  }
  // Bounding box of the black pixels: left, top, right, bottom (inclusive); -1s when none.
  std::array<int, 4> box() const {
    std::array<int, 4> b{-1, -1, -1, -1};
    for (int y = 0; y < job.fmHeight; ++y)
      for (int x = 0; x < job.fmWidth; ++x)
        if (black(x, y)) {
          if (b[0] < 0 || x < b[0]) b[0] = x;
          if (b[1] < 0) b[1] = y;
          b[2] = std::max(b[2], x);
          b[3] = y;
        }
    return b;
  }
};

TEST(WatermarkApply, PlacementByPosition) {
  struct Case {
    DWORD mode, position;
    std::array<int, 4> box;
  };
  // Page 256 x 200, watermark 64 x 40.
  const Case cases[] = {
      {PAGEJOB_WM_IMAGE, 0, {0, 0, 63, 39}},
      {PAGEJOB_WM_IMAGE, 1, {96, 0, 159, 39}},
      {PAGEJOB_WM_IMAGE, 2, {192, 0, 255, 39}},
      {PAGEJOB_WM_IMAGE, 4, {96, 80, 159, 119}},
      {PAGEJOB_WM_IMAGE, 8, {192, 160, 255, 199}},
      {PAGEJOB_WM_IMAGE, 6, {0, 160, 63, 199}},
      // a text watermark is page-sized and always placed at the top left
      {PAGEJOB_WM_TEXT, 8, {0, 0, 63, 39}},
  };
  for (const Case& c : cases) {
    Page p(256, 200, 64, 40, c.mode, c.position);
    WM_ApplyImageWaterMark(&p.job);
    EXPECT_EQ(p.box(), c.box) << "mode " << c.mode << " position " << c.position;
  }
}

TEST(WatermarkApply, WiderThanThePageAtBottomRightStartsAtTheLeftEdge) {
  Page p(128, 100, 200, 20, PAGEJOB_WM_IMAGE, 8);
  WM_ApplyImageWaterMark(&p.job);
  EXPECT_EQ(p.box(), (std::array<int, 4>{0, 80, 127, 99}));
}

TEST(WatermarkApply, TallerThanThePageInTheMiddleSkipsTheRowsAbove) {
  // 60 rows on a 20-line page, centred: rows 20..39 of the watermark land on the page. Mark row 20.
  Page p(64, 20, 64, 60, PAGEJOB_WM_IMAGE, 3);
  const std::size_t stride = 8;
  std::memset(p.bmp.data() + 62, 0xFF, stride * 60);      // all white
  std::memset(p.bmp.data() + 62 + stride * 20, 0x00, 8);  // row 20 black
  WM_ApplyImageWaterMark(&p.job);
  EXPECT_EQ(p.box(), (std::array<int, 4>{0, 0, 63, 0}));
}

TEST(WatermarkApply, OnlyTheValidBitsOfTheLastByteAreUsed) {
  // 100 pixels wide: byte 13 holds pixels 96..99 in its first four bits; the rest counts as white.
  Page p(128, 4, 100, 4, PAGEJOB_WM_IMAGE, 0);
  WM_ApplyImageWaterMark(&p.job);
  EXPECT_EQ(p.box(), (std::array<int, 4>{0, 0, 99, 3}));
}

TEST(WatermarkApply, NothingWithoutModeOrImageOrWithADamagedImage) {
  Page none(64, 8, 64, 8, PAGEJOB_WM_NONE, 0);
  WM_ApplyImageWaterMark(&none.job);
  EXPECT_EQ(none.box()[0], -1);
  Page missing(64, 8, 64, 8, PAGEJOB_WM_IMAGE, 0);
  missing.job.pWMImage = nullptr;
  WM_ApplyImageWaterMark(&missing.job);
  EXPECT_EQ(missing.box()[0], -1);
  Page cut(64, 8, 64, 8, PAGEJOB_WM_IMAGE, 0);
  cut.job.WMImageSize = 62 + 8 * 7;  // a row short of what the headers say
  WM_ApplyImageWaterMark(&cut.job);
  EXPECT_EQ(cut.box()[0], -1);
}

}  // namespace
