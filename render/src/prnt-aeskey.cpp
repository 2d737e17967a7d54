// The page encryption key material, read from the printer's configuration.
#include <cstring>

#include "nx/dbglog.h"
#include "nx/prnt-encrypt.h"
#include "nx/spool.h"

// Fills `out` only when `text` is exactly 16 bytes, each in 0x20 to 0x7E. Otherwise it returns
// false, leaves `out` untouched and, when `error` is given, stores a message that begins with
// `what`. Example: "abc" gives "has 3 characters".
bool nx::aes_text_to_bytes(std::string_view text, std::string_view what, std::array<BYTE, 16>& out,
                           std::string* error) {
  // Each check returns through this lambda, so the message and the false result are built in one
  // place.
  auto fail = [&](const std::string& why) {
    if (error != nullptr) {
      *error = std::string(what) + " " + why +
               ": it must be exactly 16 printable ASCII characters, the same as set in the printer";
    }
    return false;
  };
  if (text.size() != out.size()) {
    return fail("has " + std::to_string(text.size()) + " characters");
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7E)
      return fail("has a character that is not printable ASCII at position " + std::to_string(i + 1));
  }
  // Reached only after every byte passed, so `out` never holds a partial value.
  std::memcpy(out.data(), text.data(), out.size());
  return true;
}

namespace {

// Reads one text value of 16 characters. The value is a secret: it is never logged, only its name.
bool read_value(HANDLE hPrinter, const char16_t* name, std::string_view display, std::array<BYTE, 16>& out,
                std::string* error) {
  // 80 bytes is room for well over 16 UTF-16 characters and a terminator. A value of 17 to 39
  // characters still reads successfully here and is refused by the length check at the end; only
  // larger values give ERROR_MORE_DATA.
  BYTE buffer[80] = {};
  DWORD type = 0;
  DWORD needed = 0;
  const DWORD rc = GetPrinterData(hPrinter, name, &type, buffer, sizeof(buffer), &needed);
  const std::string what = "the printer data value \"" + std::string(display) + "\"";
  if (rc == ERROR_FILE_NOT_FOUND) {
    if (error != nullptr)
      *error = what + " is not set: set it to the 16-character value configured in the printer";
    return false;
  }
  if (rc == ERROR_MORE_DATA) {
    if (error != nullptr)
      *error = what + " is longer than 16 characters: it must be exactly 16 printable ASCII characters";
    return false;
  }
  if (rc != ERROR_SUCCESS) {
    if (error != nullptr) *error = what + " cannot be read (error " + std::to_string(rc) + ")";
    return false;
  }
  if (type != REG_SZ) {
    if (error != nullptr)
      *error = what + " is not a text value: store it as text of 16 printable ASCII characters";
    return false;
  }
  // UTF-16 text, terminator optional; anything outside ASCII is refused by the text check below.
  std::string text;
  // Decodes little-endian UTF-16 units from the bytes actually returned, stopping at a zero unit.
  // Any unit of 0x80 or above becomes 0x7F, which the printable check then rejects. Example: bytes
  // 41 00 42 00 00 00 give "AB".
  for (DWORD i = 0; i + 1 < needed && i + 1 < sizeof(buffer); i += 2) {
    const char16_t c = static_cast<char16_t>(buffer[i] | buffer[i + 1] << 8);
    if (c == 0) break;
    text.push_back(c < 0x80 ? static_cast<char>(c) : '\x7f');
  }
  return nx::aes_text_to_bytes(text, what, out, error);
}

}  // namespace

bool nx::read_aes_key_material(HANDLE hPrinter, AesKeyMaterial& out, std::string* error) {
  DbgScope scope("read_aes_key_material");
  AesKeyMaterial material;
  // The IV is read only when the key read succeeded, so `error` describes the first failure.
  if (!read_value(hPrinter, kAesKeyValueName, "AESKey", material.key, error) ||
      !read_value(hPrinter, kAesIvValueName, "AESIV", material.iv, error)) {
    Dbg_LogError("read_aes_key_material", "page encryption key material missing or malformed");
    return false;
  }
  // `out` is assigned only after both values are valid; a failure leaves the caller's material
  // unchanged.
  out = material;
  return true;
}
