/*
 * Protects data in the manner of the Windows data-protection calls, using AES-256-GCM with one key
 * stored in the Registry folder and created on first use. protect_data builds a blob of magic,
 * version byte, random nonce, ciphertext and tag, authenticating the header and optional entropy.
 * unprotect_data checks the header, loads the key and verifies the tag before handing back
 * plaintext. CryptProtectData and CryptUnprotectData wrap these, return results in LocalAlloc
 * memory, and wipe intermediate copies. Keys and plaintext buffers are cleansed after use.
 */
#include "nx/protect.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "nx/lasterror.h"
#include "nx/memory.h"
#include "nx/root.h"
#include "nx/sync.h"

namespace nx {
namespace {

// AES-256 takes a 32-byte key, and 12 bytes is GCM's standard nonce length.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
// Stored at offset 4 after the magic; the nonce follows at offset 5.
constexpr BYTE kVersion = 1;
constexpr char kMagic[4] = {'N', 'X', 'D', 'P'};

using Key = std::array<unsigned char, kKeyBytes>;

// Frees the OpenSSL context on every return path of gcm.
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// The error text is an optional out parameter; a null pointer drops the message.
void set_error(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

// Returns false without a message when the file cannot be opened, so load_key can tell a missing
// key from a damaged one.
bool read_key(const std::filesystem::path& file, Key& key, std::string* error) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // One byte more than a key: a longer file is damaged too.
  std::array<unsigned char, kKeyBytes + 1> buf{};
  // Reads up to 33 bytes, and exactly 32 must arrive, so both a short file and a longer one count
  // as damaged.
  ssize_t n = ::read(fd, buf.data(), buf.size());
  ::close(fd);
  std::memcpy(key.data(), buf.data(), key.size());
  OPENSSL_cleanse(buf.data(), buf.size());
  if (n != static_cast<ssize_t>(key.size())) {
    set_error(error,
              "protection key " + file.string() + " is damaged (not " + std::to_string(kKeyBytes) +
                  " bytes); passwords protected with it cannot be read any more; delete it and enter the "
                  "passwords again");
    return false;
  }
  return true;
}

// The key, made on first use. Creation writes a temporary file and links it to the final name,
// which fails when another process was first; then that process's key is used.
bool load_key(Key& key, std::string* error) {
  std::filesystem::path dir;
  std::string why;
  if (!folder_path(Folder::Registry, dir, &why)) {
    set_error(error, why);
    return false;
  }
  std::filesystem::path file = dir / "protect.key";
  if (read_key(file, key, error)) return true;
  // An existing but unreadable key is never replaced, since a new key would leave every blob made
  // with the old one unreadable.
  if (::access(file.c_str(), F_OK) == 0) {
    if (error && error->empty()) set_error(error, "cannot read protection key " + file.string());
    return false;
  }
  Key fresh{};
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) {
    set_error(error, "the random generator failed; no protection key was made");
    return false;
  }
  // The temporary name carries process and thread ids so concurrent creators do not share it.
  std::filesystem::path tmp = dir / ("protect.key." + std::to_string(::getpid()) + "." +
                                     std::to_string(GetCurrentThreadId()) + ".tmp");
  ::unlink(tmp.c_str());  // left over by a crashed earlier attempt of a thread with the same ids
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    set_error(error, "cannot create protection key in " + dir.string() + ": " + std::strerror(errno));
    return false;
  }
  bool written = ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size());
  // fsync runs before linking so the key is on disk before any blob can depend on it.
  written = ::fsync(fd) == 0 && written;
  ::close(fd);
  // Unlike rename, link fails with EEXIST instead of replacing a key another process stored first.
  // That case is not an error, and the re-read below picks up the stored key.
  bool linked = written && ::link(tmp.c_str(), file.c_str()) == 0;
  int link_err = errno;
  ::unlink(tmp.c_str());
  OPENSSL_cleanse(fresh.data(), fresh.size());
  if (!written || (!linked && link_err != EEXIST)) {
    set_error(error, "cannot store protection key " + file.string() + ": " + std::strerror(link_err));
    return false;
  }
  // Re-reading makes every process use the key actually stored, whoever wrote it.
  return read_key(file, key, error);
}

// Runs AES-256-GCM over `in`; true when the tag matched (decrypt) or was produced (encrypt).
bool gcm(bool encrypt, const Key& key, const BYTE* nonce, std::span<const BYTE> aad1,
         std::span<const BYTE> aad2, std::span<const BYTE> in, BYTE* out, BYTE* tag) {
  // Feeds the header and then the entropy as additional authenticated data, in the same order on
  // both sides, then the data. For decryption the expected tag is set before the final call, which
  // fails on a mismatch.
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce, encrypt) != 1)
    return false;
  for (auto aad : {aad1, aad2})
    if (!aad.empty() &&
        EVP_CipherUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
      return false;
  if (!in.empty() && EVP_CipherUpdate(ctx.get(), out, &len, in.data(), static_cast<int>(in.size())) != 1)
    return false;
  if (!encrypt &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kProtectTagBytes), tag) != 1)
    return false;
  if (EVP_CipherFinal_ex(ctx.get(), out + in.size(), &len) != 1) return false;
  return !encrypt ||
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kProtectTagBytes), tag) == 1;
}

}  // namespace

