// Windows, messages, timers, dialogs and controls under their Windows names: the window manager
// the status monitor and the settings pages are written against.
//
// A window is a model: its class, procedure, text, rectangle, style and control state live here;
// a front end (nx/ui-frontend.h) shows it to a person. Behaviour honoured:
// - Every thread that creates a window has its own message queue. SendMessage to a window of the
//   calling thread calls its procedure at once; to a window of another thread it waits until that
//   thread takes the message out of its queue (GetMessage, PeekMessage or a modal loop).
// - GetMessage hands out sent messages first, then posted ones in order, then WM_PAINT for windows
//   marked invalid, then WM_TIMER for due timers (at most one pending per timer), then waits;
//   WM_QUIT after PostQuitMessage once the posted messages are gone.
// - A dialog's procedure gets WM_INITDIALOG after its controls exist and before it is shown or
//   painted; IDOK/IDCANCEL come as WM_COMMAND from Enter/Escape (IsDialogMessage) and from the
//   buttons; a modal dialog's loop ends after EndDialog with its value.
// - Controls notify their parent with WM_COMMAND (BN_CLICKED, EN_CHANGE, EN_SETFOCUS,
//   EN_KILLFOCUS, CBN_SELCHANGE, LBN_SELCHANGE) and WM_NOTIFY (UDN_DELTAPOS, LVN_ITEMCHANGED) only
//   for changes a person makes or that the control makes itself (an up-down moving its buddy),
//   not for ones made with control messages — except EN_CHANGE, which Windows also sends for
//   WM_SETTEXT on an edit.
// - Windows of another process are reached by FindWindow and PostMessage when that window asked
//   for it (nx/ui-remote.h).
// Not honoured: menus, accelerators, keyboard layouts, non-client painting, window regions, hooks,
// DDE, clipboard, drag and drop, DPI changes, right-to-left layout, Unicode surrogates in edits.
#pragma once

#include <cstddef>

#include "nx/wingdi.h"
#include "nx/wintypes.h"

struct HICON__;
struct HCURSOR__;
struct HMENU__;
using HICON = HICON__*;
using HCURSOR = HCURSOR__*;
using HMENU = HMENU__*;
using ATOM = WORD;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;

inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// A resource named by number: MAKEINTRESOURCE(id).
inline LPCWSTR MAKEINTRESOURCE(WORD id) {
  return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id));
}
inline bool IS_INTRESOURCE(LPCWSTR p) {
  return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0;
}
constexpr SHORT GET_X_LPARAM(LPARAM lp) {
  return static_cast<SHORT>(LOWORD(static_cast<DWORD>(lp)));
}
constexpr SHORT GET_Y_LPARAM(LPARAM lp) {
  return static_cast<SHORT>(HIWORD(static_cast<DWORD>(lp)));
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
  return static_cast<LPARAM>(MAKELONG(lo, hi));
}
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
  return static_cast<WPARAM>(MAKELONG(lo, hi));
}

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};

// ---- messages -------------------------------------------------------------------------------------
inline constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
                      WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008,
                      WM_ENABLE = 0x000A, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E,
                      WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014,
                      WM_SHOWWINDOW = 0x0018, WM_SETCURSOR = 0x0020, WM_DRAWITEM = 0x002B,
                      WM_SETFONT = 0x0030, WM_GETFONT = 0x0031, WM_NOTIFY = 0x004E, WM_HELP = 0x0053,
                      WM_CONTEXTMENU = 0x007B, WM_NCDESTROY = 0x0082, WM_KEYDOWN = 0x0100, WM_CHAR = 0x0102,
                      WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113,
                      WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115, WM_CTLCOLORSTATIC = 0x0138,
                      WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_USER = 0x0400,
                      WM_APP = 0x8000;

// WM_SIZE, ShowWindow.
inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_SHOWNA = 8;
// WM_HSCROLL / WM_VSCROLL codes.
inline constexpr WORD SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
                      SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4,
                      SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7,
                      SB_ENDSCROLL = 8;
inline constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2;
// WM_SYSCOMMAND / system menu items.
inline constexpr UINT SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
                      SC_CLOSE = 0xF060, SC_RESTORE = 0xF120;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
// Virtual keys the dialog manager handles.
inline constexpr WPARAM VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20;

// ---- window styles --------------------------------------------------------------------------------
inline constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                       WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000, WS_CAPTION = 0x00C00000,
                       WS_BORDER = 0x00800000, WS_SYSMENU = 0x00080000, WS_VSCROLL = 0x00200000,
                       WS_HSCROLL = 0x00100000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
                       WS_THICKFRAME = 0x00040000, WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000,
                       WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008, WS_EX_CLIENTEDGE = 0x00000200,
                       WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
inline constexpr UINT CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002;

