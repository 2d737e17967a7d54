// Page geometry in device pixels.
#include "nx/paper-geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "nx/dbglog.h"
#include "nx/devmode.h"
#include "nx/feature.h"

namespace {

struct Dpi {
  LONG x;
  LONG y;
};

// An unknown resolution code falls back to row 0 of the resolution table (300 dpi).
Dpi dpi_of(int dpiCode) {
  const RESOLUTIONINFO& r = nx::kResolutions[static_cast<std::size_t>(LocateResTblInx(dpiCode))];
  return {r.xdpi, r.ydpi};
}

bool is_custom(int code) {
  return code == 0 || code == DMPAPER_USER;
}

// Sizes and margins come from printer data and outside records; a nonsense value must give a
// nonsense page, not undefined arithmetic.
LONG clamp_long(double v) {
  if (!(v > -2147483648.0)) return std::numeric_limits<LONG>::min();  // also NaN
  if (!(v < 2147483647.0)) return std::numeric_limits<LONG>::max();
  return static_cast<LONG>(v);
}
LONG clamp_long(long long v) {
  return static_cast<LONG>(
      std::clamp<long long>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// Paper size in pixels from 0.01 mm: the exact value rounded up to tenths of a pixel, then the
// tenths dropped. Worked in double so that 30480 x 1200 x 100 does not overflow.
LONG paper_pixels(LONG size, LONG dpi) {
  const double tenths = std::ceil(static_cast<double>(size) * dpi * 100.0 / 25400.0);
  return clamp_long(std::trunc(tenths / 10.0));
}

struct Printable {
  LONG xPaper;
  LONG yPaper;
  LONG xPhy;
  LONG yPhy;
};

Printable printable_area(LONG paperWidth, LONG paperLength, Dpi dpi, LONG margin) {
  Printable p{};
  p.xPaper = paper_pixels(paperWidth, dpi.x);
  p.yPaper = paper_pixels(paperLength, dpi.y);
  const long long mX = Lres_GetPageMargin(dpi.x, margin);
  const long long mY = Lres_GetPageMargin(dpi.y, margin);
  long long xPhy = p.xPaper - 2 * mX;
  long long yPhy = p.yPaper - 2 * mY;
  if (margin != 0) {
    // Nearest multiple of 32 (rounding up from 15 over), so the margins stay about equal.
    xPhy = ((xPhy + 17) / 32) * 32;
    yPhy = ((yPhy + 17) / 32) * 32;
  } else {
    // Without a margin the width may not grow past the paper: round down.
    xPhy = (xPhy / 32) * 32;
  }
  p.xPhy = clamp_long(xPhy);
  p.yPhy = clamp_long(yPhy);
  return p;
}

// The row of the printer's paper table that describes `code`.
//
// The lookup answers row 1 when the code is not available on the printer. When the printer's
// table is empty or holds a single paper, row 1 is the end record or lies past it, and its zero
// size would make a page of no pixels (and a negative printable area). A printer whose lists were
// never written is an installation fault the user cannot see, so the page falls back to the fixed
// table's row for the code (or the fixed A4 row for an unknown code, which is row 1 there too)
// and the fault is logged; a wrong paper size is then at worst what the application asked for.
PAPERFORMAT row_for(std::span<const PAPERFORMAT> table, int code) {
  std::size_t end = 0;
  while (end < table.size() && table[end].code != 0) ++end;
  const std::size_t idx = static_cast<std::size_t>(Lib_LocatePaperFormatIdx(table, code));
  if (idx < end) return table[idx];
  const int fixed = ValidPaperFormat(code);
  Dbg_LogError("Lres_CalPaperFormat",
               "paper %d has no row in the printer's paper list (%zu rows): using the "
               "fixed table; check the printer data \"DriverPaperFormat\"",
               code, end);
  return nx::kFixedPaperTable[fixed >= 0 ? static_cast<std::size_t>(fixed) : 1];
}

}  // namespace

LONG Lres_GetPageMargin(LONG dpi, LONG margin) {
  return clamp_long(std::ceil(static_cast<double>(dpi) * margin * 100.0 / 25400.0));
}

BOOL Lres_CalPaperFormat(std::span<const PAPERFORMAT> table, int code, LONG width, LONG length, int dpiCode,
                         LONG margin, PAPERFORMAT* out) {
  if (out == nullptr) {
    Dbg_LogError("Lres_CalPaperFormat", "no output record");
    return FALSE;
  }
  const Dpi dpi = dpi_of(dpiCode);
  if (!is_custom(code)) {
    *out = row_for(table, code);
  } else {
    out->code = static_cast<SHORT>(code);
    out->PaperWidth = clamp_long(width * 10LL);
    out->PaperLength = clamp_long(length * 10LL);
    out->paper_type = PAPER_TYPE_CUSTOM;
  }
  const Printable p = printable_area(out->PaperWidth, out->PaperLength, dpi, margin);
  out->XPaperSize = p.xPaper;
  out->YPaperSize = p.yPaper;
  out->XPhys = out->outXPhys = p.xPhy;
  out->YPhys = out->outYPhys = p.yPhy;
  out->XPrintingOffset = clamp_long((static_cast<long long>(p.xPaper) - p.xPhy) / 2);
  out->YPrintingOffset = clamp_long((static_cast<long long>(p.yPaper) - p.yPhy) / 2);
  Dbg_Log("Lres_CalPaperFormat", "code = %d, dpi = %d, margin = %d, paper = %d x %d, phys = %d x %d", code,
          dpiCode, margin, p.xPaper, p.yPaper, p.xPhy, p.yPhy);
  return TRUE;
}

BOOL Lres_CalPaperSize(std::span<const PAPERFORMAT> table, int code, LONG width, LONG length, int dpiCode,
                       DWORD flags, LONG margin, LONG* xPhy, LONG* yPhy) {
  if (xPhy == nullptr || yPhy == nullptr) {
    Dbg_LogError("Lres_CalPaperSize", "no output");
    return FALSE;
  }
  if ((flags & nx::drv_feature::kFAX) != 0) {
    *xPhy = FAX_PAGE_WIDTH;
    *yPhy = FAX_PAGE_LENGTH;
    return TRUE;
  }
  Dpi dpi = dpi_of(dpiCode);
  LONG paperWidth = clamp_long(width * 10LL);
  LONG paperLength = clamp_long(length * 10LL);
  // A custom size has no row and so no feed direction of its own: it is computed as fed normally.
  // (Every enabled resolution has equal x and y dpi, so the exchange changes no number today.)
  if (!is_custom(code)) {
    const PAPERFORMAT row = row_for(table, code);
    paperWidth = row.PaperWidth;
    paperLength = row.PaperLength;
    if (row.feed_type == 2) std::swap(dpi.x, dpi.y);
  }
  const Printable p = printable_area(paperWidth, paperLength, dpi, margin);
  *xPhy = p.xPhy;
  *yPhy = p.yPhy;
  return TRUE;
}
