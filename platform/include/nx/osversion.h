// The operating system version as the deliverables ask for it.
//
// Reported: Windows 10 (NT platform, major 10, minor 0, build 19045), so that no branch meant for
// Windows 5.x or older systems is ever taken; the version code the drivers derive from it is the
// "later than 6.3" one.
#pragma once

#include <cstddef>

#include "nx/wintypes.h"

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;  // set by the caller to the size of the record it passes
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOW) == 276 && offsetof(OSVERSIONINFOW, szCSDVersion) == 20);

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXW) == 284 && offsetof(OSVERSIONINFOEXW, wServicePackMajor) == 276);

inline constexpr BYTE VER_NT_WORKSTATION = 1;

// Fills an OSVERSIONINFOW or OSVERSIONINFOEXW, told apart by dwOSVersionInfoSize; any other size
// fails with ERROR_INVALID_PARAMETER (as Windows does).
BOOL GetVersionEx(OSVERSIONINFOW* lpVersionInformation);
inline BOOL GetVersionExW(OSVERSIONINFOW* lpVersionInformation) {
  return GetVersionEx(lpVersionInformation);
}