// Dialog styles.
inline constexpr DWORD DS_MODALFRAME = 0x80, DS_SETFONT = 0x40, DS_CENTER = 0x0800, DS_CONTROL = 0x0400;
// Buttons.
inline constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3,
                       BS_RADIOBUTTON = 0x4, BS_AUTORADIOBUTTON = 0x9, BS_GROUPBOX = 0x7, BS_OWNERDRAW = 0xB,
                       BS_TYPEMASK = 0xF;
// Static controls.
inline constexpr DWORD SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_ICON = 0x3, SS_BLACKRECT = 0x4,
                       SS_BITMAP = 0xE, SS_OWNERDRAW = 0xD, SS_TYPEMASK = 0x1F, SS_NOTIFY = 0x100,
                       SS_SUNKEN = 0x1000;
// Edits.
inline constexpr DWORD ES_LEFT = 0x0, ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_MULTILINE = 0x4, ES_PASSWORD = 0x20,
                       ES_AUTOHSCROLL = 0x80, ES_READONLY = 0x800, ES_NUMBER = 0x2000, ES_WANTRETURN = 0x1000;
// Combo and list boxes.
inline constexpr DWORD CBS_SIMPLE = 0x1, CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3, CBS_SORT = 0x100;
inline constexpr DWORD LBS_NOTIFY = 0x1, LBS_SORT = 0x2;
// Scroll bars.
inline constexpr DWORD SBS_HORZ = 0x0, SBS_VERT = 0x1;
// Up-downs.
inline constexpr DWORD UDS_WRAP = 0x1, UDS_SETBUDDYINT = 0x2, UDS_ALIGNRIGHT = 0x4, UDS_AUTOBUDDY = 0x10,
                       UDS_ARROWKEYS = 0x20, UDS_NOTHOUSANDS = 0x80;
// List views.
inline constexpr DWORD LVS_REPORT = 0x1, LVS_SINGLESEL = 0x4, LVS_SHOWSELALWAYS = 0x8;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x20;

// ---- notification codes ---------------------------------------------------------------------------
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD STN_CLICKED = 0;
inline constexpr WORD EN_SETFOCUS = 0x100, EN_KILLFOCUS = 0x200, EN_CHANGE = 0x300, EN_UPDATE = 0x400,
                      EN_MAXTEXT = 0x501;
inline constexpr WORD CBN_SELCHANGE = 1, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4;
inline constexpr WORD LBN_SELCHANGE = 1, LBN_DBLCLK = 2;
inline constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);
inline constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101);
inline constexpr UINT NM_CLICK = static_cast<UINT>(-2);

// ---- control messages ----------------------------------------------------------------------------
inline constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_GETSTATE = 0x00F2, BM_SETSTYLE = 0x00F4,
                      BM_CLICK = 0x00F5, BM_SETIMAGE = 0x00F7;
inline constexpr WPARAM BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2;
inline constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_SCROLLCARET = 0x00B7, EM_GETMODIFY = 0x00B8,
                      EM_SETMODIFY = 0x00B9, EM_LIMITTEXT = 0x00C5, EM_SETLIMITTEXT = 0x00C5,
                      EM_CANUNDO = 0x00C6, EM_UNDO = 0x00C7, EM_SETPASSWORDCHAR = 0x00CC,
                      EM_EMPTYUNDOBUFFER = 0x00CD, EM_SETREADONLY = 0x00CF, EM_GETLIMITTEXT = 0x00D5;
inline constexpr UINT STM_SETIMAGE = 0x0172, STM_GETIMAGE = 0x0173;
inline constexpr WPARAM IMAGE_BITMAP = 0;
inline constexpr UINT CB_GETEDITSEL = 0x0140, CB_ADDSTRING = 0x0143, CB_DELETESTRING = 0x0144,
                      CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148,
                      CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B,
                      CB_FINDSTRINGEXACT = 0x0158, CB_SETCURSEL = 0x014E, CB_GETITEMDATA = 0x0150,
                      CB_SETITEMDATA = 0x0151;
inline constexpr UINT LB_ADDSTRING = 0x0180, LB_INSERTSTRING = 0x0181, LB_DELETESTRING = 0x0182,
                      LB_RESETCONTENT = 0x0184, LB_SETCURSEL = 0x0186, LB_GETCURSEL = 0x0188,
                      LB_GETTEXT = 0x0189, LB_GETTEXTLEN = 0x018A, LB_GETCOUNT = 0x018B,
                      LB_GETITEMDATA = 0x0199, LB_SETITEMDATA = 0x019A;
