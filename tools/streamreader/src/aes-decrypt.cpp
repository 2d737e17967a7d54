// Decryption of encrypted page data, the inverse of the driver's page encryption.
#include <openssl/evp.h>

#include <memory>

#include "streamreader-private.h"

namespace {
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
}  // namespace

// Decrypts as AES-128-CBC and lets OpenSSL check and strip the padding; on every failure `plain`
// is cleared and `error` holds the reason.
bool nx::reader::aes_decrypt(std::span<const BYTE> cipher, const AesKeyMaterial& key,
                             std::vector<BYTE>& plain, std::string& error) {
  // The upper bound keeps the length within the `int` that `EVP_DecryptUpdate` takes.
  if (cipher.empty() || cipher.size() % kAesBlock != 0 || cipher.size() > 0x7FFFFF00u) {
    error =
        "the ciphertext length " + std::to_string(cipher.size()) + " is not a whole number of 16-byte blocks";
    return false;
  }
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  // One block more than the ciphertext leaves room for anything update and final together may
  // write.
  plain.assign(cipher.size() + kAesBlock, 0);
  int produced = 0;
  int final_bytes = 0;
  if (ctx == nullptr ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.key.data(), key.iv.data()) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 1) != 1 ||
      EVP_DecryptUpdate(ctx.get(), plain.data(), &produced, cipher.data(), static_cast<int>(cipher.size())) !=
          1) {
    error = "the cipher could not be set up";
    plain.clear();
    return false;
  }
  // The final step checks and removes the padding.
  if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + produced, &final_bytes) != 1) {
    error = "the decrypted data does not end in valid padding: is the key and IV the one the printer uses?";
    plain.clear();
    return false;
  }
  // Example: 48 bytes of ciphertext whose last block ends in four padding bytes leave 44 bytes.
  plain.resize(static_cast<std::size_t>(produced) + static_cast<std::size_t>(final_bytes));
  return true;
}
