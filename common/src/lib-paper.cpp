// Fit-to-paper scale and the rotation rule.
#include "nx/lib-paper.h"

#include <algorithm>
#include <cmath>

#include "nx/dbglog.h"
#include "nx/misc-printerdata.h"

namespace {

constexpr DWORD kHeronLongPaper = 0x00080000;  // DriverFeature bit 19: long paper, no vertical margin
constexpr LONG kDefaultPageMargin = 43;        // 0.1 mm

bool is_custom(int code) {
  return code == 0 || code == 256;
}

struct Size {
  long long w;  // 0.01 mm
  long long h;  // 0.01 mm
};

Size paper_size(std::span<const PAPERFORMAT> list, int code, LONG customWidth, LONG customLength) {
  if (is_custom(code))
    return {static_cast<long long>(customWidth) * 10, static_cast<long long>(customLength) * 10};
  const int idx = Lib_LocatePaperFormatIdx(list, code);
  // An unknown code yields a zero size, which the printable-area check below turns into 100 %.
  if (idx < 0 || static_cast<std::size_t>(idx) >= list.size()) return {0, 0};
  return {list[static_cast<std::size_t>(idx)].PaperWidth, list[static_cast<std::size_t>(idx)].PaperLength};
}

}  // namespace

WORD Lib_CalculatePaperResizeScale(std::span<const PAPERFORMAT> paperList, DWORD /*ScaleOption*/,
                                   DWORD /*BookletMode*/, DWORD N, int srcCode, LONG customWidth,
                                   LONG customLength, int targetCode, HANDLE hPrinter, DWORD DriverFeature) {
  DbgScope scope("Lib_CalculatePaperResizeScale");
  long long page_margin = kDefaultPageMargin;
  if (Dbg_IsOn()) page_margin = MISC_GetPrinterDataDWORD(hPrinter, u"PageMargin", kDefaultPageMargin);
  // The margins of both sides in 0.01 mm: 43 (0.1 mm) gives 860, that is 4.3 mm on each side.
  const long long margin = 20 * page_margin;
  if (N == 0) N = 1;
  const long long root = static_cast<long long>(std::sqrt(static_cast<double>(N)));
  long long margin_h = margin;
  if (N >= 2) {
    const long long cells = static_cast<long long>(std::max(std::sqrt(static_cast<double>(N)), 2.0));
    // Adds one margin width per gap between cells across: N = 4 gives cells = 2 and margin_h = 860
    // + 430 = 1290.
    margin_h += page_margin * 10 * (cells - 1);
  }
  const long long margin_v = (DriverFeature & kHeronLongPaper) ? 0 : margin;

  Size src = paper_size(paperList, srcCode, customWidth, customLength);
  Size dst = paper_size(paperList, targetCode, customWidth, customLength);
  src.w -= margin;
  src.h -= margin_v;
  const long long W = dst.w - margin_h;
  const long long H = dst.h - margin_v;
  // A paper smaller than its margins has no printable area to fit: keep the page at 100 % rather
  // than divide by zero or return a negative scale.
  if (src.w <= 0 || src.h <= 0 || W <= 0 || H <= 0 || root <= 0) {
    Dbg_LogError("Lib_CalculatePaperResizeScale", "paper %d or %d has no printable area", srcCode,
                 targetCode);
    return 1000;
  }
  long long new_w = 0;
  long long new_h = 0;
  if (N == 2) {
    // Two pages share the target. When H² < 2W², each half gets width H/2 and a height in the same
    // ratio; for example, W = 20000 and H = 28000 give new_w = 14000 and new_h = 19600.
    if (H * H < 2 * W * W) {
      new_h = H * H / (2 * W);
      new_w = H / 2;
    } else {
      new_w = W * W / H;
      new_h = W;
    }
  } else if (N == 6) {
    new_w = H / 3;
    new_h = W / 2;
  } else {
    // Square layouts: root rows of height H/root, with widths kept in proportion; N = 4 gives H/2
    // by W/2.
    new_h = H / root;
    new_w = W * new_h / H;
  }
  // Per mille, 1000 being 100 %: the smaller axis ratio wins, so the page fits both ways.
  const long long scale = std::min(new_w * 1000 / src.w, new_h * 1000 / src.h);
  Dbg_Log("Lib_CalculatePaperResizeScale", "N = %d, scale = %lld", static_cast<int>(N), scale);
  return static_cast<WORD>(scale);
}

BOOL Lib_IsNeedRotate(int feeding, int orientation, DWORD N) {
  // Only 1 and 2 are known for both. Equal values rotate for 2 and 6 pages, differing values for
  // the square counts 1, 4, 9 and 16.
  if ((feeding != 1 && feeding != 2) || (orientation != 1 && orientation != 2)) return FALSE;
  if (feeding == orientation) return (N == 2 || N == 6) ? TRUE : FALSE;
  return (N == 1 || N == 4 || N == 9 || N == 16) ? TRUE : FALSE;
}
