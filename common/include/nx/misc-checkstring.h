// The character classes of typed fields (job identifiers, user names, passwords, fax numbers).
#pragma once

#include "nx/wintypes.h"

// Classes of MISC_CheckString.
inline constexpr int MISC_CHECK_PRINTABLE = 0;   // code points 32 to 126 (passwords)
inline constexpr int MISC_CHECK_NO_LETTER = 1;   // anything but a letter
inline constexpr int MISC_CHECK_NO_DIGIT = 2;    // anything but a digit
inline constexpr int MISC_CHECK_NAME = 3;        // ASCII letters, digits, space, # - . ; @ _
inline constexpr int MISC_CHECK_FAX_NUMBER = 4;  // digits, ! # * P p
inline constexpr int MISC_CHECK_NO_BAR = 5;      // anything but "|"

// TRUE when each of the first `length` characters of `text` belongs to the class (any other class
// allows every character). Waits 20 ms before it returns, as typing checks always have.
BOOL MISC_CheckString(LPCWSTR text, int length, int charClass);

// The same check without the wait, for callers that check many texts at once.
bool MISC_CheckStringNow(const WCHAR* text, int length, int charClass);
