// The property sheets: the document and device sheet functions that compstui calls, the page
// table and its rules, the pages' common notification handling, and what OK and Apply save.
#include <array>
#include <cstring>
#include <string>

#include "nx/capability.h"
#include "nx/compstui.h"
#include "nx/feature.h"
#include "nx/lasterror.h"
#include "nx/paper-readers.h"
#include "nx/settings.h"
#include "nx/strings.h"
#include "nx/uidrv-pages.h"
#include "ui-pages.h"
#include "ui-private.h"
#include "ui-sheet.h"

// C linkage and default visibility keep the exported names unmangled and visible outside the
// module.
#define NX_EXPORT extern "C" __attribute__((visibility("default")))

// The no-sheet path, also taken by DrvDocumentPropertySheets when it is called without
// PROPSHEETUI_INFO.
LONG SimpleDocumentProperties(DOCUMENTPROPERTYHEADER* pDPH);

namespace {

namespace f = nx::drv_feature;

// A value name written only to probe whether this user may write printer data (see
// PrinterProperties).
constexpr WCHAR kPermission[] = u"Permission";

// Each rule is evaluated by page_shown against the session's driver and printer feature bits.
enum class Shown { Always, NotHeron, StoresJobs, Authenticates, JobBuild, Fax };

struct PageRow {
  int dialog;
  const char16_t* title;  // English; the language tables give the others
  Shown when;
  DLGPROC proc;  // null: the page is not there yet
};

// The page table, in its order. The pages' own procedures come with their pages.
constexpr std::array<PageRow, 13> kPages{{
    {DLG_BASIC, u"Basic", Shown::NotHeron, BasicPageProc},
    {DLG_PAPER, u"Paper", Shown::Always, PaperPageProc},
    {DLG_LAYOUT, u"Layout", Shown::NotHeron, LayoutPageProc},
    {103, u"Watermarks", Shown::Always, nullptr},
    {108, u"Duplex", Shown::NotHeron, nullptr},
    {107, u"Storage Print", Shown::StoresJobs, nullptr},
    {113, u"Authentication", Shown::Authenticates, nullptr},
    {114, u"Job Build", Shown::JobBuild, nullptr},
    {816, u"More...", Shown::NotHeron, nullptr},
    {125, u"Fax Original Setting", Shown::Fax, nullptr},
    {124, u"Address Setting", Shown::Fax, nullptr},
    {121, u"Sending Options", Shown::Fax, nullptr},
    {118, u"Sender Information", Shown::Fax, nullptr},
}};

// pfnSave is set to PSUI_SaveUISetting by both sheet functions at init. A null pointer makes OK
// and Apply do nothing.
void nxApplyOrOKProc(UIDATA* ui) {
  if (ui->pfnSave != nullptr) ui->pfnSave(ui);
}

}  // namespace

// What every page does with the sheet's notifications: OK and Apply save, Cancel forgets.
INT_PTR nx::ui::page_notify(HWND page, const PSHNOTIFY* n) {
  UIDATA* ui = page_session(page);
  if (ui == nullptr) return FALSE;
  switch (n->hdr.code) {
    // A nonzero lParam on PSN_APPLY means OK was pressed rather than Apply. dwApplied is set
    // before the save runs because PSUI_SaveUISetting reads it to decide whether to report a
    // result to the sheet.
    case PSN_APPLY:
      ui->dwApplied = n->lParam ? UI_APPLIED_OK : UI_APPLIED_APPLY;
      nxApplyOrOKProc(ui);
      // PSNRET_NOERROR in DWLP_MSGRESULT lets the sheet accept the apply. The TRUE return marks
      // the message as handled.
      SetWindowLongPtr(page, DWLP_MSGRESULT, PSNRET_NOERROR);
      return TRUE;
    case PSN_RESET:
      ui->dwApplied = UI_APPLIED_NONE;
      return TRUE;
    case PSN_HELP:
      return TRUE;
    default:
      return FALSE;
  }
}

namespace {

using nx::ui::page_notify;

INT_PTR device_page_proc(HWND page, UINT msg, WPARAM, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    // Stores the creation parameter in DWLP_USER, where page_session looks for the session record
    // that add_page put in the page's lParam.
    SetWindowLongPtr(page, DWLP_USER, lparam);
    if (UIDATA* ui = nx::ui::page_session(page)) {
      const std::u16string version = std::u16string(u"Version: ") + ui->DriverVersion;
      SetDlgItemText(page, nx::ui::kIdcVersion, version.c_str());
      SetDlgItemText(page, nx::ui::kIdcWebAddress, ui->WebAddress);
    }
    return TRUE;
  }
  if (msg == WM_NOTIFY) return page_notify(page, reinterpret_cast<const PSHNOTIFY*>(lparam));
  // Help and context-menu messages are reported as handled, so they do nothing further. Other
  // messages are left to the default dialog handling.
  return msg == WM_HELP || msg == WM_CONTEXTMENU;
}

