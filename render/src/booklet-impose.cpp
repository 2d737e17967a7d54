// The imposition of a booklet at the end of the job: the stored pages are read back in signature
// order, put two by two on the sheet of the N-up ring and sent side by side.
#include <algorithm>
#include <cstring>
#include <vector>

#include "nx/alloc.h"
#include "nx/booklet.h"
#include "nx/dbglog.h"
#include "nx/nup.h"
#include "nx/page.h"
#include "nx/paper-tables.h"
#include "nx/sp.h"
#include "nx/thread.h"

namespace {

// The paper the booklet is printed on.
void set_work_paper(PDEV* d) {
  d->WorkPaperSize = d->m_PaperID;
  if (d->BookletMode == static_cast<WORD>(DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION)) {
    const PAPERFORMAT& e =
        d->PaperFormat[static_cast<std::size_t>(Lib_LocatePaperFormatIdx(d->PaperFormat, d->m_PaperID))];
    if (e.DoubleCode > 0) d->WorkPaperSize = e.DoubleCode;
  }
  if (d->dm.pdm.ScaleOption == 1) {
    d->WorkPaperSize = d->dm.pdm.ScaleToPage;
    d->ScaleToPage = static_cast<DWORD>(d->dm.pdm.ScaleToPage);
  }
}

BOOL fail(const char* message) {
  Dbg_LogError("Page_BookletProc", "%s", message);
  return FALSE;
}

}  // namespace

BOOL Page_BookletProc(PDEV* lpDevice) {
  DbgScope scope("Page_BookletProc");
  JobData& jd = lpDevice->m_JobData;
  const WCHAR* file = lpDevice->SpoolBookletFile;

  jd.WrittenPages = 0;
  set_work_paper(lpDevice);

  const LONG count = file[0] != 0 ? MISC_SP_GetPageCount(file) : 0;
  if (count <= 0) {
    nx::booklet_forget(file);
    return fail("no booklet page stored");
  }
  const DWORD in_pages = static_cast<DWORD>(count);

  // How many pages one signature takes and how many sides the booklet needs for the pages.
  const bool all_at_once = lpDevice->dm.pdm.BookletDivideMode == 1 || lpDevice->BookletSheets == 0;
  const DWORD d = (in_pages + 3) / 4 * 4;
  DWORD e = nx::booklet_signature_pages(in_pages, all_at_once, lpDevice->BookletSheets);
  if (all_at_once) Dbg_Log("Page_BookletProc", "All Page at Once, nPageAlignment = %d", static_cast<int>(e));
  const DWORD need = nx::booklet_need_sides(in_pages, e);
  Dbg_Log("Page_BookletProc", "InPages = %d, signature %d pages, NeedPages = %d", static_cast<int>(in_pages),
          static_cast<int>(e), static_cast<int>(need));

  // The sheet of the current ring entry, white.
  if (!nx::nup_prepare_sheet(lpDevice, true)) {
    nx::booklet_forget(file);
    return fail("allocate n-up page memory fail!");
  }
  NUPSheet& sheet = lpDevice->NUPRing[static_cast<std::size_t>(lpDevice->NUPIndex) % NUP_RING_ENTRIES];
  const SIZE_T sheet_bytes = static_cast<SIZE_T>(sheet.LineBytes) * sheet.Height;
  const std::vector<DWORD> order = nx::booklet_page_order(file, in_pages);
  std::vector<BYTE> page;
  BOOL result = TRUE;
  DWORD sent = 0;

  for (DWORD s = 0; s < d && result; s += e) {
    if (!all_at_once) e = std::min(e, d - s);
    const std::vector<DWORD> table = nx::booklet_signature(e);
    for (DWORD k = 0; k < e; ++k) {
      const DWORD m = s + table[k];
      const DWORD half = (k % 2) ^ (lpDevice->BookletBinding == 1 ? 1u : 0u);
      if (m < in_pages) {
        DWORD paper = 0;
        const LONG len = MISC_SP_GetPageDataSize(file, order[m], &paper);
        if (len <= 0) {
          result = fail("buffer size error!");
          break;
        }
        page.resize(static_cast<std::size_t>(len));
        SpoolPageHeader h{};
        if (!MISC_SP_GetPageData(file, order[m], &h, page.data(), static_cast<DWORD>(page.size()))) {
          result = fail("ReadOnePage fail!");
          break;
        }
        const DWORD lb = (h.width + 7) / 8;
        if (static_cast<unsigned long long>(lb) * h.height != h.dataLen || h.dataLen > page.size()) {
          result = fail("buffer size error!");
          break;
        }
        const int code = Lres_LocatePaperCode(lpDevice->PaperFormat, static_cast<SHORT>(h.fwPaper));
        if (code != 0) lpDevice->WorkPaperSize = static_cast<SHORT>(code);
        // Within the half: a page larger than its cell is cut, never written into the other half.
        const DWORD left = sheet.LineBytes * half / 2;
        const DWORD bytes = std::min(lb, sheet.LineBytes / 2);
        const DWORD lines = std::min(h.height, sheet.Height);
        for (DWORD y = 0; y < lines; ++y)
          std::memcpy(sheet.hBuf + static_cast<std::size_t>(y) * sheet.LineBytes + left,
                      page.data() + static_cast<std::size_t>(y) * lb, bytes);
      }
      if (k % 2 == 1) {
        // A side is complete.
        if (sent < need) {
          if (lpDevice->ThreadJBIGMax > 0)
            nx::wait_for_free_slot(lpDevice, jd.m_CurPage % lpDevice->ThreadJBIGMax);
          if (!Page_FlushNUP(lpDevice) && jd.ExitAllThread) {
            result = fail("job cancel!");
            break;
          }
          sent += 1;
        }
        std::memset(sheet.hBuf, 0xFF, sheet_bytes);
      }
    }
    lpDevice->epNband = 0;
  }
  nx::booklet_forget(file);
  return result;
}