inline constexpr LRESULT CB_ERR = -1, CB_ERRSPACE = -2, LB_ERR = -1, LB_ERRSPACE = -2;
inline constexpr UINT SBM_SETPOS = 0x00E0, SBM_GETPOS = 0x00E1, SBM_SETRANGE = 0x00E2, SBM_GETRANGE = 0x00E3;
inline constexpr UINT UDM_SETRANGE = WM_USER + 101, UDM_GETRANGE = WM_USER + 102, UDM_SETPOS = WM_USER + 103,
                      UDM_GETPOS = WM_USER + 104, UDM_SETBUDDY = WM_USER + 105, UDM_GETBUDDY = WM_USER + 106,
                      UDM_SETRANGE32 = WM_USER + 111, UDM_GETRANGE32 = WM_USER + 112,
                      UDM_SETPOS32 = WM_USER + 113, UDM_GETPOS32 = WM_USER + 114;
inline constexpr UINT TBM_GETPOS = WM_USER, TBM_SETPOS = WM_USER + 5, TBM_SETRANGE = WM_USER + 6,
                      TBM_SETRANGEMIN = WM_USER + 7, TBM_SETRANGEMAX = WM_USER + 8;
inline constexpr WORD TB_THUMBPOSITION = 4, TB_THUMBTRACK = 5, TB_ENDTRACK = 8;

// Control class names.
inline constexpr const WCHAR* WC_BUTTON = u"Button";
inline constexpr const WCHAR* WC_STATIC = u"Static";
inline constexpr const WCHAR* WC_EDIT = u"Edit";
inline constexpr const WCHAR* WC_COMBOBOX = u"ComboBox";
inline constexpr const WCHAR* WC_LISTBOX = u"ListBox";
inline constexpr const WCHAR* WC_SCROLLBAR = u"ScrollBar";
inline constexpr const WCHAR* UPDOWN_CLASS = u"msctls_updown32";
inline constexpr const WCHAR* TRACKBAR_CLASS = u"msctls_trackbar32";
inline constexpr const WCHAR* WC_LISTVIEW = u"SysListView32";
inline constexpr const WCHAR* WC_TABCONTROL = u"SysTabControl32";
// The class of dialogs (WC_DIALOG).
inline constexpr const WCHAR* WC_DIALOG = u"#32770";

// ---- window long values ---------------------------------------------------------------------------
inline constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_ID = -12, GWLP_USERDATA = -21,
                     GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6;
inline constexpr int DWLP_MSGRESULT = 0, DWLP_DLGPROC = 8, DWLP_USER = 16;

// ---- dialog results and message boxes -------------------------------------------------------------
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
                     IDHELP = 9;
inline constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4, MB_YESNOCANCEL = 0x3,
                      MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                      MB_ICONINFORMATION = 0x40, MB_TOPMOST = 0x40000, MB_SETFOREGROUND = 0x10000;

// SetWindowPos.
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2));
inline constexpr UINT SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOACTIVATE = 0x10,
                      SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80;
inline constexpr UINT PM_NOREMOVE = 0x0, PM_REMOVE = 0x1;
// WM_DRAWITEM control types and actions.
inline constexpr UINT ODT_BUTTON = 4, ODT_STATIC = 5, ODA_DRAWENTIRE = 1, ODS_DISABLED = 4, ODS_FOCUS = 0x10;
// System colours used for a class background (COLOR_x + 1 as the brush).
inline constexpr int COLOR_WINDOW_BRUSH_INDEX = 5, COLOR_BTNFACE_BRUSH_INDEX = 15;

// ---- window classes and windows -------------------------------------------------------------------
// Class names compare without regard to case; a class registered twice by one module fails with
// ERROR_CLASS_ALREADY_EXISTS. The control classes above are always registered.
ATOM RegisterClass(const WNDCLASSW* lpWndClass);
BOOL UnregisterClass(LPCWSTR lpClassName, HINSTANCE hInstance);
// WM_CREATE goes to the procedure before CreateWindowEx returns; -1 from it destroys the window
// and returns nullptr. For a child, hMenu carries its control id.
HWND CreateWindowEx(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                    LPVOID lpParam);
inline HWND CreateWindow(LPCWSTR cls, LPCWSTR name, DWORD style, int x, int y, int w, int h, HWND parent,
                         HMENU menu, HINSTANCE inst, LPVOID param) {
  return CreateWindowEx(0, cls, name, style, x, y, w, h, parent, menu, inst, param);
}
// Children first, then the window: WM_DESTROY, then WM_NCDESTROY; timers and remote sockets go.
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// A top-level window of this process by class and/or title (case-insensitive); else, when one
// published itself, a window of another process of the same user (nx/ui-remote.h).
HWND FindWindow(LPCWSTR lpClassName, LPCWSTR lpWindowName);
HWND GetParent(HWND hWnd);
HWND GetDesktopWindow();
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
int GetDlgCtrlID(HWND hWnd);
int GetClassName(HWND hWnd, LPWSTR lpClassName, int nMaxCount);

