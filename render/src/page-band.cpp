// Bands: their coordinates, and the copy of each finished band into the whole-page buffer (with
// the twin-colour separation and the gray conversion of colour bands).
#include <algorithm>
#include <cstring>

#include "nx/dbglog.h"
#include "nx/gray.h"
#include "nx/page.h"
#include "nx/sync.h"

namespace {

// The page height the bands cover: the output height of 1-bit pages, the physical one otherwise.
// Band count, band origins and the last band's height are all derived from this one height, so
// that the bands reported to the engine add up to exactly the lines the page buffer takes.
DWORD page_lines(const PDEV* lpDevice) {
  const LONG h = is_1bit_surface(lpDevice->epType) ? lpDevice->curPaper.outYPhys : lpDevice->curPaper.YPhys;
  return h > 0 ? static_cast<DWORD>(h) : 0;
}

DWORD current_band_lines(const PDEV* lpDevice) {
  return lpDevice->epNband == lpDevice->TotalBand ? lpDevice->LastBandH : lpDevice->bandBufH;
}

void fill_white(BYTE* plane, DWORD bytes) {
  if (plane != nullptr) std::memset(plane, 0xFF, bytes);
}

// Appends `lines` band lines (pitch `stride`) of `lineBytes` bytes to a page buffer at its line
// counter; lines beyond the buffer are dropped with a message instead of written past its end.
void append_lines(const PDEV* lpDevice, const BYTE* band, DWORD stride, DWORD lines, DWORD lineBytes,
                  BYTE* page, DWORD* counter) {
  if (band == nullptr || page == nullptr || lineBytes == 0) return;
  const DWORD copy = std::min(lineBytes, stride);
  const SIZE_T capacity = lpDevice->feedingBufSz / lineBytes;
  for (DWORD i = 0; i < lines; ++i) {
    if (*counter >= capacity) {
      Dbg_LogError("append_lines", "page buffer full at line %d", static_cast<int>(*counter));
      return;
    }
    std::memcpy(page + static_cast<SIZE_T>(*counter) * lineBytes, band + static_cast<SIZE_T>(i) * stride,
                copy);
    *counter += 1;
  }
}

}  // namespace

void Page_Initializ(PDEV* lpDevice) {
  DbgScope scope("Page_Initializ");
  const DWORD h = page_lines(lpDevice);
  const DWORD band = lpDevice->bandBufH == 0 ? 1 : lpDevice->bandBufH;
  lpDevice->TotalBand = (h + band - 1) / band;
  lpDevice->LastBandH = h % band == 0 ? band : h % band;
  fill_white(lpDevice->pBandBufMem, lpDevice->bandBufSz);
  fill_white(lpDevice->pTwinBufMem, lpDevice->bandBufSz);
  fill_white(lpDevice->pBitBltBufMem, lpDevice->bandBufSz);
  Dbg_Log("Page_Initializ", "TotalBand = %d, last band %d lines", static_cast<int>(lpDevice->TotalBand),
          static_cast<int>(lpDevice->LastBandH));
}

void Page_UpdateBandCoord(PDEV* lpDevice, POINTL* pptl) {
  POINTL origin{};
  if (lpDevice->epNband == 0) {
    origin = {0, 0};
    lpDevice->BandSizeW = lpDevice->bandBufW;
    lpDevice->BandSizeH = lpDevice->TotalBand == 1 ? lpDevice->LastBandH : lpDevice->bandBufH;
    lpDevice->epNband = 1;
  } else if (lpDevice->epNband >= lpDevice->TotalBand) {
    origin = {-1, -1};
    lpDevice->epNband = 0;
  } else {
    lpDevice->epNband += 1;
    origin = {lpDevice->BandOrgX, lpDevice->BandOrgY + static_cast<LONG>(lpDevice->bandBufH)};
    lpDevice->BandSizeW = lpDevice->bandBufW;
    lpDevice->BandSizeH = current_band_lines(lpDevice);
    fill_white(lpDevice->pBandBufMem, lpDevice->bandBufSz);
  }
  lpDevice->BandOrgX = origin.x;
  lpDevice->BandOrgY = origin.y;
  if (pptl != nullptr) *pptl = origin;
}

