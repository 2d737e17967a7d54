// The common property-sheet library (compstui): a driver's sheet function is called with the
// reasons INIT, GET_INFO_HEADER, SET_RESULT and DESTROY, adds its pages through the callback it is
// given, and the library shows them in the property-sheet frame.
//
// Behaviour honoured: pages are added with CPSFUNC_ADD_PROPSHEETPAGEW (the page is copied; the
// answer is a non-zero page handle, 0 when the page cannot be taken), the result is set with
// CPSFUNC_SET_RESULT; the sheet is titled from the info header (PSUIHDRF_PROPTITLE adds
// "Properties" to the title, PSUIHDRF_NOAPPLYNOW hides Apply).
// Not honoured: compstui's own option trees (OPTITEM), nested sheet functions, icons.
#pragma once

#include "nx/prsht.h"
#include "nx/wintypes.h"

// Adds a page (function 1, first parameter the page descriptor) or sets the sheet's result
// (function 9, second parameter the result) for the sheet `hComPropSheet`.
using PFNCOMPROPSHEET = LONG_PTR (*)(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2);
inline constexpr UINT CPSFUNC_ADD_PROPSHEETPAGEW = 1;
inline constexpr UINT CPSFUNC_SET_RESULT = 9;

inline constexpr WORD PROPSHEETUI_REASON_INIT = 0;
inline constexpr WORD PROPSHEETUI_REASON_GET_INFO_HEADER = 1;
inline constexpr WORD PROPSHEETUI_REASON_DESTROY = 2;
inline constexpr WORD PROPSHEETUI_REASON_SET_RESULT = 3;

struct PROPSHEETUI_INFO {
  WORD cbSize;
  WORD Version;
  WORD Flags;
  WORD Reason;
  HANDLE hComPropSheet;
  PFNCOMPROPSHEET pfnComPropSheet;
  LPARAM lParamInit;  // the document or device property header
  ULONG_PTR UserData;
  ULONG_PTR Result;
};

struct PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;
  LPWSTR pTitle;
  HWND hWndParent;
  HINSTANCE hInst;
  ULONG_PTR IconID;
};
inline constexpr WORD PSUIHDRF_NOAPPLYNOW = 0x2, PSUIHDRF_PROPTITLE = 0x4;
inline constexpr ULONG_PTR IDI_CPSUI_PRINTER = 64082;

using PFNPROPSHEETUI = LONG (*)(PROPSHEETUI_INFO* pPSUIInfo, LPARAM lParam);

// Runs the sheet function `pfnPropSheetUI` with `lParam` as its INIT parameter and shows the
// pages it adds. Returns 1 (CPSUI_OK) when the sheet was shown, -1 (ERR_CPSUI_GETLASTERROR) when
// the sheet function refused INIT or the frame failed; *pResult (may be null) gets the result the
// sheet function set, else the frame's (1 OK or applied, 0 cancelled).
LONG CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam, DWORD* pResult);
