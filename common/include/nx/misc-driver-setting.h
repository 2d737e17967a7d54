// The installation's driver settings: values under HKEY_LOCAL_MACHINE "software\KelpData\Printer\"
// followed by the driver name, left there by the installation and copied once into each printer's
// own printer data by the user-interface driver.
#pragma once

#include <string>

#include "nx/wintypes.h"

inline constexpr WCHAR kDriverSettingRoot[] = u"software\\KelpData\\Printer\\";

// The registry key of the driver settings of `driverName`.
std::u16string MISC_DriverSettingKey(LPCWSTR driverName);

// The DWORD `valueName` of the driver's settings. FALSE when the key or the value is missing or
// is not a DWORD.
BOOL MISC_GetValueFromDriverSetting(LPCWSTR driverName, LPCWSTR valueName, DWORD* value);

// The text `valueName` of the driver's settings, read with at most `maxBytes` bytes into `buffer`
// of `bufferChars` characters, always terminated. FALSE (buffer emptied) when missing or not text.
BOOL MISC_GetStringFromDriverSetting(LPCWSTR driverName, LPCWSTR valueName, LPWSTR buffer, DWORD bufferChars,
                                     DWORD maxBytes);

// The DWORD `valueName` under HKEY_LOCAL_MACHINE "software\KelpData\Printer\" + `keyName`.
BOOL MISC_GetRegValue(LPCWSTR valueName, DWORD* value, LPCWSTR keyName);
