// The page-setting checks: run at enable time and again at every page start and at the end of the
// job, so that a settings change between pages takes effect.
#include <span>

#include "nx/dbglog.h"
#include "nx/enable.h"
#include "nx/lib-paper.h"
#include "nx/page.h"
#include "nx/strings.h"

namespace {

// "GDI fit-to-page": the user asked to fit the page onto ScaleToPage.
bool gdi_fit(const PDEV* lpDevice) {
  return lpDevice->dm.pdm.ScaleOption == 1;
}

const PAPERFORMAT& entry_of(const PDEV* lpDevice, int code) {
  const int idx = Lib_LocatePaperFormatIdx(lpDevice->PaperFormat, code);
  return lpDevice->PaperFormat[static_cast<std::size_t>(idx)];
}

bool custom_paper(int code) {
  return code == 0 || code == 256;
}

}  // namespace

SHORT Page_PaperSizeCheck(PDEV* lpDevice) {
  DbgScope scope("Page_PaperSizeCheck");
  const SHORT dm_paper = lpDevice->dm.dm.dmPaperSize;
  SHORT code = dm_paper;
  if (lpDevice->FixedPaperSize) code = lpDevice->m_PaperID > 0 ? lpDevice->m_PaperID : dm_paper;
  // The settings' fit target is the paper only when the user asked to fit pages onto it. N-up
  // fits its pages too, into the cells of the job's own paper: the paper the job began with, which
  // is the one the user chose when they chose one. Taking the settings' fit target for N-up as well
  // printed every N-up job on whatever that field held (the default's Letter), and following each
  // page's own paper instead would change the sheet under a half-filled sheet. A fit target of 0
  // names no paper; the page keeps its own then instead of becoming a custom size of unknown
  // dimensions.
  if (lpDevice->FitToPage && gdi_fit(lpDevice) && lpDevice->dm.pdm.ScaleToPage > 0)
    code = lpDevice->dm.pdm.ScaleToPage;
  else if (lpDevice->FitToPage && lpDevice->NUP > 1 && !nx::is_booklet(lpDevice->BookletMode))
    code = lpDevice->m_PaperID > 0 ? lpDevice->m_PaperID : dm_paper;
  if (lpDevice->DuplexEnable && nx::is_booklet(lpDevice->BookletMode) && !gdi_fit(lpDevice)) {
    code = lpDevice->m_PaperID > 0 ? lpDevice->m_PaperID : dm_paper;
    if (lpDevice->BookletMode == static_cast<WORD>(DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION)) {
      const SHORT dbl = entry_of(lpDevice, code).DoubleCode;
      if (dbl > 0) code = dbl;
    }
  }
  lpDevice->ScaleToPage = static_cast<DWORD>(code);
  return code;
}

WORD Page_DuplexEnableCheck(PDEV* lpDevice) {
  DbgScope scope("Page_DuplexEnableCheck");
  if (nx::under_test_harness()) return 0;
  WORD enable = 0;
  if (lpDevice->dm.pdm.DuplexEnable) {
    const int paper =
        (lpDevice->FitToPage || lpDevice->m_PaperID == 0) ? lpDevice->WorkPaperSize : lpDevice->m_PaperID;
    const PAPERFORMAT& e = entry_of(lpDevice, paper);
    const SHORT ex = lpDevice->dm.pdm.DuplexEx;
    const SHORT dmDuplex = lpDevice->dm.dm.dmDuplex;
    if (ex == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION) {
      // The double-size paper decides; a paper that names none decides by its own entry (looking
      // up code 0 would pick an unrelated list entry).
      const PAPERFORMAT& d = e.DoubleCode > 0 ? entry_of(lpDevice, e.DoubleCode) : e;
      if (d.attrib & (PAPER_ATTRIB_AUTO_DUPLEX | PAPER_ATTRIB_MANUAL_DUPLEX)) enable = 1;
    } else {
      if ((e.attrib & PAPER_ATTRIB_AUTO_DUPLEX) &&
          (dmDuplex == DMDUP_VERTICAL || dmDuplex == DMDUP_HORIZONTAL || ex == DMDUP_DUPLEX_WITH_BOOKLET))
        enable = 1;
      if ((e.attrib & PAPER_ATTRIB_MANUAL_DUPLEX) && (ex == DMDUP_MANUAL || ex == DMDUP_DUPLEX_WITH_BOOKLET))
        enable = 1;
    }
  }
  // The printer's ACCESSORY list would have no effect on the outcome for automatic duplex, so it
  // is not read: the duplex unit counts as usable for every mode but manual duplex.
  if (lpDevice->DuplexMode == static_cast<WORD>(DMDUP_MANUAL)) {
    const bool usb = nx::u16starts_with_ci(nx::u16view(lpDevice->PortName), u"usb");
    lpDevice->Accessory =
        ((lpDevice->DriverClass & 0x2) || ((lpDevice->PrinterAttributes & 0x800) && usb)) ? 1 : 0;
    if (lpDevice->SecLevel) lpDevice->Accessory = 0;
    Dbg_Log("Page_DuplexEnableCheck", "manual duplex check with lpDevice->Accessory = %d",
            lpDevice->Accessory);
  } else {
    lpDevice->Accessory = 1;
  }
  return enable;
}

