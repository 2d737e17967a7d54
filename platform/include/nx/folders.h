// The well-known folders and unique temporary files, as Windows reports and makes them.
//
// Folders are the root's (nx/root.h), created on first use, as native paths with '/'. As on
// Windows, GetTempPath ends with a separator and the other three do not. The buffer rules are
// Windows': the result is the number of characters copied without the terminator, or, when the
// buffer is too small, the size needed including the terminator (nothing copied); 0 on failure
// with the last error set.
//
// GetTempFileName (uUnique 0): creates a new empty file "<path>/<prefix><hex>.tmp" (at most three
// prefix characters, an upper-case hexadecimal number 1..FFFF without leading zeros, starting
// from a number derived from the time and the process and counting up past names that exist),
// created exclusively so that it is unique across processes, mode 0600. Returns the number, or 0
// when the folder is missing or not writable or all numbers are taken. With uUnique not 0 the name
// is built with that number and no file is created, as on Windows. lpTempFileName must hold
// MAX_PATH characters.
#pragma once

#include "nx/wintypes.h"

inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;

DWORD GetTempPath(DWORD nBufferLength, LPWSTR lpBuffer);
UINT GetWindowsDirectory(LPWSTR lpBuffer, UINT uSize);
UINT GetSystemDirectory(LPWSTR lpBuffer, UINT uSize);
DWORD GetCurrentDirectory(DWORD nBufferLength, LPWSTR lpBuffer);
UINT GetTempFileName(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName);
