// Enabling and disabling a device context.
#include <cstring>
#include <string>
#include <vector>

#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/drv-entry.h"
#include "nx/enable.h"
#include "nx/feature.h"
#include "nx/gdi-services.h"
#include "nx/imaging-context.h"
#include "nx/misc-path.h"
#include "nx/misc-printerdata.h"
#include "nx/nup.h"
#include "nx/prnt-encrypt.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nx/sync.h"

namespace {

// The printer's name from the level-2 information behind `handle`, or empty.
std::u16string printer_name_of(HANDLE handle) {
  if (handle == nullptr) return {};
  DWORD needed = 0;
  GetPrinter(handle, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2)) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinter(handle, 2, buf.data(), needed, &needed)) return {};
  PRINTER_INFO_2 info;
  std::memcpy(&info, buf.data(), sizeof info);
  return info.pPrinterName != nullptr ? std::u16string(info.pPrinterName) : std::u16string();
}

// The driver reads printer data, printer information and job status through a spooler handle of
// its own, opened by the printer's name. The engine's handle belongs to the engine's process-wide
// spooler, and this module carries its own copy of the platform (as every deliverable does), whose
// handle table does not know the engine's handles; the spooler's state lives in files shared by
// every copy and process, so an own handle sees exactly what the engine's would. The engine's
// handle is kept for EngWritePrinter, which writes into the job the engine opened.
// Alternatives were to take the whole platform from the host process (then the module would not
// carry its own copy) or to have the host pass a table of spooler functions; both bind the driver
// to one particular host.
HANDLE open_own_printer(HANDLE engineHandle, LPCWSTR deviceName, std::u16string* name) {
  *name = printer_name_of(engineHandle);  // works when the engine and the driver share one spooler
  if (name->empty() && deviceName != nullptr) *name = nx::u16view(deviceName);
  HANDLE own = nullptr;
  if (name->empty() || !OpenPrinter(name->c_str(), &own, nullptr)) {
    Dbg_LogError("DrvEnablePDEV", "OpenPrinter %s fail, error = %d", nx::to_utf8(*name).c_str(),
                 static_cast<int>(GetLastError()));
    return nullptr;
  }
  return own;
}

}  // namespace

namespace nx {

void release_context_resources(PDEV* lpDevice) {
  MemFree(lpDevice->Halftone_tbl);
  lpDevice->Halftone_tbl = nullptr;
  MemFree(lpDevice->pHTPattern);
  lpDevice->pHTPattern = nullptr;
  if (lpDevice->hpal != nullptr) {
    EngDeletePalette(lpDevice->hpal);
    lpDevice->hpal = nullptr;
  }
  // Buffers of a job that was never ended (its document was not closed before the disable).
  MemFree(lpDevice->outCmdBuf);
  lpDevice->outCmdBuf = nullptr;
  MemFree(lpDevice->pWMImage);
  lpDevice->pWMImage = nullptr;
  lpDevice->WMImageSize = 0;
  delete_imaging_context(lpDevice->GraphSurf);
  lpDevice->GraphSurf = nullptr;
  delete_imaging_context(lpDevice->GraphSurf_Twin);
  lpDevice->GraphSurf_Twin = nullptr;
  NUP_ResourceFree(lpDevice);
  for (TwinBuf& t : lpDevice->TwinRing) {
    MemFree(t.hBuf);
    t = TwinBuf{};
  }
  for (PageSlot& s : lpDevice->m_JobData.Slot) {
    MemFree(s.Job.fmBits);
    s.Job.fmBits = nullptr;
  }
  if (lpDevice->hPrinter != nullptr) {
    ClosePrinter(lpDevice->hPrinter);
    lpDevice->hPrinter = nullptr;
  }
}

}  // namespace nx

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR /*pwszLogAddress*/, ULONG cPat, HSURF* phsurfPatterns,
                     ULONG cjCaps, GDIINFO* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                     LPWSTR pwszDeviceName, HANDLE hDriver) {
  DbgScope scope("DrvEnablePDEV");
  const DWORD start = GetTickCount();

  // A zero-filled context, the base folder and the trace of this printer.
  PDEV* lpDevice = nx::new_context();
  if (lpDevice == nullptr) {
    Dbg_LogError("DrvEnablePDEV", "alloc PDEV memory fail!");
    EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::u16string name;
  lpDevice->hEngPrinter = hDriver;
  lpDevice->hPrinter = open_own_printer(hDriver, pwszDeviceName, &name);
  lpDevice->hdev = hdev;
  Dbg_ReadSettingsFromHandle(DbgComponent::Drv, lpDevice->hPrinter);
  if (!MISC_GetPathName(lpDevice->BasePath, MAX_PATH, MISC_PATH_COMMON_DOCUMENTS))
    Dbg_LogError("DrvEnablePDEV", "get base folder fail!");

  // Margin and the developer's blank-data switch.
  lpDevice->PageMargin = PAGE_MARGIN_DEFAULT;
  if (Dbg_IsOn()) {
    lpDevice->PageMargin = MISC_GetPrinterDataDWORD(lpDevice->hPrinter, u"PageMargin", PAGE_MARGIN_DEFAULT);
    lpDevice->DrvBlank = MISC_GetPrinterDataDWORD(lpDevice->hPrinter, u"DrvBlank", 0);
  }

  // The job values; they always come out, missing values taking their defaults.
  Enable_FillDevData(lpDevice->hPrinter, lpDevice, pdm, name.empty() ? pwszDeviceName : name.c_str());

  // A printer that takes only encrypted pages refuses every page without its key: a context made
  // without one would send a job of a header and a trailer and nothing between. The key is read
  // here, once per context, rather than found missing page by page on the output thread, where a
  // failure could only drop the page and the job would still end as printed.
  if (lpDevice->PrinterFeature & nx::printer_feature::kAES) {
    nx::AesKeyMaterial key;
    std::string why;
    if (!nx::read_aes_key_material(lpDevice->hPrinter, key, &why)) {
      Dbg_LogError("DrvEnablePDEV", "no page encryption key: %s", why.c_str());
      nx::release_context_resources(lpDevice);
      nx::delete_context(lpDevice);
      EngSetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
  }

  // What the engine learns about the device.
  if (pdevcaps != nullptr) Enable_FillDevCaps(lpDevice, cjCaps, pdevcaps);
  if (pdi != nullptr && !Enable_FillDevInfo(lpDevice, cjDevInfo, pdi)) {
    Dbg_LogError("DrvEnablePDEV", "Enable_FillDevInfo Fail!");
    nx::release_context_resources(lpDevice);
    nx::delete_context(lpDevice);
    EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (phsurfPatterns != nullptr)
    for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;

  // Band geometry.
  Enable_CalBandSzInfo(lpDevice);
  lpDevice->CurrentID = GetTickCount();
  Dbg_Log("DrvEnablePDEV", "EnablePDEV using %f seconds",
          static_cast<double>(GetTickCount() - start) / 1000.0);
  return reinterpret_cast<DHPDEV>(lpDevice);
}

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  DbgScope scope("DrvCompletePDEV");
  auto* lpDevice = reinterpret_cast<PDEV*>(dhpdev);
  if (!Enable_bValidatePDEV(lpDevice)) return;
  lpDevice->hdev = hdev;
}

void DrvDisablePDEV(DHPDEV dhpdev) {
  DbgScope scope("DrvDisablePDEV");
  auto* lpDevice = reinterpret_cast<PDEV*>(dhpdev);
  if (!Enable_bValidatePDEV(lpDevice)) return;
  nx::release_context_resources(lpDevice);
  nx::delete_context(lpDevice);
}
