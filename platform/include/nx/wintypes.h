// Basic Windows-style types and constants that the deliverables are written against.
//
// Sizes follow the 64-bit Windows data model (LLP64): LONG and DWORD are 32 bits, pointers and
// handles 64 bits. WCHAR is char16_t because stored formats and ini files hold UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = int;
using UINT = unsigned int;
using BOOL = int;
using FLONG = ULONG;
using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;
using QWORD = std::uint64_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using SIZE_T = std::size_t;
using DWORD_PTR = ULONG_PTR;
using WCHAR = char16_t;
using CHAR = char;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
using HWND = void*;
using HDC = void*;
using HKEY = void*;
using LPARAM = LONG_PTR;
using WPARAM = ULONG_PTR;
using LRESULT = LONG_PTR;
using FIX = LONG;  // 28.4 fixed point

// BOOL is a plain int, so any nonzero value counts as true; a result should be tested as nonzero
// rather than compared with TRUE.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr DWORD MAX_PATH = 260;
// INFINITE is the largest DWORD, so the longest finite time-out is one millisecond shorter.
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
// The -1 widened to a pointer has all bits set and differs from null, so calls that fail with
// INVALID_HANDLE_VALUE must be tested against it, not against nullptr; it is const rather than
// constexpr because a reinterpret_cast cannot appear in a constant expression.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// LOWORD(0x12345678) gives 0x5678 and HIWORD gives 0x1234; MAKELONG(0x5678, 0x1234) rebuilds
// 0x12345678.
constexpr WORD LOWORD(DWORD v) {
  return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(DWORD v) {
  return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr DWORD MAKELONG(WORD lo, WORD hi) {
  return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
}
// Colours are packed with red in the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211, GetRValue
// of it returns 0x11 and GetBValue 0x33; the top byte stays zero.
constexpr BYTE GetRValue(DWORD rgb) {
  return static_cast<BYTE>(rgb & 0xFF);
}
constexpr BYTE GetGValue(DWORD rgb) {
  return static_cast<BYTE>((rgb >> 8) & 0xFF);
}
constexpr BYTE GetBValue(DWORD rgb) {
  return static_cast<BYTE>((rgb >> 16) & 0xFF);
}
constexpr DWORD RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<DWORD>(r) | (static_cast<DWORD>(g) << 8) | (static_cast<DWORD>(b) << 16);
}

#pragma pack(push, 1)
struct POINTL {
  LONG x;
  LONG y;
};
// POINTS holds 16-bit coordinates, so only values from -32768 to 32767 fit.
struct POINTS {
  SHORT x;
  SHORT y;
};
struct SIZEL {
  LONG cx;
  LONG cy;
};
struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
#pragma pack(pop)
// Local or UTC date and time with milliseconds (job header comments, temporary names, jobs).
struct SYSTEMTIME {
  // wDayOfWeek sits between wMonth and wDay, so a positional initialiser must follow this order or
  // the day lands in the weekday field.
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using POINT = POINTL;
using RECT = RECTL;
using SIZE = SIZEL;
// The asserts fix the packed layouts: two 32-bit fields make 8 bytes, four make 16, so a changed
// member type fails the build instead of silently shifting a stored layout; POINTS is not checked.
static_assert(sizeof(POINTL) == 8 && sizeof(RECTL) == 16 && sizeof(SIZEL) == 8);

// Last-error codes the deliverables set or test.
inline constexpr DWORD ERROR_SUCCESS = 0;
// NO_ERROR has the same value as ERROR_SUCCESS, so either name tests for success.
inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_ACCESS = 12;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BAD_DRIVER_LEVEL = 119;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_INVALID_LEVEL = 124;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_MORE_DATA = 234;
// ERROR_NO_MORE_ITEMS shares the value 259 with STILL_ACTIVE in nx/sync.h, so a last-error code
// and a thread exit code must not be compared with each other's constants.
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
// The codes are not kept in numeric order, so a new one must be checked against every entry for a
// clash.
inline constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;
inline constexpr DWORD ERROR_UNKNOWN_PORT = 1796;
inline constexpr DWORD ERROR_PRINT_CANCELLED = 63;
inline constexpr DWORD ERROR_CANCELLED = 1223;
inline constexpr DWORD ERROR_INVALID_PRINT_MONITOR = 3007;
inline constexpr DWORD ERROR_FILE_CORRUPT = 1392;
inline constexpr DWORD ERROR_DISK_FULL = 112;

// Registry and printer-data value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
// The USB vendor and product ids of nx/port.h are stored with this type.
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
// REG_QWORD data is 64 bits wide, against REG_DWORD's 32.
inline constexpr DWORD REG_QWORD = 11;
