// AES-128-CBC encryption of the page data through OpenSSL.
#include "nx/prnt-encrypt.h"

#include <openssl/evp.h>

#include <chrono>
#include <memory>

#include "nx/alloc.h"
#include "nx/dbglog.h"

namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

// An encryption that produces nothing is a failure here, not a page of length 0: sending a 4-byte
// zero length would give the printer a page record without a page and report it as written.
int EncryptionAES(const BYTE* input, DWORD length, const BYTE* key, const BYTE* iv, BYTE** output,
                  DWORD* outputLength) {
  DbgScope scope("EncryptionAES");
  if (output != nullptr) *output = nullptr;
  if (outputLength != nullptr) *outputLength = 0;
  if (input == nullptr || length == 0 || key == nullptr || iv == nullptr || output == nullptr ||
      outputLength == nullptr) {
    Dbg_LogError("EncryptionAES", "no data to encrypt or no output");
    return kEncryptNoData;
  }
  const auto start = std::chrono::steady_clock::now();
  // The cipher counts in int; a page never comes near that size.
  if (length > 0x7FFFFF00u) {
    Dbg_LogError("EncryptionAES", "%u bytes are too many to encrypt as one page", length);
    return kEncryptNoData;
  }
  const std::size_t cipher_size = nx::aes_ciphertext_size(length);
  auto* out = static_cast<BYTE*>(MemAlloc(4 + cipher_size));
  if (out == nullptr) {
    Dbg_LogError("EncryptionAES", "no memory for %zu bytes of ciphertext", cipher_size);
    return kEncryptNoMemory;
  }
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  int produced = 0;
  int final_bytes = 0;
  // EVP's padding is PKCS #7: always 1 to 16 bytes, each holding the pad length.
  const bool ok = ctx != nullptr && EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, iv) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx.get(), 1) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), out + 4, &produced, input, static_cast<int>(length)) == 1 &&
                  EVP_EncryptFinal_ex(ctx.get(), out + 4 + produced, &final_bytes) == 1;
  const std::size_t total = static_cast<std::size_t>(produced) + static_cast<std::size_t>(final_bytes);
  if (!ok || total != cipher_size) {
    MemFree(out);
    Dbg_LogError("EncryptionAES", "the cipher failed (%zu of %zu bytes)", total, cipher_size);
    return kEncryptCipherFailed;
  }
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(total >> (8 * i));
  *output = out;
  *outputLength = static_cast<DWORD>(4 + total);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  Dbg_Log("EncryptionAES", "using %4.2f second", took.count());
  return kEncryptOk;
}
