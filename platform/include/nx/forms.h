// The forms database: the paper forms the spooler knows, shared by every printer, kept in the
// root's spool/forms.kv (one REG_BINARY value of 28 bytes per form: Flags, Size.cx, Size.cy,
// ImageableArea left, top, right, bottom, little-endian).
//
// Windows behaviours honoured: EnumForms level 1 with the two-call size protocol (a too-small
// buffer, including the first call with none, fails with ERROR_INSUFFICIENT_BUFFER and
// *pcbNeeded); an empty database is a valid answer (TRUE, 0 forms, 0 bytes needed); names are
// case-insensitive; forms are listed in the order they were added.
// Not honoured: built-in forms (the database starts empty; the driver's own paper table covers
// what it prints), per-printer form lists, levels other than 1.
#pragma once

#include <cstddef>

#include "nx/wintypes.h"

inline constexpr DWORD FORM_USER = 0;
inline constexpr DWORD FORM_BUILTIN = 1;
inline constexpr DWORD FORM_PRINTER = 2;
inline constexpr DWORD ERROR_INVALID_FORM_NAME = 1902;
inline constexpr DWORD ERROR_INVALID_FORM_SIZE = 1903;

struct FORM_INFO_1 {
  DWORD Flags;  // FORM_USER, FORM_BUILTIN, FORM_PRINTER
  LPWSTR pName;
  SIZEL Size;           // thousandths of a millimetre
  RECTL ImageableArea;  // thousandths of a millimetre (the driver's own forms use it as a code)
};
static_assert(sizeof(FORM_INFO_1) == 40 && offsetof(FORM_INFO_1, pName) == 8 &&
              offsetof(FORM_INFO_1, Size) == 16 && offsetof(FORM_INFO_1, ImageableArea) == 24);

// hPrinter must be an open printer handle (ERROR_INVALID_HANDLE otherwise).
BOOL EnumForms(HANDLE hPrinter, DWORD Level, BYTE* pForm, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned);
// For installation and tests. A form of the same name fails with ERROR_FILE_EXISTS; an empty name
// with ERROR_INVALID_FORM_NAME.
BOOL AddForm(HANDLE hPrinter, DWORD Level, BYTE* pForm);
// ERROR_INVALID_FORM_NAME when there is no such form.
BOOL DeleteForm(HANDLE hPrinter, LPCWSTR pFormName);