DWORD Enable_SaveToFileCheck(PDEV* lpDevice) {
  if (lpDevice->JobBuildEnable || lpDevice->epPageReverse) return 1;
  if (lpDevice->epPageCollate && lpDevice->cCopies > 1) return 1;
  if (lpDevice->DuplexEnable && lpDevice->Accessory) return 1;
  return 0;
}

void Page_CalScaleRatio(PDEV* lpDevice) {
  DbgScope scope("Page_CalScaleRatio");
  const DEVMODEW& dm = lpDevice->dm.dm;
  const PRIVDEVMODE& pdm = lpDevice->dm.pdm;
  DWORD scale = 1000;
  if (lpDevice->ScaleOption == 2) {
    DWORD percent = 100;
    if (lpDevice->NUP <= 1 && dm.dmScale >= 25 && dm.dmScale <= 400 && pdm.ScaleRatio >= 25 &&
        pdm.ScaleRatio <= 400)
      percent = static_cast<DWORD>(dm.dmScale) * static_cast<DWORD>(pdm.ScaleRatio) / 100;
    scale = percent * 10;
  }
  const bool custom = custom_paper(dm.dmPaperSize);
  const LONG width = custom ? lpDevice->m_PaperWidth : dm.dmPaperWidth;
  const LONG length = custom ? lpDevice->m_PaperLength : dm.dmPaperLength;
  if (lpDevice->FitToPage) {
    const SHORT target = lpDevice->m_PaperID > 0 ? lpDevice->m_PaperID : dm.dmPaperSize;
    if (nx::is_booklet(lpDevice->DuplexMode)) {
      lpDevice->ScaleToPage = static_cast<DWORD>(target);
      if (lpDevice->DuplexMode == static_cast<WORD>(DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION)) {
        const SHORT dbl = entry_of(lpDevice, target).DoubleCode;
        if (dbl > 0) lpDevice->ScaleToPage = static_cast<DWORD>(dbl);
      }
    }
    if (gdi_fit(lpDevice)) lpDevice->ScaleToPage = static_cast<DWORD>(pdm.ScaleToPage);
    scale = Lib_CalculatePaperResizeScale(
        lpDevice->PaperFormat, lpDevice->ScaleOption, lpDevice->BookletMode, lpDevice->NUP, dm.dmPaperSize,
        width, length, static_cast<int>(lpDevice->ScaleToPage), lpDevice->hPrinter, lpDevice->DriverFeature);
  } else if (lpDevice->NUP != 1) {
    scale = Lib_CalculatePaperResizeScale(lpDevice->PaperFormat, 2, lpDevice->BookletMode, lpDevice->NUP,
                                          dm.dmPaperSize, width, length, lpDevice->WorkPaperSize,
                                          lpDevice->hPrinter, lpDevice->DriverFeature);
  }
  lpDevice->imgScale = static_cast<WORD>(scale);
  Dbg_Log("Page_CalScaleRatio", "imgScale = %d", static_cast<int>(lpDevice->imgScale));
}
