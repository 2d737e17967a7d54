/*
 * Encodes byte records as Base64 text and decodes them back, and stores such records in ini
 * profile entries. Writing encodes the record, widens the ASCII text to UTF-16, and writes it with
 * retries. Reading fetches one character more than expected, has decode_profile_struct check the
 * exact length, decodes into a scratch buffer, and copies into the caller's record only on
 * success.
 */
#include "nx/misc-profile-struct.h"

#include <cstring>

#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/profile.h"
#include "nx/strings.h"

namespace {

// A character's position here is its 6-bit value.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a Base64 character; anything outside the alphabet (padding included) counts as 0.
BYTE value_of(unsigned c) {
  if (c >= 'A' && c <= 'Z') return static_cast<BYTE>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<BYTE>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<BYTE>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

// Decodes ceil(size / 3) groups of `text` into `data` (size bytes).
template <class Char>
void decode(const Char* text, BYTE* data, DWORD size) {
  DWORD j = 0;
  // The loop stops on the byte count, so text must hold four characters per started group of
  // three. For size 5, groups at i = 0 and i = 4 give bytes 0–2 and 3–4, and the third byte of the
  // second group is dropped.
  for (DWORD i = 0; j < size; i += 4) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 6) | value_of(static_cast<unsigned>(text[i + k]));
    // Bytes come out high first, which matches the encoder's packing.
    for (int k = 2; k >= 0 && j < size; --k) data[j++] = static_cast<BYTE>(v >> (8 * k));
  }
}

}  // namespace

// Each group of up to three bytes becomes four characters, and a short last group is padded with
// '='. For size 4, i = 3 leaves left = 1, so eight characters result and the last two are '='.
// text needs 4 × ceil(size/3) + 1 bytes; the return value leaves out the terminator, and size 0
// gives just the terminator and 0.
DWORD MISC_B64Encode(const BYTE* data, DWORD size, char* text) {
  DWORD o = 0;
  for (DWORD i = 0; i < size; i += 3) {
    DWORD left = size - i;
    std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16;
    if (left > 1) v |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (left > 2) v |= data[i + 2];
    text[o++] = kAlphabet[(v >> 18) & 63];
    text[o++] = kAlphabet[(v >> 12) & 63];
    text[o++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    text[o++] = left > 2 ? kAlphabet[v & 63] : '=';
  }
  text[o] = 0;
  return o;
}

// Checks no length; the caller must supply enough characters for size bytes.
void MISC_B64Decode(const char* text, BYTE* data, DWORD size) {
  decode(text, data, size);
}

namespace nx {

bool decode_profile_struct(std::u16string_view text, std::span<BYTE> record, std::string* why) {
  auto size = static_cast<DWORD>(record.size());
  // The exact length check comes first, so decode never reads past text, and a value written for
  // another record size is refused.
  if (text.size() != MISC_B64Length(size)) {
    if (why)
      *why = "stored value has " + std::to_string(text.size()) + " characters, " +
             std::to_string(MISC_B64Length(size)) + " expected for a record of " + std::to_string(size) +
             " bytes";
    return false;
  }
  decode(text.data(), record.data(), size);
  return true;
}

}  // namespace nx

BOOL MISC_WritePrivateProfileStruct(LPCWSTR section, LPCWSTR key, const void* record, DWORD size,
                                    LPCWSTR iniFile) {
  constexpr const char* kFn = "MISC_WritePrivateProfileStruct";
  DbgScope scope(kFn);
  Dbg_Log(kFn, "uSizeStruct = %d!", static_cast<int>(size));
  // Every pointer is needed, and a zero size is refused.
  if (!record || size == 0 || !section || !key || !iniFile) return FALSE;
  DWORD need = MISC_B64Length(size) + 1;
  Dbg_Log(kFn, "need size %d to save base64 data!", static_cast<int>(need));
  auto* text = static_cast<char*>(MemAlloc(need));
  auto* wide = static_cast<WCHAR*>(MemAlloc(need * sizeof(WCHAR)));
  if (!text || !wide) {
    Dbg_LogError(kFn, "MEMALLOC fail!");
    MemFree(text);
    MemFree(wide);
    return FALSE;
  }
  DWORD chars = MISC_B64Encode(static_cast<const BYTE*>(record), size, text);
  Dbg_Log(kFn, "MISC_B64Encode finish");
  // Base64 text is ASCII, the same in every code page.
  for (DWORD i = 0; i <= chars; ++i) wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
  Dbg_Log(kFn, "convert to unicode finish");
  BOOL rc = FALSE;
  // Up to three writes, stopping at the first success.
  for (int attempt = 0; attempt < 3 && !rc; ++attempt)
    rc = WritePrivateProfileString(section, key, wide, iniFile);
  if (!rc)
    Dbg_LogError(kFn, "write %s fail: %s", nx::to_utf8(key).c_str(), nx::profile_last_problem().c_str());
  Dbg_Log(kFn, "out rc = %d", rc);
  MemFree(text);
  MemFree(wide);
  return rc ? TRUE : FALSE;
}

BOOL MISC_GetPrivateProfileStruct(LPCWSTR section, LPCWSTR key, void* record, DWORD size, LPCWSTR iniFile) {
  constexpr const char* kFn = "MISC_GetPrivateProfileStruct";
  DbgScope scope(kFn);
  if (!record || size == 0 || !section || !key || !iniFile) return FALSE;
  DWORD chars = MISC_B64Length(size);
  // One character more than the encoded size, so that a longer value is seen as such.
  auto* text = static_cast<WCHAR*>(MemAlloc((chars + 2) * sizeof(WCHAR)));
  auto* bytes = static_cast<BYTE*>(MemAlloc(size));
  if (!text || !bytes) {
    Dbg_LogError(kFn, "MEMALLOC fail!");
    MemFree(text);
    MemFree(bytes);
    return FALSE;
  }
  // n == 0 covers a missing key and an empty value alike, because the default is empty.
  DWORD n = GetPrivateProfileString(section, key, u"", text, chars + 2, iniFile);
  BOOL ok = FALSE;
  std::string why;
  if (n == 0) {
    Dbg_LogError(kFn, "read INI fail!");
  } else {
    Dbg_Log(kFn, "convert %d TCHAR to char!", static_cast<int>(n));
    // Decoding into bytes first leaves the caller's record untouched when the check fails.
    if (nx::decode_profile_struct(std::u16string_view(text, n), std::span(bytes, size), &why)) {
      std::memcpy(record, bytes, size);
      Dbg_Log(kFn, "finish, i=%d, j=%d", static_cast<int>(chars), static_cast<int>(size));
      ok = TRUE;
    } else {
      Dbg_LogError(kFn, "%s: %s", nx::to_utf8(key).c_str(), why.c_str());
    }
  }
  MemFree(text);
  MemFree(bytes);
  return ok;
}
