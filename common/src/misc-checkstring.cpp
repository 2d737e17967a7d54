// Character classes of typed fields.
#include "nx/misc-checkstring.h"

#include "nx/sync.h"

namespace {

bool is_ascii_letter(WCHAR c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool is_digit(WCHAR c) {
  return c >= u'0' && c <= u'9';
}
// Letters of any script count as letters, as the system's own test of a letter does; the
// surrogate halves of characters outside the basic plane are taken as letters too.
bool is_letter(WCHAR c) {
  if (is_ascii_letter(c)) return true;
  if (c < 0xC0) return false;
  if (c == 0xD7 || c == 0xF7) return false;
  return !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFF00 && c <= 0xFF20);
}

bool belongs(WCHAR c, int charClass) {
  switch (charClass) {
    case MISC_CHECK_PRINTABLE:
      return c >= 32 && c <= 126;
    case MISC_CHECK_NO_LETTER:
      return !is_letter(c);
    case MISC_CHECK_NO_DIGIT:
      return !is_digit(c);
    case MISC_CHECK_NAME:
      return is_ascii_letter(c) || is_digit(c) || c == u' ' || c == u'#' || c == u'-' || c == u'.' ||
             c == u';' || c == u'@' || c == u'_';
    case MISC_CHECK_FAX_NUMBER:
      return is_digit(c) || c == u'!' || c == u'#' || c == u'*' || c == u'P' || c == u'p';
    case MISC_CHECK_NO_BAR:
      return c != u'|';
    default:
      return true;
  }
}

}  // namespace

bool MISC_CheckStringNow(const WCHAR* text, int length, int charClass) {
  if (text == nullptr) return length <= 0;
  for (int i = 0; i < length; ++i)
    if (!belongs(text[i], charClass)) return false;
  return true;
}

BOOL MISC_CheckString(LPCWSTR text, int length, int charClass) {
  const bool ok = MISC_CheckStringNow(text, length, charClass);
  Sleep(20);
  return ok ? TRUE : FALSE;
}
