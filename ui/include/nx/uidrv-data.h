// The user-interface driver's session record UIDATA and the functions that build it, check it
// and work on it. One record per property-sheet session (or per simple call); the pages of the
// sheet all work on its working settings record.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "nx/forms.h"
#include "nx/paper-tables.h"
#include "nx/settings-record.h"
#include "nx/uidrv.h"
#include "nx/wintypes.h"

inline constexpr DWORD UIDATA_VERSION = 500;
inline constexpr std::size_t UI_PATH_CHARS = 260;

// Mode word of a session: bit 0x100 changes may be saved, 0x200 document pages, 0x400 device page.
inline constexpr DWORD UI_MODE_SAVE = 0x100, UI_MODE_DOCUMENT = 0x200, UI_MODE_DEVICE = 0x400;

// Applied flag: what ended the session's last save.
inline constexpr DWORD UI_APPLIED_NONE = 0, UI_APPLIED_OK = 1, UI_APPLIED_APPLY = 2;

struct UIDATA;
using PFN_SAVEUISETTING = BOOL (*)(UIDATA* pUiData);

struct UIDATA {
  // 1. identity
  UIDATA* pSelf;
  DWORD dwSize;
  DWORD dwVersion;
  // 2. working record, save callback, applied flag
  ENVIRONMENT* pEnv;
  PFN_SAVEUISETTING pfnSave;
  DWORD dwApplied;
  // 3. the sheet
  PFNCOMPROPSHEET pfnComPropSheet;
  HANDLE hComPropSheet;
  // 4. conflicts
  ULONGLONG qwConflict;
  // 5. names
  WCHAR PrinterName[UI_PATH_CHARS];
  WCHAR DriverName[UI_PATH_CHARS];
  // 6. printer data
  WCHAR DriverVersion[UI_PATH_CHARS];
  WCHAR WebAddress[UI_PATH_CHARS];
  DWORD CompanyLogo;
  DWORD Language;
  DWORD PrinterPhoto;
  DWORD PageLogo;
  DWORD DriverFeature;
  DWORD PrintSpeed;
  DWORD NetPort;
  DWORD ComponentID;
  WCHAR DataFile[UI_PATH_CHARS];
  WCHAR wmAppName[UI_PATH_CHARS];
  WCHAR wmIniFile[UI_PATH_CHARS];
  WCHAR DriverMediaType[UI_PATH_CHARS];
  WCHAR DriverPaperTray[UI_PATH_CHARS];
  WCHAR DriverPaperFormat[UI_PATH_CHARS];
  WCHAR NoxDriverUI[UI_PATH_CHARS];
  WCHAR smAppName[UI_PATH_CHARS];
  WCHAR PrintArea[UI_PATH_CHARS];
  WCHAR DefaultDM[UI_PATH_CHARS];
  // 7. tables
  MEDIAINFO MediaTable[MEDIA_TABLE_ROWS];
  TRAYINFO TrayTable[TRAY_TABLE_ROWS];
  PAPERFORMAT PaperTable[PAPER_TABLE_ROWS];
  WORD PrinterFeature;  // the printer's feature mask, read once per session
  // 8. the working record
  ENVIRONMENT env;
  // 9. mode word
  DWORD dwMode;
  // 10. handles and the caller's records
  HANDLE hPrinter;
  void* hHeap;
  DEVMODEW* pdmIn;
  DEVMODEW* pdmOut;
  UIDATA* pSelf2;
  // 11. fax paths
  WCHAR FaxPath[3][UI_PATH_CHARS];
};

