// The spooler's and the engine's calls that need no sheet: simple document properties, the job
// check before printing, driver upgrade, printer and document events.
#include <cstring>
#include <span>
#include <string>

#include "nx/lasterror.h"
#include "nx/settings.h"
#include "nx/strings.h"
#include "nx/uidrv-data.h"
#include "ui-private.h"

#define NX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr LONG kRecordSize = sizeof(ENVIRONMENT);

void put_error(DEVQUERYPRINT_INFO* q, std::u16string_view text) {
  q->cchNeeded = static_cast<DWORD>(text.size() + 1);
  if (q->pszErrorStr != nullptr && q->cchErrorStr > 0)
    nx::ui::put_field_text(q->pszErrorStr, q->cchErrorStr, text);
}

}  // namespace

LONG SimpleDocumentProperties(DOCUMENTPROPERTYHEADER* pDPH) {
  nx::ui::LogScope scope("SimpleDocumentProperties");
  pDPH->cbOut = kRecordSize;
  if (pDPH->fMode == 0 || pDPH->pdmOut == nullptr) return kRecordSize;
  UIDATA* ui = PSUI_FillUiData(pDPH->hPrinter, pDPH->pdmIn, pDPH->pszPrinterName);
  if (ui == nullptr) {
    Dbg_LogError("SimpleDocumentProperties", "PSUI_FillUiData fail!");
    return -1;
  }
  if (pDPH->fMode & (DM_UPDATE | DM_COPY)) ConvertDevmodeOut(&ui->env, pDPH->pdmIn, pDPH->pdmOut);
  PSUI_DestroyUiData(ui);
  return 1;
}

NX_EXPORT LONG DrvDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, DEVMODEW* pdmOut,
                                     DEVMODEW* pdmIn, DWORD fMode);
LONG PsDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, DEVMODEW* pdmOut, DEVMODEW* pdmIn,
                          DWORD fMode);

NX_EXPORT LONG DrvDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, DEVMODEW* pdmOut,
                                     DEVMODEW* pdmIn, DWORD fMode) {
  nx::ui::LogScope scope("DrvDocumentProperties");
  if (fMode == 0 || pdmOut == nullptr) return kRecordSize;
  const LONG r = PsDocumentProperties(hWnd, hPrinter, pDeviceName, pdmOut, pdmIn, fMode);
  return r > 0 ? 1 : r == 0 ? 2 : r;
}

NX_EXPORT LONG DrvAdvancedDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, DEVMODEW* pdmOut,
                                             DEVMODEW* pdmIn) {
  nx::ui::LogScope scope("DrvAdvancedDocumentProperties");
  if (pdmOut == nullptr) return kRecordSize;
  constexpr DWORD kAdvanced = 22;  // advanced, prompt, copy
  return PsDocumentProperties(hWnd, hPrinter, pDeviceName, pdmOut, pdmIn, kAdvanced) > 0 ? 1 : 0;
}

// Builds a default record and merges the job's record into it; the merge's verdict decides.
// A record the merge cannot read is refused with a reason, rather than printed with the defaults
// in its place.
NX_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* q) {
  nx::ui::LogScope scope("DevQueryPrintEx");
  if (q == nullptr) return FALSE;
  if (q->pDevMode == nullptr) return TRUE;
  ENVIRONMENT env{};
  SetDefaultDevMode(&env, nullptr, UI_IsMetric());
  const DEVMODEW* pdm = q->pDevMode;
  BOOL merged = FALSE;
  if (q->cbDevMode != 0)
    merged = nx::merge_outside_record(&env, std::span(reinterpret_cast<const BYTE*>(pdm), q->cbDevMode));
  else
    merged = ValidateSetDevMode(&env, pdm);
  if (merged) return TRUE;
  put_error(q,
            u"the job's settings record is not one this driver can read (unknown size or version, or "
            u"shorter than its size fields say)");
  return FALSE;
}

NX_EXPORT BOOL DrvUpgradePrinter(DWORD Level, BYTE* pDriverUpgradeInfo) {
  nx::ui::LogScope scope("DrvUpgradePrinter");
  const auto* info = reinterpret_cast<const DRIVER_UPGRADE_INFO_1*>(pDriverUpgradeInfo);
  HANDLE h = nullptr;
  if (Level == 1 && info != nullptr && info->pPrinterName != nullptr &&
      OpenPrinter(info->pPrinterName, &h, nullptr)) {
    ClosePrinter(h);
    return TRUE;
  }
  Dbg_LogError("DrvUpgradePrinter", "upgrade driver fail!");
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

NX_EXPORT BOOL DrvPrinterEvent(LPWSTR pPrinterName, int DriverEvent, DWORD Flags, LPARAM lParam) {
  nx::ui::LogScope scope("DrvPrinterEvent");
  (void)Flags;
  (void)lParam;
  switch (DriverEvent) {
    case PRINTER_EVENT_CONFIGURATION_CHANGE:
    case PRINTER_EVENT_ADD_CONNECTION:
    case PRINTER_EVENT_ATTRIBUTES_CHANGED:
      if (!MISC_SetPrinterInfo(pPrinterName)) Dbg_Log("DrvPrinterEvent", "MISC_SetPrinterInfo Fail!");
      return TRUE;
    case PRINTER_EVENT_INITIALIZE:
    case PRINTER_EVENT_CACHE_REFRESH:
      // The address lookup of network printers that refreshes the MAC address is not there yet;
      // the event itself has nothing else to do.
      Dbg_Log("DrvPrinterEvent", "MISC_SetMACbyIP not available yet");
      return TRUE;
    default:
      return TRUE;
  }
}

NX_EXPORT int DrvDocumentEvent(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, void* pvIn, ULONG cbOut,
                               void* pvOut) {
  nx::ui::LogScope scope("DrvDocumentEvent");
  (void)hPrinter;
  (void)cbIn;
  (void)pvIn;
  (void)cbOut;
  (void)pvOut;
  if (iEsc < 1 || iEsc > 10) return 0;
  if ((iEsc == DOCUMENTEVENT_STARTDOC || iEsc == DOCUMENTEVENT_STARTPAGE) && hdc != nullptr)
    // The engine host hands no application device context to this module yet, so the escape
    // that would carry it to the render driver is not sent.
    Dbg_Log("DrvDocumentEvent", "escape 6001 not available yet");
  return 1;
}
