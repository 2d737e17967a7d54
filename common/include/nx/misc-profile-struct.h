// Binary records kept in ini files as one Base64 value.
//
// Encoding: standard Base64 (A-Z, a-z, 0-9, "+", "/", "=" padding, no line breaks), 4 x ceil(size
// / 3) characters: 2380 for the 1784-byte watermark item, 3132 for the 2348-byte text-watermark
// request. Decoding takes groups of four characters to three bytes, a character outside the
// alphabet (the padding included) counting as 0, and copies exactly the record size.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "nx/wintypes.h"

// Characters of the encoded text of a record of `size` bytes (without terminator).
constexpr DWORD MISC_B64Length(DWORD size) {
  return (size + 2) / 3 * 4;
}

// Encodes `size` bytes into `text`, which must hold MISC_B64Length(size) + 1 characters; the text
// is terminated. Returns the number of characters written.
DWORD MISC_B64Encode(const BYTE* data, DWORD size, char* text);
// Decodes ceil(size / 3) groups of `text` (which must hold MISC_B64Length(size) characters) and
// copies `size` bytes into `data`.
void MISC_B64Decode(const char* text, BYTE* data, DWORD size);

// Writes the record as the value `key` in `section` (up to 3 attempts). 1/0.
BOOL MISC_WritePrivateProfileStruct(LPCWSTR section, LPCWSTR key, const void* record, DWORD size,
                                    LPCWSTR iniFile);

// Reads the record back. 0, with the record untouched, when the value is missing ("read INI
// fail!") or does not have exactly MISC_B64Length(size) characters: a value cut short or made for
// a record of another size would otherwise fill the record with zeros or with a part of another
// record.
BOOL MISC_GetPrivateProfileStruct(LPCWSTR section, LPCWSTR key, void* record, DWORD size, LPCWSTR iniFile);

namespace nx {

// The decoding step alone (for tests and the fuzzer): false, `record` untouched and `why` set,
// when `text` is not MISC_B64Length(record.size()) characters long.
[[nodiscard]] bool decode_profile_struct(std::u16string_view text, std::span<BYTE> record, std::string* why);

}  // namespace nx