// Same session and notification handling as the device page, but it sets no texts; its template
// carries the fixed explanation.
INT_PTR placeholder_page_proc(HWND page, UINT msg, WPARAM, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtr(page, DWLP_USER, lparam);
    return TRUE;
  }
  if (msg == WM_NOTIFY) return page_notify(page, reinterpret_cast<const PSHNOTIFY*>(lparam));
  return msg == WM_HELP || msg == WM_CONTEXTMENU;
}

// For a driver without the fax and long-paper bits, every rule reduces to its own feature test.
// With only the long-paper bit, just the Always rows show (Paper and Watermarks). With only the
// fax bit, just the Fax rows show. Always therefore means "whenever it is not a fax driver".
bool page_shown(const PageRow& row, const UIDATA* ui) {
  const bool fax = (ui->DriverFeature & f::kFAX) != 0;
  const bool heron = (ui->DriverFeature & f::kHeronLongPaper) != 0;
  const bool plain = !fax && !heron;
  switch (row.when) {
    case Shown::Always:
      return !fax;
    case Shown::NotHeron:
      return plain;
    case Shown::StoresJobs:
      return plain && (ui->PrinterFeature & nx::printer_feature::kStoresJobs) != 0;
    case Shown::Authenticates:
      return plain && (ui->PrinterFeature & 0x0800) != 0;
    case Shown::JobBuild:
      return plain && (ui->DriverFeature & f::kJobBuild) != 0;
    case Shown::Fax:
      return fax && !heron;
  }
  // Reached only for a value outside the enum.
  return false;
}

bool add_page(UIDATA* ui, int dialog, const char16_t* title, DLGPROC proc) {
  // A page without a procedure counts as success, so UI_PropSheets keeps adding the rest and then
  // adds the placeholder page.
  if (proc == nullptr) {
    Dbg_Log("UI_PropSheets", "pfnDlgProc NULL");
    return true;
  }
  PROPSHEETPAGEW page{};
  page.dwSize = 96;
  page.dwFlags = PSP_USETITLE;
  page.hInstance = nx::ui::module_instance();
  page.pszTemplate = MAKEINTRESOURCE(static_cast<WORD>(dialog));
  page.pszTitle = title;
  page.pfnDlgProc = proc;
  // The session record travels with the page, so its procedure can reach it at WM_INITDIALOG.
  page.lParam = reinterpret_cast<LPARAM>(ui);
  // A zero return from compstui means the page was not added. UI_PropSheets then stops and reports
  // failure.
  if (ui->pfnComPropSheet(ui->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&page),
                          0) == 0) {
    Dbg_LogError("UI_PropSheets", "pfnComPropSheet return 0");
    return false;
  }
  return true;
}

