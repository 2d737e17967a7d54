// Stamping the job's watermark image onto a 1-bit page.
#include <algorithm>
#include <cstring>

#include "nx/dbglog.h"
#include "nx/le-bytes.h"
#include "nx/wm-file.h"

namespace {

using nx::le16;
using nx::le32;

struct Watermark {
  const BYTE* rows = nullptr;  // top line first
  LONG width = 0, height = 0;
  std::size_t stride = 0;
};

// The watermark's geometry from its headers (an information header, or the 12-byte core header),
// checked against the block so that no row is read past its end.
bool watermark_of(const BYTE* bmp, SIZE_T size, Watermark& out) {
  constexpr SIZE_T kFileHeader = 14;
  if (!bmp || size < kFileHeader + 12) return false;
  const DWORD offset = le32(bmp + 10);
  const DWORD header = le32(bmp + kFileHeader);
  LONG w = 0, h = 0;
  WORD bits = 0;
  if (header == 12) {
    w = le16(bmp + kFileHeader + 4);
    h = static_cast<SHORT>(le16(bmp + kFileHeader + 6));
    bits = le16(bmp + kFileHeader + 10);
  } else {
    if (header < 40 || size < kFileHeader + 40) return false;
    w = static_cast<LONG>(le32(bmp + kFileHeader + 4));
    h = static_cast<LONG>(le32(bmp + kFileHeader + 8));
    bits = le16(bmp + kFileHeader + 14);
  }
  if (h < 0) h = -h;
  if (bits != 1 || w <= 0 || h <= 0) return false;
  const std::size_t stride = ((static_cast<std::size_t>(w) + 7) / 8 + 3) & ~std::size_t{3};
  if (offset > size || stride * static_cast<std::size_t>(h) > size - offset) return false;
  out = Watermark{bmp + offset, w, h, stride};
  return true;
}

}  // namespace

void WM_ApplyImageWaterMark(PageJob* lpJob) {
  constexpr const char* kFn = "WM_ApplyImageWaterMark";
  if (lpJob->WMMode == PAGEJOB_WM_NONE) {
    Dbg_Log(kFn, "wmType = 0, exit");
    return;
  }
  Watermark wm;
  if (!lpJob->pWMImage) {
    Dbg_Log(kFn, "lpWM NULL!");
    return;
  }
  if (!watermark_of(lpJob->pWMImage, lpJob->WMImageSize, wm)) {
    Dbg_LogError(kFn, "the watermark image is not a whole 1-bit bitmap");
    return;
  }
  const LONG W = lpJob->fmWidth, H = lpJob->fmHeight;
  const std::size_t S = static_cast<std::size_t>(lpJob->fmWidthBytes);
  if (!lpJob->fmBits || W <= 0 || H <= 0 || S * 8 < static_cast<std::size_t>(W) ||
      S * static_cast<std::size_t>(H) > lpJob->fmSize)
    return;

  const int p = lpJob->WMMode == PAGEJOB_WM_IMAGE ? static_cast<int>(lpJob->WMLayout) : 0;
  LONG x = 0;
  if (p % 3 != 0) {
    x = W - wm.width;
    if (p % 3 == 1) x /= 2;
  }
  // A watermark wider than the page starts at the page's left edge.
  const LONG dstX = std::max<LONG>(x, 0) / 8;
  Dbg_Log(kFn, "DstX : %d", static_cast<int>(dstX));
  LONG y = 0;
  if (p / 3 == 1) y = (H - wm.height) / 2;
  if (p / 3 == 2) y = H - wm.height;
  Dbg_Log(kFn, "DstY : %d", static_cast<int>(y));
  if (y >= H) return;

  LONG skip = wm.height;
  const LONG usingLines = std::min<LONG>(y < 0 ? -y : 0, skip);
  skip -= usingLines;
  const LONG leftlines = std::min({H - y, H, skip});
  const LONG SkipSource = std::max<LONG>(y, 0);
  skip -= leftlines;
  // The watermark rows start after the ones above the page.
  const LONG firstRow = usingLines;
  Dbg_Log(kFn, "SkipSource = %d", static_cast<int>(SkipSource));
  Dbg_Log(kFn, "usingLines = %d", static_cast<int>(usingLines));
  Dbg_Log(kFn, "leftlines = %d", static_cast<int>(leftlines));
  Dbg_Log(kFn, "skiplines = %d", static_cast<int>(skip));

  const LONG wmBytes = (wm.width + 7) / 8;
  const int tailBits = static_cast<int>(wm.width % 8);
  const BYTE tailMask = tailBits ? static_cast<BYTE>(0xFF >> tailBits) : 0;  // bits past the width: white
  for (LONG i = 0; i < leftlines; ++i) {
    BYTE* page = lpJob->fmBits + static_cast<std::size_t>(SkipSource + i) * S;
    const BYTE* src = wm.rows + static_cast<std::size_t>(firstRow + i) * wm.stride;
    for (LONG k = 0;; ++k) {
      if ((dstX + k) * 8 >= W) break;  // "pixndx out of bound"
      if (k >= wmBytes) break;         // "waterndx out of bound"
      BYTE b = src[k];
      if (k == wmBytes - 1 && tailBits) b = static_cast<BYTE>(b | tailMask);
      page[dstX + k] &= b;
    }
  }
}
