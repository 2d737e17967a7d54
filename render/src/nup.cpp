// The N-up sheet ring: the set-up of a sheet at its first page, its completion after its last
// page, and the release of every sheet at the end of the job.
#include "nx/nup.h"

#include <cstring>
#include <utility>

#include "nx/alloc.h"
#include "nx/band.h"
#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/paper-geometry.h"
#include "nx/settings-record.h"

namespace {

bool is_duplex_booklet(const PDEV* d) {
  return d->DuplexEnable && nx::is_booklet(d->BookletMode);
}

// The printable size of the work paper with one page per sheet, as the paper lies (not exchanged
// for the orientation), at the resolution the pages are made at.
void work_paper_size(const PDEV* d, LONG* x, LONG* y) {
  const int code = d->WorkPaperSize;
  const bool custom = code == 0 || code == DMPAPER_USER;
  const LONG width = custom ? d->m_PaperWidth : d->dm.dm.dmPaperWidth;
  const LONG length = custom ? d->m_PaperLength : d->dm.dm.dmPaperLength;
  const int dpi = d->Print1200As600 ? 600 : static_cast<int>(d->resolutionID);
  const bool no_margin = (d->DriverFeature & (nx::drv_feature::kFAX | nx::drv_feature::kHeronLongPaper)) != 0;
  Lres_CalPaperSize(d->PaperFormat, code, width, length, dpi, d->DriverFeature,
                    no_margin ? 0 : static_cast<LONG>(d->PageMargin), x, y);
}

// The orientation of the job's N-up sheets: that of the job's first page. A later page of the other
// orientation (a landscape page in a portrait document, as a host that gives each page the
// orientation of its shape produces) is turned into a cell of the job's sheets. The alternative,
// completing the open sheet with blank cells and changing the sheet's grid at every change of
// orientation, left half-empty sheets through the job and put a page's cell at the mercy of the
// shapes of the pages before it. Booklets keep the context's orientation (their halves are always
// portrait and are turned by the booklet step).
SHORT sheet_orientation(const PDEV* d) {
  if (!is_duplex_booklet(d) &&
      (d->FirstPageOri == DMORIENT_PORTRAIT || d->FirstPageOri == DMORIENT_LANDSCAPE))
    return d->FirstPageOri;
  return d->orientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
}

}  // namespace

namespace nx {

BOOL nup_prepare_sheet(PDEV* lpDevice, bool allocate) {
  const DWORD n = lpDevice->NUP;
  const SHORT orientation = sheet_orientation(lpDevice);
  const bool landscape = orientation == DMORIENT_LANDSCAPE;
  const bool booklet = is_duplex_booklet(lpDevice);
  const NupGrid grid = nup_grid(n, landscape, booklet);
  if (grid.cols == 0) {
    Dbg_LogError("NUP_Init", "Invalid NUP value");
    return FALSE;
  }
  LONG x = 0, y = 0;
  work_paper_size(lpDevice, &x, &y);
  LONG cw = 0, ch = 0;
  switch (n) {
    case 2:
      // Two cells side by side across a portrait paper, one above the other on a landscape paper;
      // a booklet sheet is always the former (it is printed as a landscape page).
      cw = x;
      ch = y / 2;
      if (!landscape || booklet) std::swap(cw, ch);
      break;
    case 6:
      // The cells follow the placement grid (3 x 2 portrait, 2 x 3 landscape) and the size that
      // the fit-to-cell scale gives a page (a third of the paper's length by half its width in
      // portrait). The alternative, a 2 x 3 portrait sheet of X / 2 x Y / 3 cells, would neither
      // hold the pages of that scale nor be turned the right way by the 90-degree rotation that
      // 6-up portrait sheets get for the feed direction; so 6-up is laid out like 2-up: X / 2 x
      // Y / 3 cells, exchanged for portrait.
      cw = x / 2;
      ch = y / 3;
      if (!landscape) std::swap(cw, ch);
      break;
    default: {
      const LONG r = n == 16 ? 4 : n == 9 ? 3 : n == 4 ? 2 : 1;
      cw = x / r;
      ch = y / r;
      if (landscape) std::swap(cw, ch);
      break;
    }
  }
  lpDevice->NUPWidth = static_cast<DWORD>(cw > 0 ? cw / 32 * 32 : 0);
  lpDevice->NUPHeight = static_cast<DWORD>(ch > 0 ? ch / 32 * 32 : 0);
  if (lpDevice->NUPIndex < 0) lpDevice->NUPIndex = 0;
  NUPSheet& sheet = lpDevice->NUPRing[static_cast<std::size_t>(lpDevice->NUPIndex) % NUP_RING_ENTRIES];
  const DWORD line_bytes = grid.cols * lpDevice->NUPWidth / 8;
  const DWORD height = grid.rows * lpDevice->NUPHeight;
  Dbg_Log("NUP_Init", "cell %d x %d, sheet %d x %d lines", static_cast<int>(lpDevice->NUPWidth),
          static_cast<int>(lpDevice->NUPHeight), static_cast<int>(line_bytes * 8), static_cast<int>(height));
  if (line_bytes == 0 || height == 0) {
    Dbg_LogError("NUP_Init", "no N-up cell on paper %d", static_cast<int>(lpDevice->WorkPaperSize));
    return FALSE;
  }
  const SIZE_T bytes = static_cast<SIZE_T>(line_bytes) * height;
  if (sheet.hBuf != nullptr && (sheet.LineBytes != line_bytes || sheet.Height != height)) {
    // A sheet left from another geometry (the ring came round after a paper change) is made anew
    // rather than written past its end.
    MemFree(sheet.hBuf);
    sheet.hBuf = nullptr;
  }
  sheet.Orientation = orientation;
  sheet.PaperSize = lpDevice->WorkPaperSize;
  if (sheet.hBuf == nullptr) {
    sheet.LineBytes = line_bytes;
    sheet.Height = height;
    sheet.State = 0;
    if (!allocate) return TRUE;
    sheet.hBuf = static_cast<BYTE*>(MemAlloc(bytes));
    if (sheet.hBuf == nullptr) {
      Dbg_LogError("NUP_Init", "allocate n-up page memory fail!");
      return FALSE;
    }
  }
  std::memset(sheet.hBuf, 0xFF, bytes);
  sheet.State = 0;
  return TRUE;
}

}  // namespace nx

