// Data protection (the machine-scope protection of stored passwords).
//
// A blob is protected with AES-256-GCM under a key that lives in the root's registry folder
// ("protect.key", 32 random bytes from RAND_bytes, created 0600 on first use; several processes
// creating it at once agree on one key). Any process of the same user and root can remove the
// protection; another machine, root or a changed blob cannot.
//
// Blob layout (all sizes fixed; checked before anything is decrypted):
//   offset 0   4 bytes  "NXDP"
//   offset 4   1 byte   version 1
//   offset 5  12 bytes  random nonce (a new one per protection)
//   offset 17  n bytes  cipher text (n = size of the plain data)
//   offset 17+n 16 bytes GCM tag over the header (bytes 0..16 as additional data), the optional
//                        entropy and the cipher text
// Honoured: CryptProtectData/CryptUnprotectData with the same optional entropy on both sides
// (a different entropy fails), output blocks freed with LocalFree (nx/memory.h). A tampered,
// truncated or foreign blob fails cleanly with ERROR_INVALID_DATA. Not honoured: descriptions
// (ignored; *ppszDataDescr is set to nullptr), prompts, per-user scope (every blob is
// machine scope, which is what the deliverables ask for).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "nx/wintypes.h"

struct DATA_BLOB {
  DWORD cbData;
  BYTE* pbData;
};

inline constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
inline constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;

BOOL CryptProtectData(const DATA_BLOB* pDataIn, LPCWSTR szDataDescr, const DATA_BLOB* pOptionalEntropy,
                      void* pvReserved, void* pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut);
BOOL CryptUnprotectData(const DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, const DATA_BLOB* pOptionalEntropy,
                        void* pvReserved, void* pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut);

namespace nx {

inline constexpr std::size_t kProtectHeaderBytes = 17;  // magic, version, nonce
inline constexpr std::size_t kProtectTagBytes = 16;

// False with `error` saying what failed (key file, OpenSSL) and what to do.
[[nodiscard]] bool protect_data(std::span<const BYTE> plain, std::span<const BYTE> entropy,
                                std::vector<BYTE>& blob, std::string* error = nullptr);
// False for a blob that is damaged, changed, made with another key or entropy, or not a blob.
[[nodiscard]] bool unprotect_data(std::span<const BYTE> blob, std::span<const BYTE> entropy,
                                  std::vector<BYTE>& plain, std::string* error = nullptr);

}  // namespace nx