// Builds the session record for the printer (the caller's handle, or its name when the handle is
// of another copy of the spooler substitute), merging the printer's defaults and `pdmIn` (may be
// null) into the working record. The record holds a printer handle of its own. Null when the
// record cannot be made or the printer not read.
UIDATA* PSUI_FillUiData(HANDLE hPrinter, const DEVMODEW* pdmIn, LPCWSTR printerName = nullptr);
// Frees a record made by PSUI_FillUiData (null is allowed).
void PSUI_DestroyUiData(UIDATA* pUiData);
// Whether `pUiData` is a live record of this module.
BOOL ValidUiData(const UIDATA* pUiData);
// Reads the printer data of the session; repairs moved program paths afterwards.
void FillUiDataFromPrinterData(HANDLE hPrinter, UIDATA* pUiData);
// Adjusts the default working record by the driver's feature bits and "DefaultDM".
void PSUI_DefaultDevmodeByFeature(HANDLE hPrinter, UIDATA* pUiData, ENVIRONMENT* pEnv);
// Writes the working record into the caller's output record (see ConvertDevmode).
BOOL ConvertDevmodeOut(const ENVIRONMENT* pWork, const DEVMODEW* pdmIn, DEVMODEW* pdmOut);
// The save callback of the sheet (OK and Apply).
BOOL PSUI_SaveUISetting(UIDATA* pUiData);
// Adds the pages of the session to the sheet (also exported).
extern "C" BOOL UI_PropSheets(UIDATA* pUiData);

// The language number (0 English .. 12 Persian) of a Windows language id, and the module's
// current one (set by PSUI_FillUiData).
int UI_LanguageNumber(DWORD languageId);
int UI_CurrentLanguage();
void UI_SetCurrentLanguage(int number);
// The metric flag of the process, worked out once.
BOOL UI_IsMetric();

// Installation data (printer data from the driver settings) and the repair of program paths.
BOOL MISC_SetPrinterInfo(LPCWSTR printerName);
void RegDataCorrection(HANDLE hPrinter, UIDATA* pUiData);

// --- Device capabilities and forms ---

// One logical form: a form of the spooler's forms database or one of the driver's papers.
struct LOGICAL_FORM {
  FORM_INFO_1 info;  // info.pName points at `name`
  DWORD PaperCode;
  WCHAR name[32];
};
// The logical forms: the offered papers among the first 25 rows of the paper table, then the
// driver's user forms of the forms database. Empty when the database cannot be read.
std::vector<LOGICAL_FORM> GetDatabaseForms(HANDLE hPrinter, std::span<const PAPERFORMAT> paperTable);
// 0 the record's paper matched a form, 1 a custom size was limited, 2 no form matched.
int ValidateDevModeForm(HANDLE hPrinter, DEVMODEW* pdm, std::span<const PAPERFORMAT> paperTable);
// Resolution pairs (x, y) offered for the printer feature mask; returns the count.
DWORD PsEnumResolutions(LONG* pairs, WORD printerFeature);
// The smallest (DC_MINEXTENT) or largest (DC_MAXEXTENT) paper size, width low, height high.
DWORD PsCalcMinMaxExtent(HANDLE hPrinter, std::span<const PAPERFORMAT> paperTable, WORD index);
// The names of the offered papers among the paper table's rows (64 characters each, `out` may be
// null to count). Walks the table's own rows only.
DWORD Cap_MediaReady(std::span<const PAPERFORMAT> paperTable, WCHAR* out);

// The module's English string of a string number (papers, bins, media types); empty when none.
std::u16string UI_LoadString(int id);

// --- Settings exchange with the core driver record of the XL and PS classes ---

// The core record's fixed layout ends at the driver version text at byte 4784.
inline constexpr std::size_t CORE_RECORD_MIN_SIZE = 4784 + 2;
// Core record -> working record. FALSE (nothing changed) when the record is shorter than the
// fields the exchange reads (`cbCore`, the record's readable bytes). A job wait time-out of 0 in the
// core record is set to 300 there.
BOOL MT2NOX(BYTE* pCore, std::size_t cbCore, ENVIRONMENT* pWork, const UIDATA* pUiData);
// Working record -> core record; bytes of the core record it does not map stay as they are.
BOOL NOX2MT(ENVIRONMENT* pWork, BYTE* pCore, std::size_t cbCore, const UIDATA* pUiData);
