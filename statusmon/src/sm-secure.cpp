// The secure-print and accounting dialogs. What is typed is checked character by character; the
// last valid entry stands in for an invalid one. On close the answers go to the printer's printer
// data, the passwords protected; no password is ever logged or shown.
#include "nx/sm-secure.h"

#include <string.h>

#include <array>
#include <string>

#include "nx/dbglog.h"
#include "nx/memory.h"
#include "nx/misc-checkstring.h"
#include "nx/profile.h"
#include "nx/protect.h"
#include "nx/spool.h"
#include "nx/statusmon.h"
#include "nx/strings.h"
#include "nx/ui-resources.h"

namespace {

using nx::ui::Kind;

// The texts: English for every index but 1 (traditional Chinese) and 2 (simplified Chinese).
struct Text3 {
  const char16_t* en;
  const char16_t* zh_tw;
  const char16_t* zh_cn;
  // Any index other than 1 or 2 gives the English text, so negatives, 0 and the indexes 3 to 12
  // from SM_LanguageIndex all show English in these dialogs.
  const char16_t* at(int index) const { return index == 1 ? zh_tw : index == 2 ? zh_cn : en; }
};
// kTitleStorage is used only when the type is 1; every other type gets kTitleSecurity.
constexpr Text3 kTitleStorage{u"Storage Print", u"儲存列印-保存", u"储存列印-保存"};
constexpr Text3 kTitleSecurity{u"Security Print", u"儲存列印-加密", u"储存列印-安全"};
constexpr Text3 kIdLabel{u"ID:", u"工作名稱:", u"工作名称:"};
constexpr Text3 kIdHint{
    u"Please enter English characters or digits. Up to 16 characters or digits are allowed. "
    u"ID redundant will add on the serial number automatically behind input ID.",
    u"請輸入英文字母或數字，最多輸入16個字元，名稱重覆會自動在輸入的名稱後方加上流水號。",
    u"请输入英文字母或数字，最多输入16个字元，名称重覆会自动在输入的名称后方加上流水号。"};
constexpr Text3 kPasswordLabel{u"Password:", u"密碼:", u"密码:"};
constexpr Text3 kSecPasswordHint{u"Please enter English characters or digits. Up to 16 digits are allowed.",
                                 u"請輸入英文字母或數字，最多輸入16個字元。",
                                 u"请输入英文字母或数字，最多输入16个字元。"};
constexpr Text3 kRemove{u"Delete this file after printing.", u"列印後刪除", u"打印后删除"};
constexpr Text3 kOk{u"OK", u"確定", u"确定"};
constexpr Text3 kCancel{u"Cancel", u"取消", u"取消"};
constexpr Text3 kTitleAccounting{u"User authentication", u"使用者認證", u"使用者认证"};
constexpr Text3 kNameLabel{u"User Name:", u"使用者名稱:", u"使用者名称:"};
constexpr Text3 kNameHint{
    u"Please enter English characters or digits. Up to 28 characters or digits are allowed.",
    u"請輸入英文字母或數字，最多輸入28個字元。", u"请输入英文字母或数字，最多输入28个字元。"};
constexpr Text3 kActPasswordHint{u"Please enter English characters or digits. Up to 28 digits are allowed.",
                                 u"請輸入英文字母或數字，最多輸入28個字元。",
                                 u"请输入英文字母或数字，最多输入28个字元。"};

// Both dialogs have a Cancel button of their own: without one, a person who cannot or will not
// give the answers could only leave the dialog by ending the program.
constexpr nx::ui::ControlTemplate kSecureControls[] = {
    {IDC_SEC_ID_LABEL, Kind::Label, u"ID:", 7, 9, 62, 9},
    {IDC_SEC_ID, Kind::Edit, nullptr, 72, 7, 180, 13, WS_TABSTOP, kSecIdChars},
    {IDC_SEC_ID_HINT, Kind::Label, nullptr, 7, 23, 245, 27},
    {IDC_SEC_PW_LABEL, Kind::Label, u"Password:", 7, 55, 62, 9},
    {IDC_SEC_PASSWORD, Kind::Edit, nullptr, 72, 53, 180, 13, WS_TABSTOP | ES_PASSWORD, kSecPasswordChars},
    {IDC_SEC_PW_HINT, Kind::Label, nullptr, 7, 69, 245, 18},
    {IDC_SEC_REMOVE, Kind::Check, u"Delete this file after printing.", 7, 92, 245, 10, WS_TABSTOP},
    {IDC_SEC_OK, Kind::DefButton, u"OK", 140, 128, 54, 14, WS_TABSTOP},
    {IDCANCEL, Kind::Button, u"Cancel", 198, 128, 54, 14, WS_TABSTOP},
};
constexpr nx::ui::ControlTemplate kAccountingControls[] = {
    {IDC_ACT_NAME_LABEL, Kind::Label, u"User Name:", 7, 9, 62, 9},
    {IDC_ACT_NAME, Kind::Edit, nullptr, 72, 7, 180, 13, WS_TABSTOP, kActChars},
    {IDC_ACT_NAME_HINT, Kind::Label, nullptr, 7, 23, 245, 18},
    {IDC_ACT_PW_LABEL, Kind::Label, u"Password:", 7, 47, 62, 9},
    {IDC_ACT_PASSWORD, Kind::Edit, nullptr, 72, 45, 180, 13, WS_TABSTOP | ES_PASSWORD, kActChars},
    {IDC_ACT_PW_HINT, Kind::Label, nullptr, 7, 61, 245, 18},
    {IDC_ACT_OK, Kind::DefButton, u"OK", 140, 128, 54, 14, WS_TABSTOP},
    {IDCANCEL, Kind::Button, u"Cancel", 198, 128, 54, 14, WS_TABSTOP},
};
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | DS_CENTER;
// The captions and labels here are English placeholders; set_texts_secure and set_texts_accounting
// replace them in WM_INITDIALOG with the texts for g_params.language.
constexpr nx::ui::DialogTemplate kSecureDialogs[] = {
    {IDD_SM_SECURE, u"Security Print", 0, 0, 259, 150, u"Courier New", 9, kDialogStyle, WS_EX_TOPMOST,
     kSecureControls},
    {IDD_SM_ACCOUNTING, u"User authentication", 0, 0, 259, 150, u"Courier New", 9, kDialogStyle,
     WS_EX_TOPMOST, kAccountingControls},
};

// The last valid entries of the open dialog (one dialog at a time, on the program's only thread).
WCHAR g_JobIDLast[kSecIdChars + 1] = {};
// Each array is one longer than its edit's limit, and check_field zeroes it before copying at most
// N-1 characters, so a last entry always ends in a zero.
WCHAR g_JobPasswordLast[kSecPasswordChars + 1] = {};
WCHAR g_ActIDLast[kActChars + 1] = {};
WCHAR g_ActPasswordLast[kActChars + 1] = {};
// Filled by SM_SecurityDialog or SM_AccountingDialog before the dialog is created, because
// WM_INITDIALOG, set_texts_* and open_printer_full all read it.
SM_SecureParams g_params;
bool g_restoring = false;  // an invalid entry is being replaced (its own EN_CHANGE is ignored)

template <std::size_t N>
void wipe(WCHAR (&field)[N]) {
  // explicit_bzero is used instead of memset so the clearing of a dead buffer is not optimised
  // away.
  explicit_bzero(field, sizeof field);
}

void wipe_entries() {
  wipe(g_JobIDLast);
  wipe(g_JobPasswordLast);
  wipe(g_ActIDLast);
  wipe(g_ActPasswordLast);
}

// Checks the field's text with the class; a valid text becomes the last valid entry, an invalid
// one is replaced by it with the caret at its end.
template <std::size_t N>
void check_field(HWND dlg, int id, int charClass, WCHAR (&last)[N], bool log_failure) {
  // SetDlgItemText below raises its own EN_CHANGE; without this guard that notification would
  // check the restored text again, re-entering this function.
  if (g_restoring) return;
  WCHAR text[64] = {};
  // GetDlgItemText copies at most 63 characters and returns the count; EM_LIMITTEXT keeps typed
  // text below N, so a longer text comes only from pasting or other input.
  const int n = GetDlgItemText(dlg, id, text, 64);
  // A text is accepted only if it fits the last buffer and every character passes the class; with
  // N = 17, 16 valid characters are kept, while 17 characters or one bad character bring back the
  // previous entry.
  if (n < static_cast<int>(N) && MISC_CheckString(text, n, charClass)) {
    wipe(last);
    for (int i = 0; i < n; ++i) last[i] = text[i];
  } else {
    if (log_failure)
      Dbg_Log("Secure_CmdProc", "check fail, JobID = %s", nx::to_utf8(nx::u16view(text)).c_str());
    g_restoring = true;
    SetDlgItemText(dlg, id, last);
    // Placing the caret at the text's end means a start and end of the same length: with last =
    // "abc" this sends EM_SETSEL 3, 3, so nothing is selected.
    const int end = static_cast<int>(nx::u16view(last).size());
    SendDlgItemMessage(dlg, id, EM_SETSEL, static_cast<WPARAM>(end), end);
    g_restoring = false;
  }
  // The local copy may hold a password, so it is cleared on both paths before returning.
  explicit_bzero(text, sizeof text);
}

// Runs on every OK, even when the dialog then stays open because a field is empty; nothing is
// written if the status file's path is empty.
void tell_status_file() {
  const SM_State& s = SM_GetState();
  if (s.status_file[0] != 0)
    WritePrivateProfileString(u"Printer Information", u"Message", u"1028", s.status_file);
}

bool set_text(HANDLE h, LPCWSTR name, const WCHAR* value) {
  // The size counts the terminator in bytes: "AB" gives (2 + 1) * 2 = 6.
  const DWORD bytes = static_cast<DWORD>((nx::u16view(value).size() + 1) * sizeof(WCHAR));
  return SetPrinterData(h, name, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes) == ERROR_SUCCESS;
}

// The password protected (UTF-16 with its terminator); the clear copy is wiped.
bool set_password(HANDLE h, LPCWSTR name, const WCHAR* value) {
  const DWORD bytes = static_cast<DWORD>((nx::u16view(value).size() + 1) * sizeof(WCHAR));
  DATA_BLOB in{bytes, reinterpret_cast<BYTE*>(const_cast<WCHAR*>(value))};
  DATA_BLOB out{0, nullptr};
  // CRYPTPROTECT_LOCAL_MACHINE ties the blob to the machine instead of the user, and
  // CRYPTPROTECT_UI_FORBIDDEN rules out any prompt; on failure nothing is stored under the name.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                        CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out))
    return false;
  const bool ok = SetPrinterData(h, name, REG_BINARY, out.pbData, out.cbData) == ERROR_SUCCESS;
  // CryptProtectData allocates the output with LocalAlloc, so it is freed only after
  // SetPrinterData has copied it.
  LocalFree(out.pbData);
  return ok;
}

bool set_number(HANDLE h, LPCWSTR name, DWORD value) {
  return SetPrinterData(h, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

// Returns null when there is no printer name or the open fails; the closing functions then store
// nothing but still wipe and end the dialog with IDOK.
HANDLE open_printer_full() {
  if (g_params.printer == nullptr) return nullptr;
  PRINTER_DEFAULTS defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinter(const_cast<LPWSTR>(g_params.printer), &h, &defaults)) {
    Dbg_LogError("SM", "Open %s fail!", nx::to_utf8(nx::u16view(g_params.printer)).c_str());
    return nullptr;
  }
  return h;
}

void set_texts_secure(HWND dlg) {
  const int l = g_params.language;
  SetWindowText(dlg, (g_params.type == 1 ? kTitleStorage : kTitleSecurity).at(l));
  SetDlgItemText(dlg, IDC_SEC_ID_LABEL, kIdLabel.at(l));
  SetDlgItemText(dlg, IDC_SEC_ID_HINT, kIdHint.at(l));
  SetDlgItemText(dlg, IDC_SEC_PW_LABEL, kPasswordLabel.at(l));
  SetDlgItemText(dlg, IDC_SEC_PW_HINT, kSecPasswordHint.at(l));
  SetDlgItemText(dlg, IDC_SEC_REMOVE, kRemove.at(l));
  SetDlgItemText(dlg, IDC_SEC_OK, kOk.at(l));
  SetDlgItemText(dlg, IDCANCEL, kCancel.at(l));
}

void set_texts_accounting(HWND dlg) {
  const int l = g_params.language;
  SetWindowText(dlg, kTitleAccounting.at(l));
  SetDlgItemText(dlg, IDC_ACT_NAME_LABEL, kNameLabel.at(l));
  SetDlgItemText(dlg, IDC_ACT_NAME_HINT, kNameHint.at(l));
  SetDlgItemText(dlg, IDC_ACT_PW_LABEL, kPasswordLabel.at(l));
  SetDlgItemText(dlg, IDC_ACT_PW_HINT, kActPasswordHint.at(l));
  SetDlgItemText(dlg, IDC_ACT_OK, kOk.at(l));
  SetDlgItemText(dlg, IDCANCEL, kCancel.at(l));
}

void close_secure(HWND dlg) {
  tell_status_file();
  // For type 1 the password edit was disabled at start-up, so only the ID is needed and the empty
  // password is still stored; for type 2 both must be filled.
  const bool password_enabled = IsWindowEnabled(GetDlgItem(dlg, IDC_SEC_PASSWORD)) != FALSE;
  if (g_JobIDLast[0] == 0 || (password_enabled && g_JobPasswordLast[0] == 0)) return;  // stays open
  if (HANDLE h = open_printer_full()) {
    if (!set_text(h, u"SecID", g_JobIDLast)) Dbg_LogError("Secure_DlgProc", "set SecID error");
    if (!set_password(h, u"SecPassWord", g_JobPasswordLast))
      Dbg_LogError("Secure_DlgProc", "set SecPassWord error");
    // The box starts checked and is disabled for type 1, so a storage job always stores 1 here.
    const DWORD remove = IsDlgButtonChecked(dlg, IDC_SEC_REMOVE) == BST_CHECKED ? 1 : 0;
    if (!set_number(h, u"SecRemoveFile", remove)) Dbg_LogError("Secure_DlgProc", "set SecRemoveFile error");
    ClosePrinter(h);
  }
  // The entries are wiped only after every value has been handed to the printer.
  wipe_entries();
  EndDialog(dlg, IDOK);
}

void close_accounting(HWND dlg) {
  tell_status_file();
  if (g_ActIDLast[0] == 0 || g_ActPasswordLast[0] == 0) return;  // stays open
  if (HANDLE h = open_printer_full()) {
    if (!set_text(h, u"ActName", g_ActIDLast)) Dbg_LogError("Accounting_DlgProc", "set ActName error");
    if (!set_password(h, u"ActPWD", g_ActPasswordLast))
      Dbg_LogError("Accounting_DlgProc", "set ActPWD error");
    ClosePrinter(h);
  }
  wipe_entries();
  EndDialog(dlg, IDOK);
}

// Neither the printer data nor the status file is touched; the caller receives IDCANCEL as the
// result of DialogBoxParam.
void cancel(HWND dlg) {
  Dbg_Log("SM", "the question was cancelled; nothing is stored");
  wipe_entries();
  EndDialog(dlg, IDCANCEL);
}

void wipe_field(HWND dlg, int id) {
  // The edit's own copy of a password goes with the dialog; it is emptied first.
  SetDlgItemText(dlg, id, u"");
}

}  // namespace

// An id missing from the table keeps index 0, English; the ids are all different, so at most one
// entry matches.
int SM_LanguageIndex(DWORD languageId) {
  struct Entry {
    DWORD id;
    int index;
  };
  static constexpr Entry kTable[] = {{1028, 1}, {2052, 2}, {1036, 3}, {1031, 4},  {1045, 5},  {1049, 6},
                                     {3082, 7}, {1046, 8}, {1040, 9}, {1055, 10}, {1025, 11}, {1065, 12}};
  int index = 0;
  for (const Entry& e : kTable)
    if (e.id == languageId) index = e.index;
  Dbg_Log("SM_LanguageIndex", "CountryVal = %d", static_cast<int>(languageId));
  Dbg_Log("SM_LanguageIndex", "index = %d", index);
  return index;
}

void SM_RegisterSecureResources(HINSTANCE instance) {
  // The static table is built once, but it is registered under the given instance on every call.
  static const nx::ui::ModuleResources resources{kSecureDialogs, {}, {}};
  nx::ui::register_resources(instance, resources);
}

BOOL Secure_CmdProc(HWND hdlg, WPARAM wparam, LPARAM) {
  // In WM_COMMAND the low word carries the control id and the high word the notification code.
  const int id = LOWORD(static_cast<DWORD>(wparam));
  const WORD code = HIWORD(static_cast<DWORD>(wparam));
  switch (id) {
    case IDC_SEC_ID:
      // Checking on EN_KILLFOCUS as well as EN_CHANGE catches a text left invalid when the focus
      // moves.
      if (code == EN_CHANGE || code == EN_KILLFOCUS)
        check_field(hdlg, id, MISC_CHECK_NAME, g_JobIDLast, true);
      // Other edit notifications are also reported as handled.
      return TRUE;
    case IDC_SEC_PASSWORD:
      if (code == EN_CHANGE || code == EN_KILLFOCUS)
        check_field(hdlg, id, MISC_CHECK_PRINTABLE, g_JobPasswordLast, false);
      return TRUE;
    case IDC_SEC_OK:
    case IDOK:
      // OK and Enter (IDOK) both go through WM_CLOSE, so close_secure decides whether the dialog
      // may end or must stay open.
      PostMessage(hdlg, WM_CLOSE, 0, 0);
      return TRUE;
    case IDCANCEL:
      // The edit is emptied while the dialog still exists, before cancel destroys it.
      wipe_field(hdlg, IDC_SEC_PASSWORD);
      cancel(hdlg);
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR Secure_DlgProc(HWND hdlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG:
      // Entries left over from an earlier dialog are cleared before any EN_CHANGE from the empty
      // edits below can arrive.
      wipe_entries();
      // The limits keep typed text one character below the size of the last buffers, which
      // check_field requires.
      SendDlgItemMessage(hdlg, IDC_SEC_ID, EM_LIMITTEXT, kSecIdChars, 0);
      SendDlgItemMessage(hdlg, IDC_SEC_PASSWORD, EM_LIMITTEXT, kSecPasswordChars, 0);
      SetDlgItemText(hdlg, IDC_SEC_ID, u"");
      SetDlgItemText(hdlg, IDC_SEC_PASSWORD, u"");
      CheckDlgButton(hdlg, IDC_SEC_REMOVE, BST_CHECKED);
      set_texts_secure(hdlg);
      // A storage job asks only for the ID; the disabled password edit is what close_secure tests.
      if (g_params.type == 1) {
        EnableWindow(GetDlgItem(hdlg, IDC_SEC_PASSWORD), FALSE);
        EnableWindow(GetDlgItem(hdlg, IDC_SEC_REMOVE), FALSE);
      }
      SetForegroundWindow(hdlg);
      SetFocus(GetDlgItem(hdlg, IDC_SEC_ID));
      return FALSE;  // the focus is set
    case WM_COMMAND:
      return Secure_CmdProc(hdlg, wparam, lparam);
    case WM_CLOSE:
      close_secure(hdlg);
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR Accounting_DlgProc(HWND hdlg, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      wipe_entries();
      SendDlgItemMessage(hdlg, IDC_ACT_NAME, EM_LIMITTEXT, kActChars, 0);
      SendDlgItemMessage(hdlg, IDC_ACT_PASSWORD, EM_LIMITTEXT, kActChars, 0);
      SetDlgItemText(hdlg, IDC_ACT_NAME, u"");
      SetDlgItemText(hdlg, IDC_ACT_PASSWORD, u"");
      set_texts_accounting(hdlg);
      SetForegroundWindow(hdlg);
      SetFocus(GetDlgItem(hdlg, IDC_ACT_NAME));
      return FALSE;
    case WM_COMMAND: {
      const int id = LOWORD(static_cast<DWORD>(wparam));
      const WORD code = HIWORD(static_cast<DWORD>(wparam));
      // Unlike the secure dialog, a failed name check is not logged.
      if (id == IDC_ACT_NAME && (code == EN_CHANGE || code == EN_KILLFOCUS))
        check_field(hdlg, id, MISC_CHECK_NAME, g_ActIDLast, false);
      else if (id == IDC_ACT_PASSWORD && (code == EN_CHANGE || code == EN_KILLFOCUS))
        check_field(hdlg, id, MISC_CHECK_PRINTABLE, g_ActPasswordLast, false);
      else if (id == IDC_ACT_OK || id == IDOK)
        PostMessage(hdlg, WM_CLOSE, 0, 0);
      else if (id == IDCANCEL) {
        wipe_field(hdlg, IDC_ACT_PASSWORD);
        cancel(hdlg);
      } else
        return FALSE;
      return TRUE;
    }
    case WM_CLOSE:
      close_accounting(hdlg);
      return TRUE;
    default:
      return FALSE;
  }
}

namespace {
int g_instance_tag = 0;
// The address of a static int serves as a module tag: resources are registered and the dialog is
// looked up under the same value, so IDD_SM_SECURE and IDD_SM_ACCOUNTING resolve to
// kSecureDialogs.
HINSTANCE secure_instance() {
  return reinterpret_cast<HINSTANCE>(&g_instance_tag);
}
}  // namespace

// Returns IDOK after a stored or attempted answer, IDCANCEL after Cancel, or the failure result of
// DialogBoxParam.
INT_PTR SM_SecurityDialog(int type, const WCHAR* printer, int language) {
  DbgScope scope("SECURITY_DIALOG");
  g_params = SM_SecureParams{type, printer, language};
  SM_RegisterSecureResources(secure_instance());
  const INT_PTR r =
      DialogBoxParam(secure_instance(), MAKEINTRESOURCE(IDD_SM_SECURE), nullptr, Secure_DlgProc, 0);
  // Wiped again after the dialog ends, covering any way out that does not pass through
  // close_secure or cancel.
  wipe_entries();
  return r;
}

INT_PTR SM_AccountingDialog(const WCHAR* printer, int language) {
  DbgScope scope("ACCOUNTING_DIALOG");
  // The type is 0 because the accounting dialog never reads it.
  g_params = SM_SecureParams{0, printer, language};
  SM_RegisterSecureResources(secure_instance());
  const INT_PTR r =
      DialogBoxParam(secure_instance(), MAKEINTRESOURCE(IDD_SM_ACCOUNTING), nullptr, Accounting_DlgProc, 0);
  wipe_entries();
  return r;
}
