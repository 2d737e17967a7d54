// One logical page into its N-up cell: cut to the output size, border, centring in the cell and
// the copy into the shared sheet. Runs on the page's image thread; it writes only its own cell of
// the sheet, so pages of one sheet may be composed at the same time.
#include <algorithm>
#include <cstring>

#include "nx/alloc.h"
#include "nx/band.h"
#include "nx/dbglog.h"
#include "nx/nup.h"
#include "nx/settings-record.h"

namespace {

// Copies `width` pixels of a 1-bit row to pixel dstX of another row; the destination pixels around
// them keep their values.
void copy_row_bits(BYTE* dst, LONG dstX, const BYTE* src, LONG width) {
  BYTE* d = dst + dstX / 8;
  const int shift = static_cast<int>(dstX % 8);
  const LONG full = width / 8;
  const int rest = static_cast<int>(width % 8);
  if (shift == 0) {
    std::memcpy(d, src, static_cast<std::size_t>(full));
    if (rest != 0) {
      const BYTE m = static_cast<BYTE>(0xFF << (8 - rest));
      d[full] = static_cast<BYTE>((d[full] & ~m) | (src[full] & m));
    }
    return;
  }
  const BYTE hi = static_cast<BYTE>(0xFF >> shift);  // the part of d[i] a source byte reaches
  for (LONG i = 0; i < full; ++i) {
    const BYTE v = src[i];
    d[i] = static_cast<BYTE>((d[i] & ~hi) | (v >> shift));
    d[i + 1] = static_cast<BYTE>((d[i + 1] & hi) | static_cast<BYTE>(v << (8 - shift)));
  }
  if (rest != 0) {
    const unsigned m = (0xFFu << (8 - rest) & 0xFFu) << 8 >> shift;  // 16-bit window over d[full..full+1]
    const unsigned v = (static_cast<unsigned>(src[full]) << 8 >> shift) & m;
    d[full] = static_cast<BYTE>((d[full] & ~(m >> 8)) | (v >> 8));
    if (m & 0xFFu) d[full + 1] = static_cast<BYTE>((d[full + 1] & ~(m & 0xFFu)) | (v & 0xFFu));
  }
}

// Cuts the page to at most width x height (its top-left part), compacting the rows in place.
void cut_in_place(PageJob* lpJob, LONG width, LONG height) {
  const LONG w = std::min(lpJob->fmWidth, width);
  const LONG h = std::min(lpJob->fmHeight, height);
  if (w <= 0 || h <= 0 || (w == lpJob->fmWidth && h == lpJob->fmHeight)) return;
  const LONG lb = (w + 7) / 8;
  if (lb != lpJob->fmWidthBytes) {
    for (LONG y = 0; y < h; ++y)
      std::memmove(
          lpJob->fmBits + static_cast<std::size_t>(y) * static_cast<std::size_t>(lb),
          lpJob->fmBits + static_cast<std::size_t>(y) * static_cast<std::size_t>(lpJob->fmWidthBytes),
          static_cast<std::size_t>(lb));
  }
  Dbg_Log("NUP_PrintOneBand", "cut %d x %d to %d x %d", static_cast<int>(lpJob->fmWidth),
          static_cast<int>(lpJob->fmHeight), static_cast<int>(w), static_cast<int>(h));
  lpJob->fmWidth = w;
  lpJob->fmHeight = h;
  lpJob->fmWidthBytes = lb;
  lpJob->fmSize = static_cast<SIZE_T>(lb) * static_cast<SIZE_T>(h);  // the block keeps its size
}

void draw_border(PageJob* lpJob) {
  const DWORD dpi = lpJob->Print1200As600 ? 600 : lpJob->resolutionID;
  const LONG lb = lpJob->fmWidthBytes;
  BYTE* bits = lpJob->fmBits;
  NUP_DrawHorzLine(dpi, bits, lb, lpJob->NUPBorder);
  NUP_DrawHorzLine(dpi, bits + static_cast<std::size_t>(lpJob->fmHeight - 1) * static_cast<std::size_t>(lb),
                   lb, lpJob->NUPBorder);
  NUP_DrawVertLine(dpi, bits, 0, lpJob->fmHeight, lb, 0, lpJob->NUPBorder);
  NUP_DrawVertLine(dpi, bits, lpJob->fmWidth - 1, lpJob->fmHeight, lb, 0, lpJob->NUPBorder);
}

}  // namespace

