// The user-interface driver's entry points and the records they exchange with the spooler, the
// property-sheet frame and the graphics engine. The hosts load libuidrv.so with dlopen and look
// these names up with dlsym; the records here are the declarations both sides share.
#pragma once

#include <cstddef>

#include "nx/compstui.h"
#include "nx/settings-record.h"
#include "nx/wintypes.h"

struct DOCUMENTPROPERTYHEADER {
  WORD cbSize;  // 48
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  DEVMODEW* pdmIn;
  DEVMODEW* pdmOut;
  DWORD cbOut;
  DWORD fMode;
};
static_assert(sizeof(DOCUMENTPROPERTYHEADER) == 48);

struct DEVICEPROPERTYHEADER {
  WORD cbSize;
  WORD Flags;  // DPS_NOPERMISSION
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
};
inline constexpr WORD DPS_NOPERMISSION = 1;

// fMode bits of the document property calls.
inline constexpr DWORD DM_UPDATE = 1, DM_COPY = 2, DM_PROMPT = 4, DM_MODIFY = 8, DM_NOPERMISSION = 0x20;

// The job question the spooler asks before printing.
struct DEVQUERYPRINT_INFO {
  WORD cbSize;
  WORD Level;
  HANDLE hPrinter;
  DEVMODEW* pDevMode;
  DWORD cbDevMode;  // bytes readable at pDevMode (0: the record's own size fields are trusted)
  LPWSTR pszErrorStr;
  DWORD cchErrorStr;
  DWORD cchNeeded;
};

struct DRIVER_UPGRADE_INFO_1 {
  LPWSTR pPrinterName;
  LPWSTR pOldDriverDirectory;
};

// DrvConvertDevMode modes.
inline constexpr DWORD CDM_CONVERT = 1, CDM_CONVERT351 = 2, CDM_DRIVER_DEFAULT = 4;

// DrvPrinterEvent events.
inline constexpr int PRINTER_EVENT_CONFIGURATION_CHANGE = 0, PRINTER_EVENT_ADD_CONNECTION = 1,
                     PRINTER_EVENT_DELETE_CONNECTION = 2, PRINTER_EVENT_INITIALIZE = 3,
                     PRINTER_EVENT_DELETE = 4, PRINTER_EVENT_CACHE_REFRESH = 5,
                     PRINTER_EVENT_ATTRIBUTES_CHANGED = 7;

// DrvDocumentEvent events used by the hosts.
inline constexpr int DOCUMENTEVENT_STARTDOC = 5, DOCUMENTEVENT_STARTPAGE = 6, DOCUMENTEVENT_ENDPAGE = 7,
                     DOCUMENTEVENT_ENDDOC = 9;

// Capability indexes of DrvDeviceCapabilities.
inline constexpr WORD DC_FIELDS = 1, DC_PAPERS = 2, DC_PAPERSIZE = 3, DC_MINEXTENT = 4, DC_MAXEXTENT = 5,
                      DC_BINS = 6, DC_DUPLEX = 7, DC_SIZE = 8, DC_EXTRA = 9, DC_VERSION = 10, DC_DRIVER = 11,
                      DC_BINNAMES = 12, DC_ENUMRESOLUTIONS = 13, DC_FILEDEPENDENCIES = 14, DC_TRUETYPE = 15,
                      DC_PAPERNAMES = 16, DC_ORIENTATION = 17, DC_COPIES = 18, DC_COLLATE = 22,
                      DC_PERSONALITY = 25, DC_MEDIAREADY = 29, DC_STAPLE = 30, DC_PRINTRATEPPM = 31,
                      DC_COLORDEVICE = 32, DC_MEDIATYPENAMES = 34, DC_MEDIATYPES = 35;
// Entry widths of the name answers, in characters.
inline constexpr std::size_t CCHPAPERNAME = 64, CCHBINNAME = 24, CCHPERSONALITY = 32;

// The module's exports, as the hosts resolve them.
extern "C" {
using PFN_DrvDeviceCapabilities = DWORD (*)(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, void* pvOutput,
                                            DEVMODEW* pDevMode);
using PFN_DrvConvertDevMode = BOOL (*)(LPWSTR pPrinterName, DEVMODEW* pdmIn, DEVMODEW* pdmOut,
                                       LONG* pcbNeeded, DWORD fMode);
using PFN_DrvDocumentPropertySheets = LONG (*)(PROPSHEETUI_INFO* pPSUIInfo, LPARAM lParam);
using PFN_DrvDevicePropertySheets = LONG (*)(PROPSHEETUI_INFO* pPSUIInfo, LPARAM lParam);
using PFN_DrvDocumentProperties = LONG (*)(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, DEVMODEW* pdmOut,
                                           DEVMODEW* pdmIn, DWORD fMode);
using PFN_DrvAdvancedDocumentProperties = LONG (*)(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName,
                                                   DEVMODEW* pdmOut, DEVMODEW* pdmIn);
using PFN_PrinterProperties = BOOL (*)(HWND hWnd, HANDLE hPrinter);
using PFN_DevQueryPrintEx = BOOL (*)(DEVQUERYPRINT_INFO* pDQPInfo);
using PFN_DrvUpgradePrinter = BOOL (*)(DWORD Level, BYTE* pDriverUpgradeInfo);
using PFN_DrvPrinterEvent = BOOL (*)(LPWSTR pPrinterName, int DriverEvent, DWORD Flags, LPARAM lParam);
using PFN_DrvDocumentEvent = int (*)(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, void* pvIn, ULONG cbOut,
                                     void* pvOut);
}
