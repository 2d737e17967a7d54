// Reading the installation's driver settings from the registry substitute.
#include "nx/misc-driver-setting.h"

#include <algorithm>
#include <vector>

#include "nx/dbglog.h"
#include "nx/registry.h"

namespace {

// Reads one value of HKLM "software\KelpData\Printer\<key>". The registry reports the stored
// size first, so a value longer than the caller's limit is cut, never overrun.
bool read_value(LPCWSTR key, LPCWSTR valueName, DWORD& type, std::vector<BYTE>& data, DWORD maxBytes) {
  // A null key or value name fails at once; the key opened is the root plus the driver name.
  if (key == nullptr || valueName == nullptr) return false;
  const std::u16string path = MISC_DriverSettingKey(key);
  HKEY hKey = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  LONG rc = RegQueryValueEx(hKey, valueName, nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    data.assign(size, 0);
    rc = RegQueryValueEx(hKey, valueName, nullptr, &type, data.data(), &size);
    data.resize(std::min(size, maxBytes));
  }
  RegCloseKey(hKey);
  return rc == ERROR_SUCCESS;
}

}  // namespace

std::u16string MISC_DriverSettingKey(LPCWSTR driverName) {
  // A null name yields the root key alone.
  std::u16string key = kDriverSettingRoot;
  if (driverName != nullptr) key += driverName;
  return key;
}

BOOL MISC_GetValueFromDriverSetting(LPCWSTR driverName, LPCWSTR valueName, DWORD* value) {
  DWORD type = 0;
  std::vector<BYTE> data;
  // The value must be REG_DWORD and exactly four bytes, and it is read as little-endian with byte
  // 0 lowest.
  if (value == nullptr || !read_value(driverName, valueName, type, data, sizeof(DWORD)) ||
      type != REG_DWORD || data.size() != sizeof(DWORD))
    return FALSE;
  *value = static_cast<DWORD>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24);
  return TRUE;
}

BOOL MISC_GetStringFromDriverSetting(LPCWSTR driverName, LPCWSTR valueName, LPWSTR buffer, DWORD bufferChars,
                                     DWORD maxBytes) {
  // The buffer is emptied first, so after any later failure it holds an empty string.
  if (buffer == nullptr || bufferChars == 0) return FALSE;
  buffer[0] = 0;
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!read_value(driverName, valueName, type, data, maxBytes) || type != REG_SZ) return FALSE;
  // The data are UTF-16 bytes: an odd last byte is dropped, and at most bufferChars - 1 characters
  // are copied, so the terminator always fits. Copying stops at an embedded NUL.
  const std::size_t chars = std::min<std::size_t>(data.size() / 2, bufferChars - 1);
  std::size_t n = 0;
  for (; n < chars; ++n) {
    const WCHAR c = static_cast<WCHAR>(data[2 * n] | data[2 * n + 1] << 8);
    if (c == 0) break;
    buffer[n] = c;
  }
  buffer[n] = 0;
  return TRUE;
}

BOOL MISC_GetRegValue(LPCWSTR valueName, DWORD* value, LPCWSTR keyName) {
  // Argument order differs: the value name comes first and the key name last.
  return MISC_GetValueFromDriverSetting(keyName, valueName, value);
}
