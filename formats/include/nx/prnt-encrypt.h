// Page data encryption for printers that take only encrypted pages: AES-128 in CBC mode with
// PKCS #7 padding, the ciphertext preceded by its length.
//
// The key and the initialisation vector are printer settings, never part of the program: the
// printer data values "AESKey" and "AESIV" hold them, each 16 printable ASCII characters that must
// equal the printer's own.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "nx/wintypes.h"

// Results of EncryptionAES.
inline constexpr int kEncryptOk = 1;
inline constexpr int kEncryptNoData = -2;        // no input, or nowhere to put the output
inline constexpr int kEncryptNoMemory = -3;      // the output buffer could not be allocated
inline constexpr int kEncryptCipherFailed = -4;  // the cipher refused the data; nothing is produced

// Encrypts `length` bytes of `input` with `key` and `iv` (16 bytes each). On success `*output` is a
// block from MemAlloc (free it with MemFree) of `*outputLength` bytes: the ciphertext length N as
// 4 bytes little-endian, then N bytes of ciphertext. N is always a multiple of 16 and larger than
// `length` (a length that is already a multiple of 16 gains a whole block of padding). On failure
// `*output` is nullptr and `*outputLength` 0.
[[nodiscard]] int EncryptionAES(const BYTE* input, DWORD length, const BYTE* key, const BYTE* iv,
                                BYTE** output, DWORD* outputLength);

namespace nx {

inline constexpr std::size_t kAesBlock = 16;
// Bytes of ciphertext for `length` bytes of plain data (padding always adds 1 to 16 bytes).
constexpr std::size_t aes_ciphertext_size(std::size_t length) {
  return (length / kAesBlock + 1) * kAesBlock;
}

// Names of the printer data values that hold the key material.
inline constexpr char16_t kAesKeyValueName[] = u"AESKey";
inline constexpr char16_t kAesIvValueName[] = u"AESIV";

struct AesKeyMaterial {
  std::array<BYTE, 16> key{};  // the AES-128 key, 16 printable ASCII bytes
  std::array<BYTE, 16> iv{};   // the CBC initialisation vector, 16 printable ASCII bytes
};

// Accepts `text` as key material when it is exactly 16 printable ASCII characters (0x20..0x7E).
// Otherwise returns false and, in `error`, says what is wrong with the value named `what` (the text
// itself never appears in a message).
[[nodiscard]] bool aes_text_to_bytes(std::string_view text, std::string_view what, std::array<BYTE, 16>& out,
                                     std::string* error);

// Reads "AESKey" and "AESIV" from the printer data of an open printer. Returns false with a message
// naming the value and what to do when either is missing or malformed.
[[nodiscard]] bool read_aes_key_material(HANDLE hPrinter, AesKeyMaterial& out, std::string* error);

// Whether a job can be printed on this printer as far as page encryption goes: true when the printer
// takes pages in clear, or when it takes only encrypted pages and "AESKey" and "AESIV" can be read.
// A job that went on without the key would reach the printer without a single page, so the driver
// refuses to set up a context and hosts check it before they start a job. False with a message.
[[nodiscard]] bool check_page_encryption_key(HANDLE hPrinter, std::string* error);

}  // namespace nx
