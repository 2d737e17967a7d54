// libuidrv.so: the user-interface driver as the hosts load it. The whole driver is uidrv_core
// (linked in whole); this unit anchors the module and checks that the entry points the hosts look
// up by name keep the signatures they are called with.
//
// The module's attach work (the metric flag) is done on first use, not by a load-time constructor:
// such a constructor would run before the objects of the platform layer linked into the module
// are constructed.
#include "nx/uidrv.h"

#include <type_traits>

#include "nx/uidrv-data.h"

extern "C" {
DWORD DrvDeviceCapabilities(HANDLE, LPWSTR, WORD, void*, DEVMODEW*);
BOOL DrvConvertDevMode(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);
BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO*);
BOOL DrvPrinterEvent(LPWSTR, int, DWORD, LPARAM);
int DrvDocumentEvent(HANDLE, HDC, int, ULONG, void*, ULONG, void*);
LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO*, LPARAM);
LONG DrvDevicePropertySheets(PROPSHEETUI_INFO*, LPARAM);
LONG DrvDocumentProperties(HWND, HANDLE, LPWSTR, DEVMODEW*, DEVMODEW*, DWORD);
}

static_assert(std::is_same_v<decltype(&DrvDeviceCapabilities), PFN_DrvDeviceCapabilities>);
static_assert(std::is_same_v<decltype(&DrvConvertDevMode), PFN_DrvConvertDevMode>);
static_assert(std::is_same_v<decltype(&DevQueryPrintEx), PFN_DevQueryPrintEx>);
static_assert(std::is_same_v<decltype(&DrvPrinterEvent), PFN_DrvPrinterEvent>);
static_assert(std::is_same_v<decltype(&DrvDocumentEvent), PFN_DrvDocumentEvent>);
static_assert(std::is_same_v<decltype(&DrvDocumentPropertySheets), PFN_DrvDocumentPropertySheets>);
static_assert(std::is_same_v<decltype(&DrvDevicePropertySheets), PFN_DrvDevicePropertySheets>);
static_assert(std::is_same_v<decltype(&DrvDocumentProperties), PFN_DrvDocumentProperties>);