BOOL NUP_Init(PDEV* lpDevice) {
  DbgScope scope("NUP_Init");
  if (lpDevice == nullptr) return FALSE;
  // A booklet's pages are stored while the job is drawn and imposed only at its end: its sheet
  // buffer is made then, instead of one idle sheet per page pair in the ring.
  return nx::nup_prepare_sheet(lpDevice, !is_duplex_booklet(lpDevice));
}

void NUP_ResourceFree(PDEV* lpDevice) {
  if (lpDevice == nullptr) return;
  bool freed = false;
  for (NUPSheet& s : lpDevice->NUPRing) {
    if (s.hBuf != nullptr) freed = true;
    MemFree(s.hBuf);
    s = NUPSheet{};
  }
  if (freed) Dbg_Log("NUP_ResourceFree", "free NUP memory");
}

BOOL Page_PrintNUP(PageJob* lpJob) {
  DbgScope scope("Page_PrintNUP");
  if (lpJob == nullptr) return FALSE;
  if (lpJob->NUP <= 1 || lpJob->epPageIndex % lpJob->NUP != 0) {
    Dbg_Log("Page_PrintNUP", "NUP not ready, got %d, %d, %d UP", static_cast<int>(lpJob->epPageIndex),
            lpJob->pNUPSheet != nullptr ? static_cast<int>(lpJob->pNUPSheet->State) : 0,
            static_cast<int>(lpJob->NUP));
    return TRUE;
  }
  lpJob->ContinueProc = 0;
  NUPSheet* sheet = lpJob->pNUPSheet;
  if (sheet == nullptr || sheet->hBuf == nullptr) {
    Dbg_LogError("Page_PrintNUP", "MEMALLOC NUP buffer fail!");
    return FALSE;
  }
  // The record takes the sheet's buffer over (instead of a copy followed by freeing the sheet):
  // the sheet entry is empty again and the next NUP_Init of this entry makes a new one.
  MemFree(lpJob->fmBits);
  lpJob->fmBits = sheet->hBuf;
  lpJob->fmWidthBytes = static_cast<LONG>(sheet->LineBytes);
  lpJob->fmWidth = static_cast<LONG>(sheet->LineBytes * 8);
  lpJob->fmHeight = static_cast<LONG>(sheet->Height);
  lpJob->fmSize = static_cast<SIZE_T>(sheet->LineBytes) * sheet->Height;
  sheet->hBuf = nullptr;
  sheet->State = 0;
  // The sheet is placed, turned and sent as the sheet it is, not as its last page: that page may
  // have come with another orientation or paper than the sheet's.
  if (sheet->Orientation != 0) lpJob->CurrentOri = sheet->Orientation;
  if (sheet->PaperSize != 0) lpJob->dmPaperSize = sheet->PaperSize;
  if (!Band_WholePageAdjust(lpJob)) {
    Dbg_LogError("Page_PrintNUP", "Band_WholePageOut fail!");
    return FALSE;
  }
  lpJob->ContinueProc = 1;
  if (!Band_EnhanceProc(lpJob)) {
    Dbg_LogError("Page_PrintNUP", "Band_EnhanceProc fail!");
    lpJob->ContinueProc = 0;
    return FALSE;
  }
  return TRUE;
}