BOOL Page_1BitProcessAndSave(PDEV* lpDevice) {
  const DWORD lines = current_band_lines(lpDevice);
  const PAPERFORMAT& p = lpDevice->curPaper;
  const DWORD line_bytes =
      static_cast<DWORD>(is_1bit_surface(lpDevice->epType) ? (p.outXPhys + 7) / 8 : p.XPhys);
  append_lines(lpDevice, lpDevice->pBandBufMem, lpDevice->stripeBytes, lines, line_bytes,
               lpDevice->feedingBuf, &lpDevice->FeedLines);
  if (lpDevice->TwinColorEnable)
    append_lines(lpDevice, lpDevice->pTwinBufMem, lpDevice->stripeBytes, lines, line_bytes,
                 lpDevice->feedingBufTwin, &lpDevice->FeedLinesTwin);
  return TRUE;
}

BOOL Page_24BitProcessRedColor(PDEV* lpDevice) {
  if (surface_format(lpDevice->epType) != BMF_24BPP || !lpDevice->TwinColorEnable ||
      lpDevice->pBitBltBufMem == nullptr || lpDevice->pTwinBufMem == nullptr)
    return TRUE;
  const DWORD start = GetTickCount();
  fill_white(lpDevice->pBandBufMem, lpDevice->bandBufSz);
  fill_white(lpDevice->pTwinBufMem, lpDevice->bandBufSz);
  const int diff = lpDevice->TwinColorDiff;
  const BYTE main_red_value = lpDevice->negative ? 0x00 : 0xFF;
  const DWORD lines = current_band_lines(lpDevice);
  for (DWORD y = 0; y < lines; ++y) {
    const SIZE_T row = static_cast<SIZE_T>(y) * lpDevice->stripeBytes;
    const BYTE* draw = lpDevice->pBitBltBufMem + row;
    BYTE* main = lpDevice->pBandBufMem + row;
    BYTE* twin = lpDevice->pTwinBufMem + row;
    for (DWORD x = 0; x < lpDevice->bandBufW; ++x) {
      const BYTE b = draw[3 * x], g = draw[3 * x + 1], r = draw[3 * x + 2];
      const int r2 = r > diff ? r - diff : 0;
      if (b < r2 && g < r2 && r > 150) {
        twin[3 * x] = twin[3 * x + 1] = twin[3 * x + 2] = 0;
        main[3 * x] = main[3 * x + 1] = main[3 * x + 2] = main_red_value;
      } else {
        main[3 * x] = std::min(main[3 * x], b);
        main[3 * x + 1] = std::min(main[3 * x + 1], g);
        main[3 * x + 2] = std::min(main[3 * x + 2], r);
      }
    }
  }
  fill_white(lpDevice->pBitBltBufMem, lpDevice->bandBufSz);
  lpDevice->fTimeColor += static_cast<float>(GetTickCount() - start) / 1000.0f;
  return TRUE;
}

BOOL Page_24BitProcessAndSave(PDEV* lpDevice, int image) {
  const bool twin = image == 1;
  BYTE* plane = twin ? lpDevice->pTwinBufMem : lpDevice->pBandBufMem;
  BYTE* page = twin ? lpDevice->feedingBufTwin : lpDevice->feedingBuf;
  DWORD* counter = twin ? &lpDevice->FeedLinesTwin : &lpDevice->FeedLines;
  if (plane == nullptr || page == nullptr) return FALSE;
  const DWORD lines = current_band_lines(lpDevice);
  DWORD stride = lpDevice->stripeBytes;
  if (surface_format(lpDevice->epType) == BMF_24BPP) {
    // In place: gray line i starts where colour line i started, one byte per pixel.
    nx::ImagingContext* ctx = twin ? lpDevice->GraphSurf_Twin : lpDevice->GraphSurf;
    if (!iBitmap_ImageToGray(ctx, plane, plane, nullptr, static_cast<int>(lpDevice->bandBufW),
                             static_cast<int>(lines), static_cast<int>(lpDevice->stripeBytes),
                             static_cast<int>(lpDevice->stripeBytes), 24))
      return FALSE;
  }
  const LONG xphys = lpDevice->curPaper.XPhys;
  append_lines(lpDevice, plane, stride, lines, xphys > 0 ? static_cast<DWORD>(xphys) : 0, page, counter);
  fill_white(plane, lpDevice->bandBufSz);
  return TRUE;
}
