// Enable_FillDevData, first half: the printer's configuration, the resolution and halftone, the
// validated settings record, the drawing surface type, the worker budget and the compression.
#include <algorithm>
#include <cstring>
#include <vector>

#include "enable-private.h"
#include "nx/alloc.h"
#include "nx/capability.h"
#include "nx/dbglog.h"
#include "nx/enable.h"
#include "nx/feature.h"
#include "nx/halftone.h"
#include "nx/locale-country.h"
#include "nx/misc-printerdata.h"
#include "nx/paper-readers.h"
#include "nx/settings.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nx/sync.h"

namespace {

using namespace nx::drv_feature;
namespace pf = nx::printer_feature;

// The level-2 information of the printer this context works for: port and attributes.
void read_printer_info(PDEV* lpDevice) {
  if (lpDevice->hPrinter == nullptr) return;
  DWORD needed = 0;
  GetPrinter(lpDevice->hPrinter, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2)) return;
  std::vector<BYTE> buf(needed);
  if (!GetPrinter(lpDevice->hPrinter, 2, buf.data(), needed, &needed)) return;
  PRINTER_INFO_2 info;
  std::memcpy(&info, buf.data(), sizeof info);
  if (info.pPortName != nullptr) (void)nx::copy_to_field(lpDevice->PortName, nx::u16view(info.pPortName));
  lpDevice->PrinterAttributes = info.Attributes;
}

void select_halftone(PDEV* lpDevice) {
  const DWORD os = nx::driver_os_version();
  const bool fine = (lpDevice->PrinterFeature & pf::kFineHalftone) != 0;
  const bool quill_a3 = (lpDevice->DriverFeature & kQuillA3) != 0;
  if (nx::is_windows5(os)) {
    lpDevice->HalftoneType = 0;
  } else if (lpDevice->resolutionID == 1200 && lpDevice->Print1200As600) {
    lpDevice->resolutionID = 600;
    lpDevice->HalftoneType = fine ? 8 : 3;
    if (quill_a3) lpDevice->HalftoneType = 4;
  } else if (lpDevice->resolutionID == 1200) {
    lpDevice->HalftoneType = quill_a3 ? 6 : 7;
  } else {
    lpDevice->HalftoneType = fine ? (quill_a3 ? 5 : 2) : 1;
  }
  DWORD w = 0, h = 0;
  BYTE* table = nullptr;
  if (!MISC_GetHalftoneTable(static_cast<int>(lpDevice->HalftoneType), &w, &h, &table)) {
    Dbg_LogError("Enable_FillDevData", "halftone table %d not available",
                 static_cast<int>(lpDevice->HalftoneType));
  }
  DWORD cw = 0, ch = 0;
  if (BYTE* custom = MISC_ReadHalftoneFile(lpDevice->hPrinter, &cw, &ch)) {
    Dbg_Log("Enable_FillDevData", "using custom halftone");
    MemFree(table);
    table = custom;
    w = cw;
    h = ch;
  }
  MemFree(lpDevice->Halftone_tbl);
  lpDevice->Halftone_tbl = table;
  lpDevice->ClusterWidth = w;
  lpDevice->ClusterHeight = h;
}

}  // namespace