BOOL ShowWindow(HWND hWnd, int nCmdShow);  // the previous visibility
BOOL IsWindowVisible(HWND hWnd);
BOOL EnableWindow(HWND hWnd, BOOL bEnable);  // TRUE when it was disabled before
BOOL IsWindowEnabled(HWND hWnd);
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
// Screen coordinates: a top-level window's rectangle is its position; a child's is its parent's
// client origin plus its own position (no non-client frame in this model).
BOOL GetWindowRect(HWND hWnd, RECT* lpRect);
BOOL GetClientRect(HWND hWnd, RECT* lpRect);
BOOL ScreenToClient(HWND hWnd, POINT* lpPoint);
BOOL ClientToScreen(HWND hWnd, POINT* lpPoint);
int MapWindowPoints(HWND hWndFrom, HWND hWndTo, POINT* lpPoints, UINT cPoints);
BOOL SetWindowText(HWND hWnd, LPCWSTR lpString);
int GetWindowText(HWND hWnd, LPWSTR lpString, int nMaxCount);
int GetWindowTextLength(HWND hWnd);
LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex);
HWND SetFocus(HWND hWnd);  // the window that had the focus
HWND GetFocus();
BOOL SetForegroundWindow(HWND hWnd);
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL UpdateWindow(HWND hWnd);
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// A device context over the window's picture (client coordinates); ReleaseDC gives it back.
HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);
// The system menu is a list of commands; removing items is remembered (front ends disable the
// matching window-manager actions where they can).
HMENU GetSystemMenu(HWND hWnd, BOOL bRevert);
BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
HCURSOR LoadCursor(HINSTANCE hInstance, LPCWSTR lpCursorName);
HCURSOR SetCursor(HCURSOR hCursor);
HICON LoadIcon(HINSTANCE hInstance, LPCWSTR lpIconName);
inline const LPCWSTR IDC_ARROW = MAKEINTRESOURCE(32512);
inline const LPCWSTR IDC_WAIT = MAKEINTRESOURCE(32514);
inline const LPCWSTR IDC_HAND = MAKEINTRESOURCE(32649);
inline const LPCWSTR IDI_APPLICATION = MAKEINTRESOURCE(32512);

// ---- messages and timers -------------------------------------------------------------------------
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// FALSE with ERROR_INVALID_WINDOW_HANDLE for a window that does not exist; a remote window's
// message travels as its three values (pointers in them mean nothing there).
BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int nExitCode);
// hWnd nullptr: any window of the thread and thread messages. 0 after WM_QUIT, -1 on error.
BOOL GetMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessage(const MSG* lpMsg);
DWORD GetCurrentThreadId();
// A timer of a window (id chosen by the caller) or, with hWnd nullptr, of the thread (id chosen
// here). WM_TIMER is generated on the thread that owns the window when its queue is otherwise idle.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// ---- dialogs -------------------------------------------------------------------------------------
// Templates are the module's own resources (nx/ui-resources.h), named by number.
HWND CreateDialogParam(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                       LPARAM dwInitParam);
inline HWND CreateDialog(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc) {
  return CreateDialogParam(inst, name, parent, proc, 0);
}
// Runs the dialog modally on this thread (the owner is disabled meanwhile) and returns the value
// given to EndDialog; -1 when the template is missing or the dialog cannot be made. Without a
// front end that can show it, the dialog ends as IDCANCEL and says so on standard error.
INT_PTR DialogBoxParam(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                       LPARAM dwInitParam);
BOOL EndDialog(HWND hDlg, INT_PTR nResult);
BOOL IsDialogMessage(HWND hDlg, MSG* lpMsg);
BOOL MapDialogRect(HWND hDlg, RECT* lpRect);
BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
UINT GetDlgItemText(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
// Leading and trailing blanks are skipped; *lpTranslated FALSE for anything that is not a number
// (also an empty field or one out of range).
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
// Checks nIDCheckButton and unchecks the others with ids in [first, last].
BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// The dialog's base units for the system font (LOWORD x, HIWORD y).
LONG GetDialogBaseUnits();

// ---- scroll bars ---------------------------------------------------------------------------------
int SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw);
int GetScrollPos(HWND hWnd, int nBar);
BOOL SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw);
BOOL GetScrollRange(HWND hWnd, int nBar, int* lpMinPos, int* lpMaxPos);

// ---- message boxes -------------------------------------------------------------------------------
// A modal box with the text, the caption and the buttons of uType; the button's id. Without a front
// end that can show it, the answer is IDCANCEL (IDOK for an OK-only box) and the text goes to
// standard error so nothing is lost.
int MessageBox(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