void NUP_WholeNupFrame(const BYTE* src, LONG srcWidth, LONG srcHeight, BYTE* dst, LONG dstWidth,
                       LONG dstHeight) {
  if (src == nullptr || dst == nullptr || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
    return;
  const LONG src_lb = (srcWidth + 7) / 8;
  const LONG dst_lb = (dstWidth + 7) / 8;
  // A page larger than its cell keeps its top-left part rather than reaching outside the cell.
  const LONG x = std::max<LONG>((dstWidth - srcWidth) / 2, 0);
  const LONG y = std::max<LONG>((dstHeight - srcHeight) / 2, 0);
  const LONG w = std::min(srcWidth, dstWidth - x);
  const LONG h = std::min(srcHeight, dstHeight - y);
  for (LONG row = 0; row < h; ++row)
    copy_row_bits(dst + static_cast<std::size_t>(y + row) * static_cast<std::size_t>(dst_lb), x,
                  src + static_cast<std::size_t>(row) * static_cast<std::size_t>(src_lb), w);
}

BOOL NUP_AdjustToWholePage(PageJob* lpJob) {
  DbgScope scope("NUP_AdjustToWholePage");
  if (lpJob == nullptr || lpJob->fmBits == nullptr) {
    Dbg_LogError("NUP_AdjustToWholePage", "page data buffer is NULL!");
    return FALSE;
  }
  const LONG cw = static_cast<LONG>(lpJob->NUPWidth);
  const LONG ch = static_cast<LONG>(lpJob->NUPHeight);
  if (cw <= 0 || ch <= 0) {
    Dbg_LogError("NUP_AdjustToWholePage", "no N-up cell size (%d x %d)", static_cast<int>(cw),
                 static_cast<int>(ch));
    return FALSE;
  }
  if (lpJob->fmWidth == cw && lpJob->fmHeight == ch && lpJob->fmWidthBytes == cw / 8) return TRUE;
  const LONG lb = (cw + 7) / 8;
  const SIZE_T bytes = static_cast<SIZE_T>(lb) * static_cast<SIZE_T>(ch);
  auto* cell = static_cast<BYTE*>(MemAlloc(bytes));
  if (cell == nullptr) {
    Dbg_LogError("NUP_AdjustToWholePage", "MEMALLOC fail");
    return FALSE;
  }
  std::memset(cell, 0xFF, bytes);
  // The frame copy reads rows of (width + 7) / 8 bytes: a page whose rows are padded wider is
  // compacted first.
  if (lpJob->fmWidthBytes != (lpJob->fmWidth + 7) / 8) cut_in_place(lpJob, lpJob->fmWidth, lpJob->fmHeight);
  NUP_WholeNupFrame(lpJob->fmBits, lpJob->fmWidth, lpJob->fmHeight, cell, cw, ch);
  Dbg_Log("NUP_AdjustToWholePage", "%d x %d centred in %d x %d", static_cast<int>(lpJob->fmWidth),
          static_cast<int>(lpJob->fmHeight), static_cast<int>(cw), static_cast<int>(ch));
  MemFree(lpJob->fmBits);
  lpJob->fmBits = cell;
  lpJob->fmWidth = cw;
  lpJob->fmHeight = ch;
  lpJob->fmWidthBytes = lb;
  lpJob->fmSize = bytes;
  return TRUE;
}

BOOL NUP_ComposeXY(PageJob* lpJob) {
  DbgScope scope("NUP_ComposeXY");
  NUPSheet* sheet = lpJob->pNUPSheet;
  if (sheet == nullptr || sheet->hBuf == nullptr) {
    Dbg_LogError("NUP_ComposeXY", "n-up sheet buffer is NULL!");
    return FALSE;
  }
  const int orientation = sheet->Orientation != 0 ? sheet->Orientation : lpJob->CurrentOri;
  const BYTE* layout = Lib_GetNUPLayout(orientation, lpJob->NUP, lpJob->NUPLayoutStyle);
  const nx::NupGrid grid = nx::nup_grid(lpJob->NUP, orientation == DMORIENT_LANDSCAPE, false);
  if (layout == nullptr || grid.cols == 0 || lpJob->epPageIndex == 0) return FALSE;
  const DWORD index = (lpJob->epPageIndex - 1) % lpJob->NUP;
  DWORD cell = 0;
  while (cell < lpJob->NUP && layout[cell] != index) ++cell;
  const DWORD row = cell / grid.cols;
  const DWORD col = cell % grid.cols;
  const DWORD cell_lines = sheet->Height / grid.rows;
  const DWORD cell_bytes = sheet->LineBytes / grid.cols;
  const DWORD top = row * sheet->Height / grid.rows;
  const DWORD left = col * sheet->LineBytes / grid.cols;
  // Within both geometries: a page that does not match its cell is cut, never written into the
  // neighbouring cell.
  const DWORD lines = std::min(static_cast<DWORD>(lpJob->fmHeight), cell_lines);
  const DWORD bytes = std::min(static_cast<DWORD>(lpJob->fmWidthBytes), cell_bytes);
  for (DWORD y = 0; y < lines; ++y)
    std::memcpy(sheet->hBuf + static_cast<std::size_t>(top + y) * sheet->LineBytes + left,
                lpJob->fmBits + static_cast<std::size_t>(y) * static_cast<std::size_t>(lpJob->fmWidthBytes),
                bytes);
  sheet->State += 1;
  Dbg_Log("NUP_ComposeXY", "page %d in cell (%d, %d)", static_cast<int>(lpJob->epPageIndex),
          static_cast<int>(row), static_cast<int>(col));
  return TRUE;
}

BOOL NUP_PrintOneBand(PageJob* lpJob) {
  DbgScope scope("NUP_PrintOneBand");
  if (lpJob == nullptr || lpJob->fmBits == nullptr || lpJob->fmWidth <= 0 || lpJob->fmHeight <= 0) {
    Dbg_LogError("NUP_PrintOneBand", "page data buffer is NULL!");
    return FALSE;
  }
  // No larger than the output size.
  cut_in_place(lpJob, lpJob->outXPhys, lpJob->outYPhys);
  // A page of the other orientation than its sheet is turned into the sheet's cells, the way a
  // booklet turns a landscape page onto its half (top to the left); fitted unturned it would be
  // cut by its cell or shrunk to a fraction of it.
  const NUPSheet* sheet = lpJob->pNUPSheet;
  if (sheet != nullptr && sheet->Orientation != 0 &&
      (sheet->Orientation == DMORIENT_LANDSCAPE) != (lpJob->CurrentOri == DMORIENT_LANDSCAPE) &&
      !Band_RotatePage(lpJob, 0)) {
    Dbg_LogError("NUP_PrintOneBand", "rotate page fail!");
    return FALSE;
  }
  // The frame on the page's outermost rows and columns.
  if (lpJob->NUPBorder == NUP_BORDER_SOLID || lpJob->NUPBorder == NUP_BORDER_DASH) draw_border(lpJob);
  // Centred in its cell; 4. into the sheet.
  if (!NUP_AdjustToWholePage(lpJob)) return FALSE;
  return NUP_ComposeXY(lpJob);
}