namespace nx {

bool thread_budget(DWORD availableMB, bool res1200, bool oneBit, DWORD* threadMax) {
  *threadMax = PAGE_SLOTS;
  const DWORD unit = res1200 ? (oneBit ? 64 : 240) : (oneBit ? 16 : 60);
  if (availableMB < 201) return false;
  const DWORD n = std::min<DWORD>(availableMB - 200, 500) / unit;
  *threadMax = std::clamp<DWORD>(n, 1, PAGE_SLOTS);
  return true;
}

void fill_printer_values(HANDLE hPrinter, PDEV* lpDevice) {
  // The printer's feature words and class.
  lpDevice->DriverFeature = read_driver_feature(hPrinter);
  MISC_DisplayDriverFeature(lpDevice->DriverFeature);
  lpDevice->PrinterFeature = read_printer_feature(hPrinter);
  lpDevice->DriverClass = driver_class_word(lpDevice->DriverFeature);
  read_printer_info(lpDevice);
  lpDevice->LocalPrinter =
      ((lpDevice->DriverClass & 0x2) || u16starts_with_ci(u16view(lpDevice->PortName), u"usb")) ? 1 : 0;

  // Configuration values and the paper list.
  MISC_GetPrinterDataString(hPrinter, u"wmINIFile", lpDevice->wmINIFile, MAX_PATH);
  MISC_GetPrinterDataString(hPrinter, u"wmAppName", lpDevice->wmAppName, MAX_PATH);
  lpDevice->Language = MISC_GetPrinterDataDWORD(hPrinter, u"Language", 0);
  read_printer_paper_table(hPrinter, lpDevice->DriverFeature, lpDevice->PaperFormat);

  // The device features the driver class implies, and the 1200-as-600 rule.
  if (lpDevice->DriverFeature & kQuillA3) lpDevice->PrinterFeature |= pf::kIMPR;
  lpDevice->Print1200As600 = ((lpDevice->PrinterFeature & (pf::k1200As600Bits2 | pf::k1200As600RET)) != 0 &&
                              (lpDevice->PrinterFeature & pf::kTrue1200) == 0)
                                 ? 1
                                 : 0;
}

void fill_settings_values(HANDLE hPrinter, PDEV* lpDevice, const DEVMODEW* pdmIn, LPCWSTR printerName) {
  // The markers by which a context is recognised, and its size.
  lpDevice->BeginID = PDEV_BEGIN_ID;
  lpDevice->EndID = PDEV_END_ID;
  lpDevice->PDEVSize = sizeof(PDEV);
  lpDevice->flags = 0;

  // Resolution of the record as the engine passed it, before validation.
  lpDevice->resolutionID = static_cast<DWORD>(LocateResCode(pdmIn != nullptr ? pdmIn->dmPrintQuality : 0));
  lpDevice->IsPrinterTestApp = MISC_IsDTM(DtmCheck::PrinterTest) ? 1 : 0;

  // The halftone table of the settings.
  select_halftone(lpDevice);

  // The driver's defaults for this printer, with the engine's record merged and validated.
  SetDefaultDevMode(&lpDevice->dm, printerName, IsMetricCountry());
  if (pdmIn != nullptr && !ValidateSetDevMode(&lpDevice->dm, pdmIn))
    Dbg_LogError("Enable_FillDevData", "ValidateSetDevMode fail");

  // JBIG order and options: the two-line template for the chips that need it.
  lpDevice->JBig_order = 0;
  lpDevice->JBig_options = (lpDevice->DriverFeature & kQuillChip) ? 64 : 8;

  // Network printers. The port number is kept; looking up the printer's MAC and IP address
  // belongs to the network helpers and is done when they are available.
  if (!lpDevice->LocalPrinter)
    lpDevice->NetPortKind = static_cast<WORD>(MISC_GetPrinterDataDWORD(hPrinter, u"NetPort", 9101));

  // Surface type and processing path.
  const PRIVDEVMODE& pdm = lpDevice->dm.pdm;
  lpDevice->ImageProcType = 0;
  lpDevice->epType = DEV_1BPP;
  lpDevice->ScaleOption = static_cast<DWORD>(pdm.ScaleOption);
  if (pdm.QualityMode != 0 && pdm.ScaleRatio <= 100 && pdm.ScaleOption == 2) {
    lpDevice->epType = DEV_24BPP_RGB;
    lpDevice->ImageProcType = 2;
  }
  if (pdm.ScaleOption == 1) {
    lpDevice->epType = DEV_24BPP_RGB;
    lpDevice->ImageProcType = 2;
    lpDevice->FitToPage = 1;
    lpDevice->ScaleToPage = static_cast<DWORD>(pdm.ScaleToPage);
  }

  // Worker threads, unless the system is too old for them.
  lpDevice->EnableThreadJBIG = static_cast<WORD>(MISC_GetPrinterDataDWORD(hPrinter, u"ThreadJBIG", 1) != 0);
  if (is_old_windows(driver_os_version())) {
    Dbg_Log("Enable_FillDevData", "old windows system");
    lpDevice->EnableThreadJBIG = 0;
  }

  // Twin colour.
  if (pdm.TwinColorEnable && pdm.QualityMode) {
    lpDevice->epType = DEV_24BPP_RGB;
    lpDevice->ImageProcType = 2;
    lpDevice->MonoType = 0;
    Dbg_Log("Enable_FillDevData", "GDI Mode/DEV_24BPP_RGB/FOR Twin-color!!");
  } else {
    lpDevice->MonoType = pdm.MonoType;
  }
  lpDevice->TextAsBlack = pdm.TextAsBlack;
  lpDevice->TwinColorEnable = pdm.TwinColorEnable;
  lpDevice->TwinColorDiff = pdm.TwinColorDiff;
  lpDevice->ImageNumOfPage = pdm.TwinColorEnable ? 2 : 1;

  // Fax pages are drawn in gray.
  if (lpDevice->DriverFeature & kFAX) {
    lpDevice->epType = DEV_8BPP;
    lpDevice->ImageProcType = 1;
    lpDevice->Faxdpi = pdm.Faxdpi;
    lpDevice->enableCoverPage = pdm.enableCoverPage;
    lpDevice->DelayTime = pdm.DelayTime;
    Dbg_Log("Enable_FillDevData", "fax/DEV_24BPP_RGB on!!");
  }

  // How many pages may be in flight, from the free memory.
  lpDevice->ThreadJBIGMax = PAGE_SLOTS;
  if (lpDevice->EnableThreadJBIG) {
    DWORD max = PAGE_SLOTS;
    if (!thread_budget(available_memory_mb(), lpDevice->resolutionID == 1200,
                       is_1bit_surface(lpDevice->epType), &max)) {
      Dbg_Log("Enable_FillDevData", "Disable JBIG thread!");
      lpDevice->EnableThreadJBIG = 0;
    }
    lpDevice->ThreadJBIGMax = max;
  }

  // Developer overrides.
  if (Dbg_IsOn()) {
    if (MISC_GetPrinterDataDWORD(hPrinter, u"ApplyHalftone", 1) == 0) {
      lpDevice->epType = DEV_24BPP_RGB;
      lpDevice->ImageProcType = 1;
    }
    lpDevice->SaveBmp = MISC_GetPrinterDataDWORD(hPrinter, u"SaveBmp", 0);
  }

  // Compression mode: JBIG with or without header, a checksum when the printer checks one.
  lpDevice->compressMode = (lpDevice->DriverFeature & kQuillChip) ? 2 : 1;
  if (lpDevice->PrinterFeature & pf::kChecksum) lpDevice->compressMode += 2;
  if ((lpDevice->PrinterFeature & pf::kUncompressed) || (lpDevice->DriverFeature & kUncompressed))
    lpDevice->compressMode = 0;
  if (Dbg_IsOn())
    lpDevice->compressMode = MISC_GetPrinterDataDWORD(hPrinter, u"compressMode", lpDevice->compressMode);
}

}  // namespace nx

BOOL Enable_FillDevData(HANDLE hPrinter, PDEV* lpDevice, const DEVMODEW* pdmIn, LPCWSTR printerName) {
  DbgScope scope("Enable_FillDevData");
  const DWORD start = GetTickCount();
  nx::fill_printer_values(hPrinter, lpDevice);
  nx::fill_settings_values(hPrinter, lpDevice, pdmIn, printerName);
  nx::fill_job_values(hPrinter, lpDevice);
  Dbg_Log("Enable_FillDevData", "FillDevData using %f seconds",
          static_cast<double>(GetTickCount() - start) / 1000.0);
  return TRUE;
}
