// The job hooks that start the status monitor: the preheat request and the secure-print and
// accounting questions, whose answers come back through printer data. The passwords arrive
// protected and are unprotected only into the context, for the job header.
#include "nx/page-jobhooks.h"

#include <string.h>

#include <cstring>
#include <string>
#include <vector>

#include "nx/dbglog.h"
#include "nx/lasterror.h"
#include "nx/memory.h"
#include "nx/misc-printerdata.h"
#include "nx/misc-shell.h"
#include "nx/protect.h"
#include "nx/spool.h"
#include "nx/strings.h"

namespace {

// One argument of a command line as the Windows splitting rules read it back: the text in double
// quotes, with a quote inside and the backslashes before a quote escaped, so that a printer name
// cannot end the argument early or add arguments of its own.
std::u16string quoted(std::u16string_view text) {
  std::u16string q = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : text) {
    if (c == u'\\') {
      ++backslashes;
    } else {
      if (c == u'"') q.append(backslashes + 1, u'\\');
      backslashes = 0;
    }
    q += c;
  }
  q.append(backslashes, u'\\');
  q += u'"';
  return q;
}

std::u16string device_name(const PDEV* d) {
  return std::u16string(nx::u16view(d->dm.dm.dmDeviceName));
}

bool has_status_monitor(const PDEV* d) {
  return d->wmAppName[0] != 0;
}

// Runs the status monitor with the parameters and waits as long as it takes (a person answers).
bool run_status_monitor(PDEV* d, const std::u16string& parameters) {
  return MISC_ShellExecute(INFINITE, d->wmAppName, parameters.c_str(), d->DriverClass) != FALSE;
}

void wipe(void* p, std::size_t n) {
  explicit_bzero(p, n);
}

// Empties the value so that only this question's answer can be read back: an answer left from an
// earlier job must never stand in for a question the person cancelled.
void clear_answer(HANDLE h, LPCWSTR name) {
  DeletePrinterData(h, name);
}

// Reads a protected password into `field` (emptied first). A value that is missing or cannot be
// unprotected reads as empty.
template <std::size_t N>
void read_password(HANDLE h, LPCWSTR name, WCHAR (&field)[N]) {
  wipe(field, sizeof field);
  BYTE blob[512] = {};
  DWORD type = 0, needed = 0;
  if (GetPrinterData(h, name, &type, blob, sizeof blob, &needed) != ERROR_SUCCESS || type != REG_BINARY ||
      needed == 0) {
    Dbg_Log("Page_ReadPassword", "%s not set", nx::to_utf8(nx::u16view(name)).c_str());
    return;
  }
  DATA_BLOB in{needed, blob};
  DATA_BLOB out{0, nullptr};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    Dbg_LogError("Page_ReadPassword", "%s cannot be unprotected", nx::to_utf8(nx::u16view(name)).c_str());
    return;
  }
  // UTF-16 with its terminator; anything longer than the field is refused rather than cut.
  const std::size_t chars = out.cbData / sizeof(WCHAR);
  if (chars <= N) {
    std::size_t i = 0;
    for (; i < chars && i + 1 < N; ++i) {
      WCHAR c;
      std::memcpy(&c, out.pbData + i * sizeof(WCHAR), sizeof c);
      if (c == 0) break;
      field[i] = c;
    }
    field[i] = 0;
  } else {
    Dbg_LogError("Page_ReadPassword", "%s is too long", nx::to_utf8(nx::u16view(name)).c_str());
  }
  wipe(out.pbData, out.cbData);
  LocalFree(out.pbData);
  wipe(blob, sizeof blob);
}

}  // namespace

BOOL Page_ExecutePreheat(PDEV* lpDevice) {
  DbgScope scope("Page_ExecutePreheat");
  if (lpDevice == nullptr) return FALSE;
  if (!has_status_monitor(lpDevice)) return TRUE;
  if (!run_status_monitor(lpDevice, u"PREHEAT " + quoted(device_name(lpDevice)))) {
    Dbg_LogError("Page_ExecutePreheat", "MISC_ShellExecute fail!");
    return FALSE;
  }
  return TRUE;
}

