#include "nx/misc-printerdata.h"

#include <algorithm>

#include "nx/dbglog.h"
#include "nx/lasterror.h"
#include "nx/spool.h"
#include "nx/strings.h"

namespace {
constexpr DWORD kMaxStringBytes = 520;  // 260 characters, the longest text value read
}

DWORD MISC_GetPrinterDataDWORD(HANDLE hPrinter, LPCWSTR name, DWORD defaultValue) {
  DbgScope scope("MISC_GetPrinterDataDWORD");
  DWORD value = 0, type = 0, needed = 0;
  // A shorter stored value fills only its own bytes (zero-extended); a longer one fails.
  DWORD rc = GetPrinterData(hPrinter, name, &type, reinterpret_cast<BYTE*>(&value), sizeof value, &needed);
  if (rc != ERROR_SUCCESS) value = defaultValue;
  Dbg_Log("MISC_GetPrinterDataDWORD", "ItemName = %s, val = %d", nx::to_utf8(name).c_str(),
          static_cast<int>(value));
  return value;
}

DWORD MISC_GetPrinterDataString(HANDLE hPrinter, LPCWSTR name, LPWSTR buffer, DWORD bufferChars) {
  DbgScope scope("MISC_GetPrinterDataString");
  if (!buffer || bufferChars == 0) return 0;
  buffer[0] = 0;
  WCHAR text[kMaxStringBytes / sizeof(WCHAR) + 1] = {};
  DWORD type = 0, needed = 0;
  DWORD rc = GetPrinterData(hPrinter, name, &type, reinterpret_cast<BYTE*>(text), kMaxStringBytes, &needed);
  if (rc != ERROR_SUCCESS) {
    Dbg_Log("MISC_GetPrinterDataString", "error %d, need = %d, TCHAR size = %d", static_cast<int>(rc),
            static_cast<int>(needed), static_cast<int>(sizeof(WCHAR)));
    Dbg_Log("MISC_GetPrinterDataString", "buffer size = %d", static_cast<int>(bufferChars));
    return 0;
  }
  // The stored text need not be terminated; `text` has room for one more character.
  std::u16string_view value = nx::u16view(text);
  (void)nx::copy_to_field(buffer, bufferChars, value);
  return static_cast<DWORD>(nx::u16len(buffer));
}