DWORD write_dword(HANDLE h, LPCWSTR name, DWORD value) {
  // Returns the spooler's status code, so callers compare it with ERROR_SUCCESS rather than
  // treating it as a BOOL.
  return SetPrinterData(h, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace

// The pages the session shows: the device page, or every page of the table whose rule holds and
// which exists; a last page names the pages that do not exist yet, so nobody looks for them in
// vain.
NX_EXPORT BOOL UI_PropSheets(UIDATA* ui) {
  nx::ui::LogScope scope("UI_PropSheets");
  if (!ValidUiData(ui) || ui->pfnComPropSheet == nullptr) return FALSE;
  // A device session shows only the device page and skips the conflict setup and the table.
  if (ui->dwMode & UI_MODE_DEVICE) return add_page(ui, nx::ui::kDlgDevice, u"Device", device_page_proc);
  Paper_SetConflict(ui);
  bool missing = false;
  for (const PageRow& row : kPages) {
    if (!page_shown(row, ui)) continue;
    if (!add_page(ui, row.dialog, row.title, row.proc)) return FALSE;
    // Only rows that passed page_shown count, so the placeholder appears only when a page that
    // would be shown has no procedure yet.
    missing = missing || row.proc == nullptr;
  }
  if (missing) return add_page(ui, nx::ui::kDlgPlaceholder, u"More settings", placeholder_page_proc);
  return TRUE;
}

BOOL PSUI_SaveUISetting(UIDATA* ui) {
  nx::ui::LogScope scope("PSUI_SaveUISetting");
  if (!ValidUiData(ui)) return FALSE;
  // Saving happens only for a document session opened with save mode and an output record.
  // Otherwise only the result is reported.
  if ((ui->dwMode & UI_MODE_DOCUMENT) == 0) {
    // Publishing the printer in a directory service has no counterpart here.
    Dbg_Log("PSUI_SaveUISetting", "device settings: nothing to publish");
  } else if ((ui->dwMode & UI_MODE_SAVE) && ui->pdmOut != nullptr) {
    DEVMODEW* out = ui->pdmOut;
    if (ui->DriverFeature & (f::kXL | f::kPS)) {
      ValidateSetDM(out, &ui->env.dm);
      // The length is dmSize plus dmDriverExtra, the whole record with its private part. The sum
      // is taken in size_t. For example, dmSize 220 with 100 extra bytes gives 320.
      NOX2MT(&ui->env, reinterpret_cast<BYTE*>(out), std::size_t{out->dmSize} + out->dmDriverExtra, ui);
    } else {
      ConvertDevmodeOut(&ui->env, ui->pdmIn, out);
    }
    // Write failures of the custom width and length are only logged. The save still goes on and
    // returns TRUE.
    if (write_dword(ui->hPrinter, PD_CUSTOM_WIDTH, static_cast<DWORD>(out->dmPaperWidth)) != ERROR_SUCCESS)
      Dbg_LogError("PSUI_SaveUISetting", "write width fail! error = %d", 0);
    if (write_dword(ui->hPrinter, PD_CUSTOM_HEIGHT, static_cast<DWORD>(out->dmPaperLength)) != ERROR_SUCCESS)
      Dbg_LogError("PSUI_SaveUISetting", "write length fail! error = %d", 0);
    // Only a record with the whole private part holds SavedPaperSize.
    if (out->dmSize == sizeof(DEVMODEW) && out->dmDriverExtra >= sizeof(PRIVDEVMODE) &&
        (ui->DriverFeature & (f::kXL | f::kPS)) == 0) {
      // The field sits at sizeof(DEVMODEW) plus its offset inside PRIVDEVMODE. memcpy writes it
      // without assuming that address is aligned for SHORT.
      const SHORT paper = out->dmPaperSize;
      std::memcpy(reinterpret_cast<BYTE*>(out) + sizeof(DEVMODEW) + offsetof(PRIVDEVMODE, SavedPaperSize),
                  &paper, sizeof paper);
    }
  }
  // Any OK or Apply tells compstui the settings changed. Cancel leaves dwApplied at none and
  // reports nothing.
  if (ui->dwApplied != UI_APPLIED_NONE && ui->pfnComPropSheet != nullptr)
    ui->pfnComPropSheet(ui->hComPropSheet, CPSFUNC_SET_RESULT, 0, 1);
  return TRUE;
}

NX_EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
  nx::ui::LogScope scope("DrvDocumentPropertySheets");
  // Without PROPSHEETUI_INFO, lParam is taken as the DOCUMENTPROPERTYHEADER and no sheet is shown.
  if (info == nullptr) return SimpleDocumentProperties(reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam));
  UIDATA* ui = nullptr;
  auto* dph = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
  // At init the session record is built from the header. On every later reason it comes back from
  // UserData, where init stored it.
  if (info->Reason == PROPSHEETUI_REASON_INIT)
    ui = dph != nullptr ? PSUI_FillUiData(dph->hPrinter, dph->pdmIn, dph->pszPrinterName) : nullptr;
  else
    ui = reinterpret_cast<UIDATA*>(info->UserData);
  // Every driver class checks the record: a stale pointer must never be worked on.
  if (!ValidUiData(ui)) {
    Dbg_LogError("DrvDocumentPropertySheets", "ValidUiData fail");
    return -1;
  }
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
      ui->pfnComPropSheet = info->pfnComPropSheet;
      ui->hComPropSheet = info->hComPropSheet;
      // Save mode needs an update or copy request, permission, and somewhere to write. Otherwise
      // the sheet opens for viewing and pdmOut is cleared so PSUI_SaveUISetting writes nothing.
      if ((dph->fMode & (DM_UPDATE | DM_COPY)) && (dph->fMode & DM_NOPERMISSION) == 0 &&
          dph->pdmOut != nullptr) {
        ui->dwMode = UI_MODE_DOCUMENT | UI_MODE_SAVE;
        ui->pdmOut = dph->pdmOut;
      } else {
        ui->dwMode = UI_MODE_DOCUMENT;
        ui->pdmOut = nullptr;
      }
      ui->pdmIn = dph->pdmIn;
      ui->pEnv = &ui->env;
      ui->pfnSave = PSUI_SaveUISetting;
      if (UI_PropSheets(ui)) {
        info->UserData = reinterpret_cast<ULONG_PTR>(ui);
        info->Result = 0;
        return 1;
      }
      // When the pages cannot be added, the record is freed here because compstui will not keep it
      // in UserData.
      PSUI_DestroyUiData(ui);
      info->Result = static_cast<ULONG_PTR>(-1);
      return -1;
    case PROPSHEETUI_REASON_DESTROY:
      // UserData is cleared after the free so the record is not reached again through it.
      PSUI_DestroyUiData(ui);
      info->UserData = 0;
      break;
    default:
      break;
  }
  // Every other reason falls through to a result of 1.
  info->Result = 1;
  return 1;
}