BOOL Page_ExecuteSecDlg(PDEV* lpDevice) {
  DbgScope scope("Page_ExecuteSecDlg");
  if (lpDevice == nullptr) return FALSE;
  if (lpDevice->SecLevel == 0) {
    wipe(lpDevice->SecID, sizeof lpDevice->SecID);
    wipe(lpDevice->SecPassWord, sizeof lpDevice->SecPassWord);
    lpDevice->SecRemoveFile = 0;
    return TRUE;
  }
  const bool need_password = lpDevice->SecLevel == 2;
  const bool missing = lpDevice->SecID[0] == 0 || (need_password && lpDevice->SecPassWord[0] == 0);
  if (!has_status_monitor(lpDevice) || !missing) return TRUE;
  HANDLE h = lpDevice->hPrinter;
  clear_answer(h, u"SecID");
  clear_answer(h, u"SecPassWord");
  const std::u16string params = u"security " + nx::to_utf16(std::to_string(lpDevice->SecLevel)) + u" " +
                                quoted(device_name(lpDevice)) + u" " +
                                nx::to_utf16(std::to_string(lpDevice->Language));
  if (!run_status_monitor(lpDevice, params)) Dbg_LogError("Page_ExecuteSecDlg", "MISC_ShellExecute fail!");
  MISC_GetPrinterDataString(h, u"SecID", lpDevice->SecID, sizeof lpDevice->SecID / sizeof(WCHAR));
  read_password(h, u"SecPassWord", lpDevice->SecPassWord);
  lpDevice->SecRemoveFile = MISC_GetPrinterDataDWORD(h, u"SecRemoveFile", 1);
  // The question came back without what a stored or private job needs: the person cancelled it
  // (or it could not be asked). Printing the job anyway would print a confidential job openly or
  // store it under no name, so the job ends here instead.
  if (lpDevice->SecID[0] == 0 || (need_password && lpDevice->SecPassWord[0] == 0)) {
    Dbg_LogError("Page_ExecuteSecDlg", "the secure-print question was cancelled");
    wipe(lpDevice->SecPassWord, sizeof lpDevice->SecPassWord);
    SetLastError(ERROR_CANCELLED);
    return FALSE;
  }
  return TRUE;
}

BOOL Page_ExecuteActDlg(PDEV* lpDevice) {
  DbgScope scope("Page_ExecuteActDlg");
  if (lpDevice == nullptr) return FALSE;
  if (!lpDevice->AccountingEnable) {
    wipe(lpDevice->ActName, sizeof lpDevice->ActName);
    wipe(lpDevice->ActPWD, sizeof lpDevice->ActPWD);
    return TRUE;
  }
  const bool missing = lpDevice->ActName[0] == 0 || lpDevice->ActPWD[0] == 0;
  if (!has_status_monitor(lpDevice) || !missing) return TRUE;
  HANDLE h = lpDevice->hPrinter;
  clear_answer(h, u"ActName");
  clear_answer(h, u"ActPWD");
  const std::u16string params = u"accounting " + quoted(device_name(lpDevice)) + u" " +
                                nx::to_utf16(std::to_string(lpDevice->Language));
  if (!run_status_monitor(lpDevice, params)) Dbg_LogError("Page_ExecuteActDlg", "MISC_ShellExecute fail!");
  MISC_GetPrinterDataString(h, u"ActName", lpDevice->ActName, sizeof lpDevice->ActName / sizeof(WCHAR));
  read_password(h, u"ActPWD", lpDevice->ActPWD);
  if (lpDevice->ActName[0] == 0 || lpDevice->ActPWD[0] == 0) {
    Dbg_LogError("Page_ExecuteActDlg", "the accounting question was cancelled");
    wipe(lpDevice->ActPWD, sizeof lpDevice->ActPWD);
    SetLastError(ERROR_CANCELLED);
    return FALSE;
  }
  return TRUE;
}

void Page_WipeJobSecrets(PDEV* lpDevice) {
  if (lpDevice == nullptr) return;
  wipe(lpDevice->SecPassWord, sizeof lpDevice->SecPassWord);
  wipe(lpDevice->ActPWD, sizeof lpDevice->ActPWD);
}
