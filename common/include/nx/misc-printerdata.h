// Printer data readers with defaults, shared by every deliverable.
#pragma once

#include "nx/wintypes.h"

// The DWORD value `name` of the printer, or `defaultValue` when it cannot be read.
// Logs "ItemName = %s, val = %d".
DWORD MISC_GetPrinterDataDWORD(HANDLE hPrinter, LPCWSTR name, DWORD defaultValue);

// Reads the text value `name` (at most 520 bytes, 260 characters) into `buffer` of `bufferChars`
// characters, always terminated. Returns the length in characters; on failure the buffer is
// emptied and 0 is returned.
DWORD MISC_GetPrinterDataString(HANDLE hPrinter, LPCWSTR name, LPWSTR buffer, DWORD bufferChars);
