// Enable_FillDevData, second half: paper, N-up, duplex and booklet, watermark, secure print and
// accounting, copies and collation, trays, the page format and the early output of the first copy.
#include <algorithm>

#include "enable-private.h"
#include "nx/dbglog.h"
#include "nx/enable.h"
#include "nx/feature.h"
#include "nx/misc-printerdata.h"
#include "nx/page.h"
#include "nx/paper-geometry.h"
#include "nx/paper-tables.h"
#include "nx/settings-record.h"
#include "nx/strings.h"
#include "nx/wm-store.h"

namespace {

using namespace nx::drv_feature;

const PAPERFORMAT& entry_of(const PDEV* lpDevice, int code) {
  return lpDevice
      ->PaperFormat[static_cast<std::size_t>(Lib_LocatePaperFormatIdx(lpDevice->PaperFormat, code))];
}

const char* paper_name(int code) {
  for (const nx::PaperKind& k : nx::kPaperKinds)
    if (k.code == code) return k.name.data();
  return "Unknown";
}

const char* duplex_name(WORD mode) {
  switch (mode) {
    case 0:
      return "Simplex";
    case 1:
      return "Duplex";
    case DMDUP_MANUAL:
      return "DMDUP_MANUAL";
    case DMDUP_DUPLEX_BOOKLET:
      return "DMDUP_DUPLEX_BOOKLET";
    case DMDUP_DUPLEX_CALENDER:
      return "DMDUP_DUPLEX_CALENDER";
    case DMDUP_DUPLEX_WITH_BOOKLET:
      return "DMDUP_DUPLEX_WITH_BOOKLET";
    case DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION:
      return "DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION";
    default:
      return "Unknown";
  }
}

void fill_paper(PDEV* lpDevice) {
  const DEVMODEW& dm = lpDevice->dm.dm;
  // The first page's paper, kept for the job, and the paper actually printed.
  lpDevice->Last_dmPaperSize = dm.dmPaperSize;
  lpDevice->m_PaperID = dm.dmPaperSize;
  lpDevice->m_PaperWidth = dm.dmPaperWidth;
  lpDevice->m_PaperLength = dm.dmPaperLength;
  lpDevice->FixedPaperSize = lpDevice->dm.pdm.FixedPaperSize;
  lpDevice->JobBuildEnable = lpDevice->dm.pdm.JobBuildEnable;
  lpDevice->WorkPaperSize = Page_PaperSizeCheck(lpDevice);
  const PAPERFORMAT& e = entry_of(lpDevice, lpDevice->WorkPaperSize);
  lpDevice->WorkPaperAttrib = e.attrib;
  lpDevice->feeding = e.feed_type;
  if (lpDevice->WorkPaperSize == 0 || lpDevice->WorkPaperSize == DMPAPER_USER) {
    lpDevice->WorkPaperAttrib = PAPER_ATTRIB_CUSTOM;
    if (!(lpDevice->DriverFeature & kHeronLongPaper))
      lpDevice->feeding = dm.dmPaperLength < dm.dmPaperWidth ? 2 : 1;
  }
}

void fill_layout(PDEV* lpDevice) {
  const DEVMODEW& dm = lpDevice->dm.dm;
  const PRIVDEVMODE& pdm = lpDevice->dm.pdm;
  const bool gdi_fit = pdm.ScaleOption == 1;

  // N-up: pages per sheet, border and layout.
  lpDevice->NUP = pdm.NUP == 0 ? 1 : pdm.NUP;
  lpDevice->NUPBorder = pdm.NUPBorder;
  const DWORD layout =
      pdm.NUPLayoutStyle;  // a copy: the packed record's members are never bound by reference
  lpDevice->NUPLayoutStyle = layout < 1 ? 1 : layout;

  // Duplex: whether it can be used on this paper, and by which edge, by hand or as a booklet.
  lpDevice->DuplexEnable = Page_DuplexEnableCheck(lpDevice);
  if (!lpDevice->DuplexEnable) {
    lpDevice->DuplexMode = 0;
  } else if (pdm.DuplexEx == DMDUP_MANUAL) {
    lpDevice->DuplexMode = static_cast<WORD>(DMDUP_MANUAL);
  } else {
    lpDevice->DuplexMode = dm.dmDuplex == DMDUP_VERTICAL     ? static_cast<WORD>(DMDUP_DUPLEX_BOOKLET)
                           : dm.dmDuplex == DMDUP_HORIZONTAL ? static_cast<WORD>(DMDUP_DUPLEX_CALENDER)
                                                             : DUPLEX_UNSPECIFIED;
    if (nx::is_booklet(pdm.DuplexEx) && dm.dmDuplex == DMDUP_VERTICAL)
      lpDevice->DuplexMode = static_cast<WORD>(pdm.DuplexEx);
  }

  // N-up pages are drawn in colour and fitted onto their cell.
  if (lpDevice->NUP > 1) {
    lpDevice->epType = DEV_24BPP_RGB;
    lpDevice->ImageProcType = 2;
    lpDevice->FitToPage = 1;
    lpDevice->ScaleOption = 1;
    if (!gdi_fit) lpDevice->ScaleToPage = static_cast<DWORD>(lpDevice->WorkPaperSize);
  }

  // Booklet: the mode and how many sheets a signature takes.
  if (lpDevice->DuplexEnable && nx::is_booklet(lpDevice->DuplexMode)) {
    lpDevice->BookletMode = lpDevice->DuplexMode;
    lpDevice->BookletSheets = static_cast<WORD>(pdm.BookletSheets);
    lpDevice->BookletBinding = pdm.BookletBinding;
    Dbg_Log("Enable_FillDevData", "%d of sheet to divide", static_cast<int>(lpDevice->BookletSheets));
  }
  if (pdm.DuplexEnable && nx::is_booklet(pdm.DuplexEx)) {
    lpDevice->epType = DEV_24BPP_RGB;
    lpDevice->ImageProcType = 2;
    Dbg_Log("Enable_FillDevData", "BookletMode on");
  }
  if (lpDevice->BookletMode) {
    lpDevice->NUP = 2;
    lpDevice->NUPBorder = 0;
    lpDevice->NUPLayoutStyle = 1;
    lpDevice->FitToPage = 1;
    lpDevice->ScaleOption = 1;
    if (!gdi_fit) lpDevice->ScaleToPage = static_cast<DWORD>(dm.dmPaperSize);
    if (lpDevice->BookletMode == static_cast<WORD>(DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION)) {
      lpDevice->ScaleOption = 0;
      const SHORT dbl = entry_of(lpDevice, dm.dmPaperSize).DoubleCode;
      if (dbl > 0) lpDevice->ScaleToPage = static_cast<DWORD>(dbl);
    }
  }
}

// The item the settings name, from the printer's watermark store. An item the store no longer
// holds is not dropped silently: the settings carry its text (or image file) as well, and the job
// prints with those and the default look.
void read_watermark_item(PDEV* lpDevice) {
  const PRIVDEVMODE& pdm = lpDevice->dm.pdm;
  const int kind = pdm.WMBGEnable ? WM_KIND_IMAGE : WM_KIND_TEXT;
  const std::u16string name = nx::read_text_field(&pdm, nx::kPdmWmName);
  const std::u16string text = nx::read_text_field(&pdm, nx::kPdmWmString);
  WMITEM item{};
  if (!WM_ReadWMFromName(name.c_str(), text.c_str(), kind, &item, u"",
                         static_cast<int>(lpDevice->resolutionID), lpDevice->DriverFeature,
                         lpDevice->wmAppName, lpDevice->wmINIFile)) {
    Dbg_LogError("Enable_FillDevData", "watermark %s is not in %s: printed with the job's own text",
                 nx::to_utf8(name).c_str(), nx::to_utf8(lpDevice->wmINIFile).c_str());
    item = WM_DefaultItem(kind, name);
    (void)nx::copy_to_field(item.szString, text);
  }
  // An image keeps its own size; the job scales it by its size mode.
  if (kind == WM_KIND_IMAGE) item.wPlacement = 100;
  lpDevice->WM = item;
}

void fill_watermark_and_security(HANDLE hPrinter, PDEV* lpDevice) {
  const PRIVDEVMODE& pdm = lpDevice->dm.pdm;
  const bool harness = nx::under_test_harness();

  // Watermark: the settings name the item and say its kind; the item comes from the store.
  if (!harness && nx::text_field_length(&pdm, nx::kPdmWmName) > 0) {
    lpDevice->flags |= pdm.WMBGEnable ? PDEV_WM_IMAGE : PDEV_WM_TEXT;
    read_watermark_item(lpDevice);
  }

  // Page counters, orientation, scale.
  lpDevice->epPageCount = 0;
  lpDevice->PageStartCount = 0;
  lpDevice->orientation = lpDevice->dm.dm.dmOrientation;
  Page_CalScaleRatio(lpDevice);

  // Secure print and accounting. The identifier, password and limit are kept only for a
  // secure job: a password the job does not use is not held in memory.
  lpDevice->SecLevel = 0;
  if ((lpDevice->PrinterFeature & nx::printer_feature::kStoresJobs) && pdm.SecuryEnable && !harness) {
    if (pdm.SecuryMode == 1 || pdm.SecuryMode == 2) lpDevice->SecLevel = static_cast<DWORD>(pdm.SecuryMode);
  }
  if (lpDevice->SecLevel) {
    (void)nx::copy_to_field(lpDevice->SecID, nx::read_text_field(&pdm, nx::kPdmSecID));
    (void)nx::copy_to_field(lpDevice->SecPassWord, nx::read_text_field(&pdm, nx::kPdmSecPassWord));
    lpDevice->SecRemoveFile = pdm.SecRemoveFile;
  }
  lpDevice->AccountingEnable = pdm.AccountingEnable;
  if (lpDevice->AccountingEnable && !harness) {
    (void)nx::copy_to_field(lpDevice->ActName, nx::read_text_field(&pdm, nx::kPdmActName));
    (void)nx::copy_to_field(lpDevice->ActPWD, nx::read_text_field(&pdm, nx::kPdmActPWD));
  }
  (void)hPrinter;
}

void fill_output(PDEV* lpDevice) {
  const DEVMODEW& dm = lpDevice->dm.dm;
  const PRIVDEVMODE& pdm = lpDevice->dm.pdm;
  const bool fax = (lpDevice->DriverFeature & kFAX) != 0;

  // Copies and collation.
  lpDevice->cCopies = static_cast<DWORD>(std::max<int>({pdm.Copies, dm.dmCopies, 1}));
  Dbg_Log("Enable_FillDevData", "cCopies = %d, work with collate", static_cast<int>(lpDevice->cCopies));
  if (lpDevice->SecLevel) {
    lpDevice->cCopies = 1;
    Dbg_Log("Enable_FillDevData", "work with security");
  }
  if (fax) {
    lpDevice->cCopies = 1;
    Dbg_Log("Enable_FillDevData", "work with FAX");
  }
  lpDevice->epPageCollate =
      (dm.dmCollate == DMCOLLATE_TRUE || pdm.Collate == 1 || (lpDevice->DriverFeature & kHeronLongPaper)) ? 1
                                                                                                          : 0;
  lpDevice->epPageReverse = pdm.ReverseOrder ? 1 : 0;
  if (lpDevice->BookletMode) {
    lpDevice->epPageCollate = 1;
    lpDevice->epPageReverse = 0;
  }
  lpDevice->CollateType = pdm.Sorting;
  lpDevice->FlushJobBuildData = 0;

  // Spooling; copies the printer or nobody makes.
  lpDevice->fMySpool = Enable_SaveToFileCheck(lpDevice);
  if (!lpDevice->epPageCollate) lpDevice->cCopies = 1;
  if (lpDevice->PrinterFeature & nx::printer_feature::kMakesCopies) {
    lpDevice->cCopies = 1;
    Dbg_Log("Enable_FillDevData", "work with QTY");
  }
  lpDevice->CopiesAsked = lpDevice->cCopies;

  // Watermark selection, tone and the printer's tray and media codes.
  lpDevice->WMBGApply = pdm.WMBGApply;
  lpDevice->WMRed = pdm.WMRed;
  lpDevice->density = pdm.Density;
  lpDevice->TonerSaving = pdm.TonerSaving;
  lpDevice->negative = pdm.Negative;
  lpDevice->PrinterTray =
      static_cast<WORD>(nx::kTrayKinds[static_cast<std::size_t>(LocatePaperTray(dm.dmDefaultSource))].tray);
  lpDevice->PrinterMedia = static_cast<WORD>(
      nx::kMediaKinds[static_cast<std::size_t>(LocateMediaType(static_cast<int>(dm.dmMediaType)))].media);

  // The page format at the job's resolution.
  nx::compute_cur_paper(lpDevice, dm.dmPaperSize);
}

}  // namespace

