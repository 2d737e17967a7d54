// The session record: building it from the printer and the caller's record, checking it, and
// the printer data it carries.
#include <cstring>
#include <new>

#include "nx/cap-query.h"
#include "nx/capability-readers.h"
#include "nx/capability.h"
#include "nx/feature.h"
#include "nx/misc-printerdata.h"
#include "nx/paper-readers.h"
#include "nx/settings.h"
#include "nx/strings.h"
#include "nx/uidrv-data.h"
#include "nx/uidrv-pages.h"
#include "ui-private.h"

namespace {

// This tag names the log entries of PSUI_FillUiData and of the merge helper it calls.
constexpr const char* kFill = "PSUI_FillUiData";

// A record of the XL and PS classes is the core driver's record, readable to its own sizes.
void merge_record(UIDATA* ui, const DEVMODEW* pdm) {
  // For the XL and PS classes, a missing record is logged and skipped; for any other class it is
  // skipped without a log entry.
  const DWORD classes = nx::drv_feature::kXL | nx::drv_feature::kPS;
  if ((ui->DriverFeature & classes) != 0) {
    if (pdm == nullptr) {
      Dbg_Log(kFill, "pdmInput is NULL");
      return;
    }
    // ValidateSetDM gets a copy of the record, so anything it changes in its second argument falls
    // on the copy and not on the caller's record.
    DEVMODEW core = *pdm;
    ValidateSetDM(&ui->env.dm, &core);
    // MT2NOX is given the whole record, public part plus driver part, so its length comes from the
    // record's own dmSize and dmDriverExtra fields.
    MT2NOX(reinterpret_cast<BYTE*>(const_cast<DEVMODEW*>(pdm)), std::size_t{pdm->dmSize} + pdm->dmDriverExtra,
           &ui->env, ui);
    return;
  }
  // When validation fails, the failure is only logged and the record keeps whatever was set
  // before.
  if (pdm != nullptr && !ValidateSetDevMode(&ui->env, pdm)) Dbg_LogError(kFill, "ValidateSetDevMode fail!");
}

// Every destination field must hold UI_PATH_CHARS characters, because that count is passed for
// each of them.
void read_text(HANDLE h, LPCWSTR name, WCHAR* field) {
  MISC_GetPrinterDataString(h, name, field, UI_PATH_CHARS);
}

}  // namespace

// PSUI_FillUiData sets these four fields before anything else, and PSUI_DestroyUiData clears both
// self pointers before it frees the record, so a record that did not come from PSUI_FillUiData
// fails this check.
BOOL ValidUiData(const UIDATA* p) {
  return p != nullptr && p->pSelf == p && p->pSelf2 == p && p->dwSize == sizeof(UIDATA) &&
         p->dwVersion == UIDATA_VERSION;
}

void PSUI_DestroyUiData(UIDATA* p) {
  if (p == nullptr) return;
  // The record is its own heap: nothing else was allocated for the session.
  p->pSelf = nullptr;
  p->pSelf2 = nullptr;
  if (p->hPrinter != nullptr) ClosePrinter(p->hPrinter);
  // This matches the nothrow new in PSUI_FillUiData; the printer handle is closed first, and this
  // also happens on that function's failure path.
  delete p;
}

