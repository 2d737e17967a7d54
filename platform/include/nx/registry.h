// The registry: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER with keys and typed values, kept in one
// key/value store per hive under the root's registry/ folder ("HKLM.kv", "HKCU.kv"), so every
// process sees one process's write at once and two writers never lose a value (nx/kvstore.h).
//
// Windows behaviours honoured: key and value names are case-insensitive (ASCII folding) and keep
// the spelling of their first creation; RegCreateKeyEx creates every missing level and reports
// REG_CREATED_NEW_KEY / REG_OPENED_EXISTING_KEY; RegQueryValueEx with a null data pointer
// reports the size, into a too-small buffer fails with ERROR_MORE_DATA and the needed size, and
// a missing value or key is ERROR_FILE_NOT_FOUND; values are stored exactly as given (a REG_SZ
// keeps whatever terminator the writer included). Empty path components (a doubled or trailing
// backslash, as "software\KelpData\Printer\" + name builds) are ignored.
// Not honoured: security, access masks (accepted, not checked), volatile keys, 32/64-bit views,
// enumeration, notifications, REG_EXPAND_SZ expansion.
//
// Values the system answers when nobody has written them (they read as if stored; writing one
// stores the written value instead):
// - HKLM "software\microsoft\windows\currentversion\explorer\shell folders", "Common Documents":
//   REG_SZ, the root's CommonDocuments folder (native path, terminated). It is answered rather
//   than stored so that it follows the root when NXPRINT_ROOT changes.
#pragma once

#include "nx/wintypes.h"

using REGSAM = DWORD;

inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Results are Windows error codes (ERROR_SUCCESS on success). A handle that is neither a
// predefined key nor open gives ERROR_INVALID_HANDLE; a damaged hive file gives
// ERROR_FILE_CORRUPT (it is kept as "<hive>.kv.damaged"; nx::last_store_error() says more).
LONG RegOpenKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);
// lpClass, dwOptions, samDesired and lpSecurityAttributes are accepted and ignored.
LONG RegCreateKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                    REGSAM samDesired, const void* lpSecurityAttributes, HKEY* phkResult,
                    DWORD* lpdwDisposition);
LONG RegQueryValueEx(HKEY hKey, LPCWSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                     DWORD* lpcbData);
LONG RegSetValueEx(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                   DWORD cbData);
LONG RegDeleteValue(HKEY hKey, LPCWSTR lpValueName);
// Deletes a key without subkeys and its values (ERROR_ACCESS_DENIED when it has subkeys, as
// Windows does).
LONG RegDeleteKey(HKEY hKey, LPCWSTR lpSubKey);
// Closing a predefined key succeeds and does nothing.
LONG RegCloseKey(HKEY hKey);