NX_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
  nx::ui::LogScope scope("DrvDevicePropertySheets");
  // Unlike the document function, this one has no path without PROPSHEETUI_INFO.
  if (info == nullptr) return -1;
  auto* dph = reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit);
  UIDATA* ui = nullptr;
  if (info->Reason == PROPSHEETUI_REASON_INIT)
    ui = dph != nullptr ? PSUI_FillUiData(dph->hPrinter, nullptr, dph->pszPrinterName) : nullptr;
  else
    ui = reinterpret_cast<UIDATA*>(info->UserData);
  if (!ValidUiData(ui)) {
    SetLastError(ERROR_INVALID_DATA);
    Dbg_LogError("DrvDevicePropertySheets", "ERR_CPSUI_GETLASTERROR");
    return -1;
  }
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
      ui->pfnComPropSheet = info->pfnComPropSheet;
      ui->hComPropSheet = info->hComPropSheet;
      // Without permission the session lacks UI_MODE_SAVE. There are no document records in device
      // mode.
      ui->dwMode = (dph->Flags & DPS_NOPERMISSION) ? UI_MODE_DEVICE : UI_MODE_DEVICE | UI_MODE_SAVE;
      ui->pdmIn = nullptr;
      ui->pdmOut = nullptr;
      ui->pEnv = &ui->env;
      ui->pfnSave = PSUI_SaveUISetting;
      if (UI_PropSheets(ui)) {
        info->UserData = reinterpret_cast<ULONG_PTR>(ui);
        info->Result = 0;
        return 1;
      }
      PSUI_DestroyUiData(ui);
      return -1;
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
      if (header == nullptr) return -1;
      // The sheet gets no Apply button and takes the printer's name as its title.
      header->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
      header->pTitle = ui->PrinterName;
      header->IconID = IDI_CPSUI_PRINTER;
      header->hInst = nx::ui::module_instance();
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      PSUI_DestroyUiData(ui);
      info->UserData = 0;
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT:
      // Stores the result reported by the pages, as requested through CPSFUNC_SET_RESULT.
      info->Result = static_cast<ULONG_PTR>(lParam);
      return 1;
    default:
      return -1;
  }
}

LONG PsDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, DEVMODEW* pdmOut, DEVMODEW* pdmIn,
                          DWORD fMode) {
  nx::ui::LogScope scope("PsDocumentProperties");
  DOCUMENTPROPERTYHEADER dph{};
  dph.cbSize = sizeof dph;
  dph.hPrinter = hPrinter;
  dph.pszPrinterName = pDeviceName;
  dph.pdmIn = pdmIn;
  dph.pdmOut = pdmOut;
  dph.fMode = fMode;
  // Without DM_PROMPT the records are handled without UI. DrvDocumentProperties then maps a
  // positive return to 1 and zero to 2.
  if ((fMode & DM_PROMPT) == 0) return SimpleDocumentProperties(&dph);
  DWORD result = 0;
  // compstui runs the sheet and calls back into DrvDocumentPropertySheets with the header as
  // lParamInit. The header lives on this stack, so it stays valid until the call returns.
  if (CommonPropertySheetUIW(hWnd, DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&dph), &result) < 0)
    return -1;
  return static_cast<LONG>(result);
}

NX_EXPORT BOOL PrinterProperties(HWND hWnd, HANDLE hPrinter) {
  nx::ui::LogScope scope("PrinterProperties");
  DEVICEPROPERTYHEADER dph{};
  dph.cbSize = sizeof dph;
  // The module's own handle stays open until this function returns, after the sheet has closed. A
  // failed open leaves a null handle, so the probe below fails and the sheet opens read-only.
  nx::ui::OwnPrinter own(hPrinter, nullptr);
  dph.hPrinter = own.get();
  // A write of a harmless value tells whether this user may change the printer.
  if (write_dword(dph.hPrinter, kPermission, 1) != ERROR_SUCCESS) dph.Flags = DPS_NOPERMISSION;
  DWORD result = 0;
  // TRUE only when the sheet ran and reported a nonzero result.
  return CommonPropertySheetUIW(hWnd, DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&dph), &result) > 0 &&
         result != 0;
}
