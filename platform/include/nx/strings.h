// Text services: UTF-16 (the platform's wide text) <-> UTF-8 <-> the ANSI code page, and the
// small helpers for fixed WCHAR fields.
//
// The ANSI code page is Windows-1252 unless the registry value "ANSICodePage" (REG_DWORD, a
// Windows code page number such as 1250 or 932; or REG_SZ holding the number) under
// HKEY_LOCAL_MACHINE "software\nxprint" names another. It is read once per root folder and
// process (as Windows reads it at start-up); reset_ansi_code_page() forces a new read.
//
// Conversion rules (the same in the Windows-named calls and the nx helpers):
// - A character the ANSI code page cannot represent makes the conversion fail with
//   ERROR_NO_UNICODE_TRANSLATION: no best-fit mapping and no default character, whatever the flags
//   say, so that a secure-print identifier is never sent with a "?" in it. Bytes that are not
//   valid in the ANSI code page fail the same way.
// - Windows-1252's five unassigned bytes 0x81 0x8D 0x8F 0x90 0x9D map to U+0081 ... U+009D and
//   back, as Windows maps them (iconv alone would refuse them).
// - UTF-8: an unpaired surrogate (UTF-16 side) or a malformed sequence (UTF-8 side) becomes U+FFFD,
//   as Windows does, unless WC_ERR_INVALID_CHARS / MB_ERR_INVALID_CHARS is given; the strict nx
//   helpers fail instead. UTF-8 is converted here, not through iconv, because iconv refuses
//   unpaired surrogates that Windows replaces.
// - Case-insensitive comparisons fold ASCII letters only (the names compared are ASCII).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "nx/wintypes.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// The ANSI code page number in effect (1252 by default).
UINT GetACP();

// Windows semantics: a length of -1 means a terminated input whose terminator is converted too;
// an output size of 0 asks for the needed size (in WCHARs / bytes); a too-small output fails with
// ERROR_INSUFFICIENT_BUFFER; a length of 0 or a null input fails with ERROR_INVALID_PARAMETER.
// Code pages: CP_ACP, CP_UTF8 or any Windows code page number iconv knows as "CP<n>".
// Returns the number of units written (or needed), 0 on failure with the last error set.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
// lpDefaultChar is ignored (no default character is ever used); *lpUsedDefaultChar, when given,
// is set to FALSE.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);

namespace nx {

// --- UTF-16 <-> UTF-8 ---
// Strict: false (out emptied) on an unpaired surrogate / malformed UTF-8.
[[nodiscard]] bool utf16_to_utf8(std::u16string_view in, std::string& out);
[[nodiscard]] bool utf8_to_utf16(std::string_view in, std::u16string& out);
// Lenient, for logs and messages: invalid parts become U+FFFD. A null pointer gives "".
std::string to_utf8(std::u16string_view in);
std::string to_utf8(const WCHAR* in);
std::u16string to_utf16(std::string_view in);

// --- ANSI code page <-> UTF-16 ---
// False (out emptied, last error ERROR_NO_UNICODE_TRANSLATION, or ERROR_INVALID_PARAMETER for a
// code page iconv does not know) when a character cannot be converted.
[[nodiscard]] bool utf16_to_ansi(std::u16string_view in, std::string& out);
[[nodiscard]] bool ansi_to_utf16(std::string_view in, std::u16string& out);
[[nodiscard]] bool utf16_to_codepage(UINT code_page, std::u16string_view in, std::string& out);
[[nodiscard]] bool codepage_to_utf16(UINT code_page, std::string_view in, std::u16string& out);

// The ANSI code page (see above) and a way to read the setting again.
UINT ansi_code_page();
void reset_ansi_code_page();

// --- WCHAR strings and fields ---
// Length up to the terminator; 0 for nullptr.
size_t u16len(const WCHAR* s);
// The string as a view (empty for nullptr).
std::u16string_view u16view(const WCHAR* s);
// Three-way comparison with ASCII case folding (<0, 0, >0).
int u16cmp_ci(std::u16string_view a, std::u16string_view b);
bool u16eq_ci(std::u16string_view a, std::u16string_view b);
bool u16starts_with_ci(std::u16string_view s, std::u16string_view prefix);

// Copies `src` into a field of `capacity` WCHARs, always terminated (nothing is written when the
// capacity is 0). Cut on overflow, never in the middle of a surrogate pair. True when it all fit.
bool copy_to_field(WCHAR* dst, size_t capacity, std::u16string_view src);
template <size_t N>
bool copy_to_field(WCHAR (&dst)[N], std::u16string_view src) {
  return copy_to_field(dst, N, src);
}
// The same for byte fields (ANSI or UTF-8 text), cut at the byte.
bool copy_to_field(char* dst, size_t capacity, std::string_view src);
template <size_t N>
bool copy_to_field(char (&dst)[N], std::string_view src) {
  return copy_to_field(dst, N, src);
}

}  // namespace nx