void FillUiDataFromPrinterData(HANDLE h, UIDATA* ui) {
  nx::ui::LogScope scope("FillUiDataFromPrinterData");
  read_text(h, u"DriverVersion", ui->DriverVersion);
  read_text(h, u"WebAddress", ui->WebAddress);
  ui->CompanyLogo = MISC_GetPrinterDataDWORD(h, u"CompanyLogo", 0);
  ui->Language = MISC_GetPrinterDataDWORD(h, u"Language", 0);
  ui->PrinterPhoto = MISC_GetPrinterDataDWORD(h, u"PrinterPhoto", 0);
  ui->PageLogo = MISC_GetPrinterDataDWORD(h, u"PageLogo", 0);
  ui->DriverFeature = MISC_GetPrinterDataDWORD(h, PD_DRIVER_FEATURE, 0);
  MISC_DisplayDriverFeature(ui->DriverFeature);
  ui->PrintSpeed = MISC_GetPrinterDataDWORD(h, u"PrintSpeed", 0);
  // NetPort is the only DWORD read here with a nonzero third argument.
  ui->NetPort = MISC_GetPrinterDataDWORD(h, u"NetPort", 9101);
  ui->ComponentID = MISC_GetPrinterDataDWORD(h, u"ComponentID", 0);
  read_text(h, u"DataFile", ui->DataFile);
  read_text(h, u"wmAppName", ui->wmAppName);
  read_text(h, u"wmIniFile", ui->wmIniFile);
  read_text(h, PD_DRIVER_MEDIA_TYPE, ui->DriverMediaType);
  read_text(h, PD_DRIVER_PAPER_TRAY, ui->DriverPaperTray);
  read_text(h, PD_DRIVER_PAPER_FORMAT, ui->DriverPaperFormat);
  read_text(h, u"NoxDriverUI", ui->NoxDriverUI);
  read_text(h, u"smAppName", ui->smAppName);
  read_text(h, u"PrintArea", ui->PrintArea);
  read_text(h, PD_DEFAULT_DM, ui->DefaultDM);
  // RegDataCorrection runs after every field above has been read, so it sees the full set of
  // printer data.
  RegDataCorrection(h, ui);
}

void PSUI_DefaultDevmodeByFeature(HANDLE h, UIDATA* ui, ENVIRONMENT* env) {
  namespace f = nx::drv_feature;
  const DWORD feature = ui->DriverFeature;
  if (feature & f::kTwinColor) env->pdm.TwinColorEnable = 1;
  env->pdm.FixedPaperSize = (feature & f::kChangePaperSizeA3) ? 0 : 1;
  if (feature & f::kSorting) env->pdm.Sorting = 1;
  if (ui->ComponentID != 0) env->pdm.ComponentID = static_cast<BYTE>(ui->ComponentID);
  if (feature & (f::kUnknownSignature | f::kFakePrinter)) env->pdm.dwPrivDATA = PRIVDATA_SIGNATURE_UNKNOWN;
  DEFAULTSET d{env->pdm.TextAsBlack,
               env->pdm.QualityMode,
               env->pdm.CustomFeature,
               env->pdm.PJLTimeOut,
               static_cast<LONG>(env->pdm.fwDriverCompare),
               static_cast<LONG>(env->pdm.Density)};
  // d starts from the record's current values, and they are replaced only when MISC_FillDefaultSet
  // returns a positive count; otherwise the record's own values stay.
  if (MISC_FillDefaultSet(h, &d) > 0) {
    env->pdm.QualityMode = static_cast<decltype(env->pdm.QualityMode)>(d.QualityMode);
    // Text as black is kept only when Quality Mode is off; for example, QualityMode 1 with
    // TextAsBlack 1 stores TextAsBlack 0.
    env->pdm.TextAsBlack =
        static_cast<decltype(env->pdm.TextAsBlack)>(d.QualityMode == 0 ? d.TextAsBlack : 0);
    env->pdm.CustomFeature = static_cast<decltype(env->pdm.CustomFeature)>(d.CustomFeature);
    env->pdm.PJLTimeOut = static_cast<decltype(env->pdm.PJLTimeOut)>(d.PJLTimeOut);
    env->pdm.fwDriverCompare = static_cast<decltype(env->pdm.fwDriverCompare)>(d.fwDriverCompare);
    env->pdm.Density = static_cast<decltype(env->pdm.Density)>(d.Density);
  }
  if (feature & f::kXL)
    env->dm.dmDefaultSource = 257;
  else if (feature & f::kPS)
    env->dm.dmDefaultSource = 265;
  // This runs after the class-based tray choice above, so a long-paper model always gets source 4,
  // even when it is also XL or PS.
  if (feature & f::kHeronLongPaper) {
    env->dm.dmCollate = 1;
    env->dm.dmPaperSize = 272;
    env->dm.dmDefaultSource = 4;
  }
  // This runs last, so a FAX model gets paper size 9 (the code paper-lists uses as A4) even if the
  // long-paper branch has just set 272.
  if (feature & f::kFAX) {
    env->pdm.Faxdpi = 600;
    env->pdm.enableCoverPage = 2;
    env->pdm.enableDelayTime = 0;
    env->pdm.DelayTime = 0;
    env->pdm.DelayTimeHour = 0;
    env->pdm.DelayTimeMin = 0;
    env->dm.dmPaperSize = 9;
  }
}