bool protect_data(std::span<const BYTE> plain, std::span<const BYTE> entropy, std::vector<BYTE>& blob,
                  std::string* error) {
  blob.clear();
  // The cap keeps every length passed to OpenSSL within int.
  if (plain.size() > (1u << 30)) {
    set_error(error, "data to protect is larger than 1 GiB");
    return false;
  }
  Key key{};
  if (!load_key(key, error)) return false;
  blob.resize(kProtectHeaderBytes + plain.size() + kProtectTagBytes);
  std::memcpy(blob.data(), kMagic, sizeof kMagic);
  blob[4] = kVersion;
  // The nonce is written into the header before the header is passed as authenticated data, so the
  // tag covers it. A new random nonce for each blob keeps nonces from repeating under the single
  // key.
  bool ok = RAND_bytes(blob.data() + 5, static_cast<int>(kNonceBytes)) == 1 &&
            gcm(true, key, blob.data() + 5, std::span(blob.data(), kProtectHeaderBytes), entropy, plain,
                blob.data() + kProtectHeaderBytes, blob.data() + kProtectHeaderBytes + plain.size());
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) {
    blob.clear();
    set_error(error, "encryption failed in OpenSSL");
  }
  return ok;
}

bool unprotect_data(std::span<const BYTE> blob, std::span<const BYTE> entropy, std::vector<BYTE>& plain,
                    std::string* error) {
  plain.clear();
  // Format checks come before loading the key, so a foreign blob fails without touching the key
  // file.
  if (blob.size() < kProtectHeaderBytes + kProtectTagBytes || std::memcmp(blob.data(), kMagic, 4) != 0 ||
      blob[4] != kVersion) {
    set_error(error, "not a protected blob of this system (wrong size, magic or version)");
    return false;
  }
  Key key{};
  if (!load_key(key, error)) return false;
  std::size_t n = blob.size() - kProtectHeaderBytes - kProtectTagBytes;
  // Spare room past n gives the final call space at out + n; the vector is cut back to n on
  // success.
  std::vector<BYTE> out(n + 16);
  std::array<BYTE, kProtectTagBytes> tag{};
  std::memcpy(tag.data(), blob.data() + kProtectHeaderBytes + n, tag.size());
  bool ok = gcm(false, key, blob.data() + 5, blob.first(kProtectHeaderBytes), entropy,
                blob.subspan(kProtectHeaderBytes, n), out.data(), tag.data());
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) {
    // A failed tag check wipes whatever was decrypted before reporting.
    OPENSSL_cleanse(out.data(), out.size());
    set_error(error, "the protected data was changed, or was protected with another key or entropy");
    return false;
  }
  out.resize(n);
  plain = std::move(out);
  return true;
}

}  // namespace nx

namespace {

// A null blob or null data pointer gives an empty span, so absent entropy and empty entropy are
// treated alike.
std::span<const BYTE> span_of(const DATA_BLOB* b) {
  if (!b || !b->pbData) return {};
  return std::span<const BYTE>(b->pbData, b->cbData);
}

// Copies into zeroed LocalAlloc memory that the caller frees, and wipes the vector in both
// outcomes.
BOOL hand_out(std::vector<BYTE>& data, DATA_BLOB* out) {
  auto* p = static_cast<BYTE*>(LocalAlloc(LPTR, data.size()));
  if (!p) {
    OPENSSL_cleanse(data.data(), data.size());
    return FALSE;
  }
  if (!data.empty()) std::memcpy(p, data.data(), data.size());
  OPENSSL_cleanse(data.data(), data.size());
  out->pbData = p;
  out->cbData = static_cast<DWORD>(data.size());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

// Description, prompt and flags are ignored. Any protection failure is reported as
// ERROR_ACCESS_DENIED, and the message from protect_data is not requested.
BOOL CryptProtectData(const DATA_BLOB* pDataIn, LPCWSTR /*szDataDescr*/, const DATA_BLOB* pOptionalEntropy,
                      void* /*pvReserved*/, void* /*pPromptStruct*/, DWORD /*dwFlags*/, DATA_BLOB* pDataOut) {
  if (!pDataIn || !pDataOut || (pDataIn->cbData && !pDataIn->pbData)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<BYTE> blob;
  if (!nx::protect_data(span_of(pDataIn), span_of(pOptionalEntropy), blob)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return hand_out(blob, pDataOut);
}

// A given description pointer is set to null before anything else; any failure to unprotect
// reports ERROR_INVALID_DATA.
BOOL CryptUnprotectData(const DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, const DATA_BLOB* pOptionalEntropy,
                        void* /*pvReserved*/, void* /*pPromptStruct*/, DWORD /*dwFlags*/,
                        DATA_BLOB* pDataOut) {
  if (ppszDataDescr) *ppszDataDescr = nullptr;
  if (!pDataIn || !pDataOut || (pDataIn->cbData && !pDataIn->pbData)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<BYTE> plain;
  if (!nx::unprotect_data(span_of(pDataIn), span_of(pOptionalEntropy), plain)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  return hand_out(plain, pDataOut);
}
