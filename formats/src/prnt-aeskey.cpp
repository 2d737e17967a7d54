// The page encryption key material, read from the printer's configuration.
#include <cstring>
#include <vector>

#include "nx/capability.h"
#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/prnt-encrypt.h"
#include "nx/spool.h"

bool nx::aes_text_to_bytes(std::string_view text, std::string_view what, std::array<BYTE, 16>& out,
                           std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) {
      *error = std::string(what) + " " + why +
               ": it must be exactly 16 printable ASCII characters, the same as set in the printer";
    }
    return false;
  };
  // Characters are counted as people see them: a UTF-8 "é" is one character (and not ASCII), not
  // two bytes that make a 16-character key look 17 long.
  std::size_t characters = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) ++characters;
    if (c < 0x20 || c > 0x7E)
      return fail("has a character that is not printable ASCII at position " + std::to_string(characters));
  }
  if (text.size() != out.size()) {
    return fail("has " + std::to_string(characters) + " characters");
  }
  std::memcpy(out.data(), text.data(), out.size());
  return true;
}

namespace {

// The largest stored value that is still read as a text: installations write texts zero-filled to
// 520 bytes, and anything far beyond that is not key material.
constexpr DWORD kMaxStoredTextBytes = 4096;

// Reads one text value of 16 characters. The value is a secret: it is never logged, only its name.
// The stored value is read whole, whatever its size, and the text ends at its first zero character:
// installations store texts zero-filled to a fixed size, so "more bytes than 16 characters" is the
// normal case and says nothing about the text's length. (Reading into a buffer sized for the key
// and taking "more data" for "too long" refused every key a profile had installed.)
bool read_value(HANDLE hPrinter, const char16_t* name, std::string_view display, std::array<BYTE, 16>& out,
                std::string* error) {
  const std::string what = "the printer data value \"" + std::string(display) + "\"";
  DWORD type = 0;
  DWORD needed = 0;
  DWORD rc = GetPrinterData(hPrinter, name, &type, nullptr, 0, &needed);
  if (rc == ERROR_FILE_NOT_FOUND) {
    if (error != nullptr)
      *error = what + " is not set: set it to the 16-character value configured in the printer";
    return false;
  }
  if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) {
    if (error != nullptr) *error = what + " cannot be read (error " + std::to_string(rc) + ")";
    return false;
  }
  if (needed > kMaxStoredTextBytes) {
    if (error != nullptr)
      *error = what + " holds " + std::to_string(needed) +
               " bytes, far more than a text of 16 characters: set it again as 16 printable ASCII characters";
    return false;
  }
  std::vector<BYTE> buffer(needed + 2, 0);  // room for a terminator the stored text may lack
  DWORD got = 0;
  rc = GetPrinterData(hPrinter, name, &type, buffer.data(), needed, &got);
  if (rc != ERROR_SUCCESS) {
    if (error != nullptr) *error = what + " cannot be read (error " + std::to_string(rc) + ")";
    return false;
  }
  if (type != REG_SZ) {
    if (error != nullptr)
      *error = what + " is not a text value: store it as text of 16 printable ASCII characters";
    return false;
  }
  // UTF-16 text up to its terminator; anything outside ASCII is refused by the text check below,
  // counted as one character however many bytes it takes.
  std::string text;
  for (DWORD i = 0; i + 1 < got; i += 2) {
    const char16_t c = static_cast<char16_t>(buffer[i] | buffer[i + 1] << 8);
    if (c == 0) break;
    if (c >= 0xDC00 && c <= 0xDFFF) continue;  // the second half of a pair: its first half counted
    text.push_back(c < 0x80 ? static_cast<char>(c) : '\x7f');
  }
  return nx::aes_text_to_bytes(text, what, out, error);
}

}  // namespace

bool nx::read_aes_key_material(HANDLE hPrinter, AesKeyMaterial& out, std::string* error) {
  DbgScope scope("read_aes_key_material");
  AesKeyMaterial material;
  if (!read_value(hPrinter, kAesKeyValueName, "AESKey", material.key, error) ||
      !read_value(hPrinter, kAesIvValueName, "AESIV", material.iv, error)) {
    Dbg_LogError("read_aes_key_material", "page encryption key material missing or malformed");
    return false;
  }
  out = material;
  return true;
}

bool nx::check_page_encryption_key(HANDLE hPrinter, std::string* error) {
  if ((read_printer_feature(hPrinter) & printer_feature::kAES) == 0) return true;
  AesKeyMaterial material;
  if (read_aes_key_material(hPrinter, material, error)) return true;
  if (error != nullptr)
    *error = "the printer takes only encrypted pages and its key cannot be used: " + *error;
  return false;
}
