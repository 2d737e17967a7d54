// The property-sheet frame: pages shown as tabs with OK, Cancel, Apply (and Help) buttons, under
// the Windows names.
//
// Behaviour honoured:
// - Each page is a dialog made from its template when it is first shown; it gets WM_INITDIALOG
//   with its PROPSHEETPAGEW (lParam points at the sheet's copy, whose lParam is the page's).
// - Changing pages: PSN_KILLACTIVE to the page left (a non-zero DWLP_MSGRESULT keeps it), then
//   PSN_SETACTIVE to the new one.
// - Apply: PSN_KILLACTIVE to the current page (it may refuse), then PSN_APPLY to every page made
//   so far (lParam of the PSHNOTIFY is FALSE); a page answering PSNRET_INVALID... stops it and
//   stays. OK: the same with lParam TRUE, then the sheet closes. Cancel: PSN_RESET to every page
//   made so far, then the sheet closes. Apply starts disabled and is enabled by PSM_CHANGED,
//   disabled again by PSM_UNCHANGED from every page that changed or after a successful Apply.
// - PSM_QUERYSIBLINGS goes to every other page made so far until one returns non-zero.
// - PropertySheet returns 1 when OK ended it (or an Apply happened before Cancel), 0 for Cancel,
//   -1 on error.
// Not honoured: wizards, page callbacks, icons on tabs, PSH_PROPSHEETPAGE with resource
// templates of other modules, modeless sheets.
#pragma once

#include "nx/winuser.h"

struct PROPSHEETPAGEW;
using LPFNPSPCALLBACKW = UINT (*)(HWND, UINT, PROPSHEETPAGEW*);

struct PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  LPCWSTR pszTemplate;  // MAKEINTRESOURCE(template number)
  HICON hIcon;
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  UINT* pcRefParent;
  LPCWSTR pszHeaderTitle;
  LPCWSTR pszHeaderSubTitle;
};
using HPROPSHEETPAGE = PROPSHEETPAGEW*;

struct PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  HICON hIcon;
  LPCWSTR pszCaption;
  UINT nPages;
  UINT nStartPage;
  const PROPSHEETPAGEW* ppsp;  // with PSH_PROPSHEETPAGE
};

struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
};

inline constexpr DWORD PSP_DEFAULT = 0x0, PSP_USETITLE = 0x8, PSP_HASHELP = 0x20;
inline constexpr DWORD PSH_DEFAULT = 0x0, PSH_PROPTITLE = 0x1, PSH_USEHICON = 0x2, PSH_PROPSHEETPAGE = 0x8,
                       PSH_NOAPPLYNOW = 0x80, PSH_HASHELP = 0x200;

inline constexpr UINT PSN_FIRST = static_cast<UINT>(-200);
inline constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0, PSN_KILLACTIVE = PSN_FIRST - 1,
                      PSN_APPLY = PSN_FIRST - 2, PSN_RESET = PSN_FIRST - 3, PSN_HELP = PSN_FIRST - 5,
                      PSN_QUERYCANCEL = PSN_FIRST - 9;
inline constexpr LRESULT PSNRET_NOERROR = 0, PSNRET_INVALID = 1, PSNRET_INVALID_NOCHANGEPAGE = 2;

inline constexpr UINT PSM_SETCURSEL = WM_USER + 101, PSM_CHANGED = WM_USER + 104,
                      PSM_UNCHANGED = WM_USER + 109, PSM_QUERYSIBLINGS = WM_USER + 108,
                      PSM_APPLY = WM_USER + 110, PSM_PRESSBUTTON = WM_USER + 113,
                      PSM_GETCURRENTPAGEHWND = WM_USER + 118;
inline constexpr WPARAM PSBTN_OK = 1, PSBTN_APPLYNOW = 4, PSBTN_CANCEL = 5, PSBTN_HELP = 6;
// The sheet's own buttons (child ids of the sheet window).
inline constexpr int ID_PSAPPLY = 0x3021, ID_PSHELP = 0x0009;
inline constexpr int ID_PSTABS = 0x3020;

INT_PTR PropertySheet(const PROPSHEETHEADERW* lppsph);
