// The secure-print and accounting dialogs: the identifier and password of a stored or private
// job, or the account name and password of an accounted job, asked of the person at the desk and
// left in the printer's printer data (passwords protected) for the render driver.
#pragma once

#include "nx/winuser.h"

// Dialog and control numbers.
inline constexpr int IDD_SM_SECURE = 103;
inline constexpr int IDD_SM_ACCOUNTING = 108;
inline constexpr int IDC_SEC_ID = 1013, IDC_SEC_PASSWORD = 1014, IDC_SEC_REMOVE = 1015;
inline constexpr int IDC_SEC_ID_LABEL = 1053, IDC_SEC_ID_HINT = 1054, IDC_SEC_PW_LABEL = 1055,
                     IDC_SEC_PW_HINT = 1056, IDC_SEC_OK = 1057;
inline constexpr int IDC_ACT_NAME = 1031, IDC_ACT_PASSWORD = 1032;
inline constexpr int IDC_ACT_NAME_LABEL = 1033, IDC_ACT_NAME_HINT = 1034, IDC_ACT_PW_LABEL = 1035,
                     IDC_ACT_PW_HINT = 1036, IDC_ACT_OK = 1038;
inline constexpr int kSecIdChars = 16, kSecPasswordChars = 16, kActChars = 28;
inline constexpr int kSmLanguages = 13;

// The index of the dialog text tables for a Windows language identifier (0 for any other).
int SM_LanguageIndex(DWORD languageId);

// Registers the two dialogs under `instance`.
void SM_RegisterSecureResources(HINSTANCE instance);

// The dialog's parameters: the security type (1 storage, 2 security), the printer and the
// language index.
struct SM_SecureParams {
  int type = 0;
  const WCHAR* printer = nullptr;
  int language = 0;
};
INT_PTR Secure_DlgProc(HWND hdlg, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL Secure_CmdProc(HWND hdlg, WPARAM wparam, LPARAM lparam);
INT_PTR Accounting_DlgProc(HWND hdlg, UINT msg, WPARAM wparam, LPARAM lparam);

// Shows the dialog modally with the session's front end; IDOK when the answers were stored,
// IDCANCEL when the person cancelled (nothing is stored then), -1 when it could not be shown.
INT_PTR SM_SecurityDialog(int type, const WCHAR* printer, int language);
INT_PTR SM_AccountingDialog(const WCHAR* printer, int language);