UIDATA* PSUI_FillUiData(HANDLE callersPrinter, const DEVMODEW* pdmIn, LPCWSTR printerName) {
  nx::ui::LogScope scope(kFill);
  // The braces value-initialise the record, so every field not set below starts at zero.
  auto* ui = new (std::nothrow) UIDATA{};
  if (ui == nullptr) {
    Dbg_LogError(kFill, "MEMALLOC fail!");
    return nullptr;
  }
  ui->pSelf = ui;
  ui->pSelf2 = ui;
  ui->dwSize = sizeof(UIDATA);
  ui->dwVersion = UIDATA_VERSION;
  ui->hHeap = ui;
  // hPrinter is taken before release() so the calls below can use the handle while ownership
  // passes to the record; PSUI_DestroyUiData then closes whatever ui->hPrinter holds.
  nx::ui::OwnPrinter own(callersPrinter, printerName);
  const HANDLE hPrinter = own.get();
  ui->hPrinter = own.release();
  ui->pEnv = &ui->env;

  nx::ui::PrinterInfo2 info;
  // On failure, the record, and with it the handle it now holds, is destroyed before returning
  // null.
  if (hPrinter == nullptr || !nx::ui::read_printer_info2(hPrinter, info)) {
    Dbg_LogError(kFill, "GetPrinter fail!");
    PSUI_DestroyUiData(ui);
    return nullptr;
  }
  if (!MISC_SetPrinterInfo(info.get()->pPrinterName)) Dbg_Log(kFill, "MISC_SetPrinterInfo Fail!");
  nx::ui::copy_text(ui->PrinterName, UI_PATH_CHARS, info.get()->pPrinterName);
  nx::ui::copy_text(ui->DriverName, UI_PATH_CHARS, info.get()->pDriverName);

  FillUiDataFromPrinterData(hPrinter, ui);
  // The language number comes from the printer data read just above, so this must follow
  // FillUiDataFromPrinterData.
  UI_SetCurrentLanguage(UI_LanguageNumber(ui->Language));
  // Asks the printer what it can do, unless it was asked moments ago (the gate decides).
  (void)nx::ui::query_capability_gate(hPrinter, ui->PrinterName, ui->DriverFeature);

  nx::read_printer_media_table(hPrinter, ui->MediaTable);
  nx::read_printer_tray_table(hPrinter, ui->DriverFeature, ui->TrayTable);
  nx::read_printer_paper_table(hPrinter, ui->DriverFeature, ui->PaperTable);
  // Only the row with code 256, and only when its status has bit 0 set, gets its width and length
  // from MISC_ReadCustomPaper; the scan stops at the first zero code.
  for (PAPERFORMAT& p : ui->PaperTable) {
    if (p.code == 0) break;
    if (p.code == 256 && (p.status & 1) != 0) MISC_ReadCustomPaper(hPrinter, &p.PaperWidth, &p.PaperLength);
  }
  // The capability readers take the tables read just above, so they must run after them.
  GetPaperCapability(hPrinter, ui->PaperTable);
  GetMediaCapability(hPrinter, ui->MediaTable);
  GetTrayCapability(hPrinter, ui->TrayTable);
  ui->PrinterFeature = GetFeatureCapability(hPrinter);
  Dbg_Log(kFill, "PrinterFeature = %x", ui->PrinterFeature);

  // The order sets what wins: the built-in defaults, then the feature defaults, then the printer's
  // stored record, then the caller's record, so a later source overrides an earlier one field by
  // field; the form is checked against the paper table only after both merges.
  SetDefaultDevMode(&ui->env, ui->PrinterName, UI_IsMetric());
  PSUI_DefaultDevmodeByFeature(hPrinter, ui, &ui->env);
  merge_record(ui, static_cast<const DEVMODEW*>(info.get()->pDevMode));
  merge_record(ui, pdmIn);
  ValidateDevModeForm(hPrinter, &ui->env.dm, ui->PaperTable);
  PSUI_UpdateConflictByDevmode(ui);
  // Only the caller's pointer is kept, not a copy of its record.
  ui->pdmIn = const_cast<DEVMODEW*>(pdmIn);
  return ui;
}
