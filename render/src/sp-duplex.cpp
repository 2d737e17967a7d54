// Two-sided output of the stored pages: the hardware duplex sheet order and the two passes of
// manual duplex with the hand-over through printer data "ManulDuplex".
#include <vector>

#include "nx/dbglog.h"
#include "nx/misc-printerdata.h"
#include "nx/prnt-output.h"
#include "nx/sp.h"
#include "nx/spool.h"
#include "nx/sync.h"

namespace {

constexpr DWORD kFlagPollMs = 50;
constexpr DWORD kFlagWaitMs = 5000;

LPCWSTR store_of(const PDEV* lpDevice) {
  return lpDevice->JobBuildEnable ? lpDevice->SpoolFile : nullptr;
}

bool page_header(const PDEV* lpDevice, DWORD index, SpoolPageHeader* h) {
  const LPCWSTR store = store_of(lpDevice);
  return store != nullptr ? MISC_SP_GetPageData(store, index, h, nullptr, 0) != FALSE
                          : SP_ReadPageFile(lpDevice->SavePath, index, h, nullptr, 0) != FALSE;
}

bool set_manual_duplex_flag(PDEV* lpDevice, DWORD value) {
  return SetPrinterData(lpDevice->hPrinter, nx::kManualDuplexValue, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}

// Outputs page `index`; an index beyond the stored pages (the missing back of the last sheet of an
// odd replay) becomes a blank side with the last page's size and paper.
bool output_side(PDEV* lpDevice, DWORD index, DWORD pages) {
  if (index >= pages) return pages > 0 && SP_AddBlankPage(lpDevice, store_of(lpDevice), pages - 1);
  return SP_OutputOnePage(lpDevice, index) != FALSE;
}

}  // namespace

DWORD SP_BuildOutputTable(PDEV* lpDevice, DWORD pages, std::span<SpOutputEntry> table) {
  DbgScope scope("SP_BuildOutputTable");
  lpDevice->flags |= PDEV_QUICK2PAGE_DONE_ONE;
  DWORD n = 0;
  auto put = [&](DWORD index, bool blank) {
    if (n < table.size()) table[n++] = SpOutputEntry{index, blank};
  };
  const bool replay = lpDevice->JobBuildEnable && lpDevice->FlushJobBuildData;
  if (!replay) {
    const DWORD start = ((lpDevice->flags & PDEV_QUICK2PAGE_ONECOPY) && pages >= 2) ? pages - 2 : 0;
    for (DWORD i = start; i < pages; ++i) {
      DWORD index = 0;
      if (lpDevice->epPageReverse)
        index = (i % 2 == 0) ? pages - i - 2 : pages - i;
      else
        index = (i % 2 == 0) ? i + 1 : i - 1;
      // An odd count (possible only when padding failed) would name a page that does not exist.
      if (index >= pages)
        put(pages - 1, true);
      else
        put(index, false);
    }
    return n;
  }
  // A replay pairs the stored pages itself: a pair that cannot share a sheet (an empty page, or
  // two papers) gets a blank back and the next pair starts one page later.
  DWORD i = 0;
  while (i < pages) {
    SpoolPageHeader a{}, b{};
    const bool have_b = i + 1 < pages;
    const bool ok_a = page_header(lpDevice, i, &a);
    const bool ok_b = have_b && page_header(lpDevice, i + 1, &b);
    const bool pair = ok_a && ok_b && a.dataLen > 2 && b.dataLen > 2 && a.fwPaper == b.fwPaper;
    if (pair) {
      put(i + 1, false);
      put(i, false);
      i += 2;
    } else {
      put(i, true);
      put(i, false);
      i += 1;
    }
  }
  return n;
}

BOOL SP_HardwareDuplexOut(PDEV* lpDevice, DWORD copies, DWORD pages) {
  DbgScope scope("SP_HardwareDuplexOut");
  const bool quick = (lpDevice->flags & PDEV_QUICK2PAGE_ONECOPY) != 0;
  if (lpDevice->epPageReverse && quick) {
    Dbg_Log("SP_HardwareDuplexOut", "need to wait all page done, then start send procedure!");
    return TRUE;
  }
  std::vector<SpOutputEntry> table(2u * pages + 2u);
  const DWORD entries = SP_BuildOutputTable(lpDevice, pages, table);
  // The copies are counted off on the context, not in a local counter: each page output takes
  // CollateType from the parity of the copies still to make, and with a local counter every copy
  // carried the first one's type, so the printer could not tell the copies apart.
  lpDevice->cCopies = copies;
  while (lpDevice->cCopies != 0) {
    for (DWORD e = 0; e < entries; ++e) {
      const SpOutputEntry& entry = table[e];
      const BOOL ok = entry.blank ? SP_AddBlankPage(lpDevice, store_of(lpDevice), entry.index)
                                  : SP_OutputOnePage(lpDevice, entry.index);
      if (!ok) {
        Dbg_LogError("SP_HardwareDuplexOut", "SP_OutputOnePage fail!");
        return FALSE;
      }
    }
    // A sheet sent early is one sheet of the first copy; the remaining copies follow at the end.
    if (quick) break;
    lpDevice->cCopies -= 1;
  }
  return TRUE;
}

BOOL SP_ManualDuplexOutputType3(PDEV* lpDevice, DWORD pages, DWORD pass) {
  DbgScope scope("SP_ManualDuplexOutputType3");
  const DWORD sheets = (pages + 1) / 2;
  if (sheets == 0) return TRUE;
  const DWORD last_even = 2 * sheets - 2;
  const DWORD last_odd = 2 * sheets - 1;
  const bool reverse = lpDevice->epPageReverse != 0;
  const bool manual_feed = lpDevice->PrinterTray == 0;
  // The sides of this pass: from `from` in steps of 2 up or down to `to`.
  DWORD from = 0, to = 0;
  bool up = true;
  if (pass == 1) {
    if (!reverse && !manual_feed) {
      Dbg_Log("SP_ManualDuplexOutputType3", "Fordward/ENG_INBIN_TRAY1/Odd");
      from = 1, to = last_odd, up = true;
    } else if (!reverse) {
      Dbg_Log("SP_ManualDuplexOutputType3", "Fordward/ENG_INBIN_MANUAL/Odd");
      from = last_odd, to = 1, up = false;
    } else if (!manual_feed) {
      Dbg_Log("SP_ManualDuplexOutputType3", "Reverse/ENG_INBIN_TRAY1/Odd");
      from = last_even, to = 0, up = false;
    } else {
      Dbg_Log("SP_ManualDuplexOutputType3", "Reverse/ENG_INBIN_MANUAL/Odd");
      from = 0, to = last_even, up = true;
    }
  } else if (!reverse) {
    Dbg_Log("SP_ManualDuplexOutputType3", "Fordward/Even");
    from = 0, to = last_even, up = true;
  } else {
    Dbg_Log("SP_ManualDuplexOutputType3", "Even");
    from = last_odd, to = 1, up = false;
  }
  for (DWORD i = from;; i = up ? i + 2 : i - 2) {
    if (!output_side(lpDevice, i, pages)) {
      Dbg_LogError("SP_ManualDuplexOutputType3", "SP_OutputOnePage fail!");
      return FALSE;
    }
    if (i == to) break;
  }
  return TRUE;
}

BOOL SP_ManualDuplexOut(PDEV* lpDevice, DWORD copies, DWORD pages) {
  DbgScope scope("SP_ManualDuplexOut");
  if (lpDevice->flags & PDEV_QUICK2PAGE_ONECOPY) {
    Dbg_Log("SP_ManualDuplexOut", "need to wait all page done, then start send procedure!");
    return FALSE;
  }
  Dbg_Log("SP_ManualDuplexOut", "reset ManulDuplex flag");
  if (!set_manual_duplex_flag(lpDevice, 0))
    Dbg_LogError("SP_ManualDuplexOut", "SetPrinterData ManulDuplex fail!");
  for (DWORD c = 0; c < copies; ++c) {
    if (!SP_ManualDuplexOutputType3(lpDevice, pages, 1)) {
      Dbg_LogError("SP_ManualDuplexOut", "ManulDuplex odd page fail!");
      return FALSE;
    }
  }
  Prnt_CloseJob(lpDevice);
  // The stack is to be turned over: the flag tells whoever shows the user so.
  Dbg_Log("SP_ManualDuplexOut", "Write Manual Duplex flag to ini");
  if (!set_manual_duplex_flag(lpDevice, 1))
    Dbg_LogError("SP_ManualDuplexOut", "SetPrinterData ManulDuplex fail!");
  for (DWORD waited = 0; MISC_GetPrinterDataDWORD(lpDevice->hPrinter, nx::kManualDuplexValue, 0) == 0;
       waited += kFlagPollMs) {
    if (waited >= kFlagWaitMs) break;
    Dbg_Log("SP_ManualDuplexOut", "wait ManulDuplex sign write finish");
    Sleep(kFlagPollMs);
  }
  Prnt_OpenJob(lpDevice);
  for (DWORD c = 0; c < copies; ++c) {
    if (!SP_ManualDuplexOutputType3(lpDevice, pages, 0)) {
      Dbg_LogError("SP_ManualDuplexOut", "ManulDuplex even page fail!");
      return FALSE;
    }
  }
  return TRUE;
}