namespace nx {

void compute_cur_paper(PDEV* lpDevice, SHORT paperCode) {
  const DEVMODEW& dm = lpDevice->dm.dm;
  // Fax pages and long paper have no margin.
  const bool no_margin = (lpDevice->DriverFeature & (kFAX | kHeronLongPaper)) != 0;
  const LONG margin = no_margin ? 0 : static_cast<LONG>(lpDevice->PageMargin);
  Lres_CalPaperFormat(lpDevice->PaperFormat, paperCode, dm.dmPaperWidth, dm.dmPaperLength,
                      static_cast<int>(lpDevice->resolutionID), margin, &lpDevice->curPaper);
  Enable_ResetPaperFormat(lpDevice);
}

bool quick_first_copy(const PDEV* lpDevice) {
  return !(lpDevice->DriverFeature & kFAX) && lpDevice->DuplexEnable &&
         lpDevice->DuplexMode != static_cast<WORD>(DMDUP_MANUAL) && !lpDevice->BookletMode &&
         lpDevice->Accessory && !lpDevice->epPageReverse && lpDevice->SecLevel == 0 &&
         !lpDevice->JobBuildEnable;
}

void fill_job_values(HANDLE hPrinter, PDEV* lpDevice) {
  fill_paper(lpDevice);
  fill_layout(lpDevice);
  fill_watermark_and_security(hPrinter, lpDevice);
  fill_output(lpDevice);

  // Pay-print work type.
  if (lpDevice->DriverFeature & kTolloATM)
    lpDevice->TolloWorkType = MISC_GetPrinterDataDWORD(hPrinter, u"AtmMode", 0);

  // The first copy goes out while the job is still drawn.
  if (quick_first_copy(lpDevice)) lpDevice->flags |= PDEV_QUICK2PAGE_ONECOPY;

  // The settings the job ends up with, in the debug log.
  const DEVMODEW& dm = lpDevice->dm.dm;
  Dbg_Log("Enable_FillDevData", "Summary Job setting");
  Dbg_Log("Enable_FillDevData", "paper = %s (%d), work paper = %d", paper_name(dm.dmPaperSize),
          static_cast<int>(dm.dmPaperSize), static_cast<int>(lpDevice->WorkPaperSize));
  Dbg_Log("Enable_FillDevData", "orientation = %s",
          lpDevice->orientation == DMORIENT_LANDSCAPE ? "Landscape" : "Portrait");
  Dbg_Log("Enable_FillDevData", "copies = %d, collate = %d, reverse = %d",
          static_cast<int>(lpDevice->cCopies), static_cast<int>(lpDevice->epPageCollate),
          static_cast<int>(lpDevice->epPageReverse));
  Dbg_Log("Enable_FillDevData", "scale = %d, NUP = %d", static_cast<int>(lpDevice->imgScale),
          static_cast<int>(lpDevice->NUP));
  Dbg_Log("Enable_FillDevData", "duplex = %s", duplex_name(lpDevice->DuplexMode));
  Dbg_Log("Enable_FillDevData", "watermark = %s",
          (lpDevice->flags & PDEV_WM_IMAGE)  ? "image"
          : (lpDevice->flags & PDEV_WM_TEXT) ? "text"
                                             : "none");
  Dbg_Log("Enable_FillDevData", "ComponentID = %d", static_cast<int>(lpDevice->dm.pdm.ComponentID));
}

}  // namespace nx
