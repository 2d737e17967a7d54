// Page encryption and its key material.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <vector>

#include "nx/alloc.h"
#include "nx/prnt-encrypt.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx_test_root.h"

namespace {

// The key and IV are 16 ASCII bytes each, the 128-bit sizes AES-128 needs.
const BYTE kKey[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
const BYTE kIv[16] = {'F', 'E', 'D', 'C', 'B', 'A', '9', '8', '7', '6', '5', '4', '3', '2', '1', '0'};

struct Encrypted {
  int rc;
  std::vector<BYTE> bytes;
};

// EncryptionAES allocates the output itself. The bytes are copied out, then the buffer is released
// with MemFree, and a null buffer gives an empty vector.
Encrypted encrypt(const std::vector<BYTE>& in, const BYTE* key = kKey, const BYTE* iv = kIv) {
  BYTE* out = nullptr;
  DWORD len = 0;
  const int rc = EncryptionAES(in.data(), static_cast<DWORD>(in.size()), key, iv, &out, &len);
  Encrypted e{rc, out ? std::vector<BYTE>(out, out + len) : std::vector<BYTE>{}};
  MemFree(out);
  return e;
}

// The output begins with the ciphertext length as a 4-byte little-endian number, followed by the
// ciphertext.
DWORD length_prefix(const std::vector<BYTE>& b) {
  return b[0] | b[1] << 8 | b[2] << 16 | DWORD(b[3]) << 24;
}

// Decrypts without removing padding, to see the padding bytes.
std::vector<BYTE> raw_decrypt(const BYTE* cipher, std::size_t n) {
  // Padding is turned off, so the pad bytes stay in the result. The extra 16 bytes of room cover
  // what DecryptFinal may write.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<BYTE> plain(n + 16);
  int a = 0, b = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kIv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, plain.data(), &a, cipher, static_cast<int>(n));
  EVP_DecryptFinal_ex(ctx, plain.data() + a, &b);
  EVP_CIPHER_CTX_free(ctx);
  plain.resize(static_cast<std::size_t>(a + b));
  return plain;
}

TEST(EncryptionAES, WholeBlockGainsAFullPaddingBlock) {
  std::vector<BYTE> data(32);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
  const Encrypted e = encrypt(data);
  ASSERT_EQ(e.rc, kEncryptOk);
  // Thirty-two bytes of data become 48 of ciphertext: a whole block of padding is added even
  // though the data already fills two blocks.
  ASSERT_EQ(e.bytes.size(), 4u + 48u);
  EXPECT_EQ(length_prefix(e.bytes), 48u);
  const auto plain = raw_decrypt(e.bytes.data() + 4, 48);
  ASSERT_EQ(plain.size(), 48u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), plain.begin()));
  for (std::size_t i = 32; i < 48; ++i) EXPECT_EQ(plain[i], 16) << i;
}

TEST(EncryptionAES, LengthsAreWholeBlocksLargerThanTheData) {
  for (const auto& [in, out] :
       {std::pair<std::size_t, DWORD>{1, 16}, {15, 16}, {16, 32}, {17, 32}, {33, 48}, {100, 112}}) {
    const Encrypted e = encrypt(std::vector<BYTE>(in, 0x5A));
    ASSERT_EQ(e.rc, kEncryptOk);
    EXPECT_EQ(length_prefix(e.bytes), out) << in;
    EXPECT_EQ(e.bytes.size(), 4u + out) << in;
    EXPECT_EQ(nx::aes_ciphertext_size(in), out);
    const auto plain = raw_decrypt(e.bytes.data() + 4, out);
    // For 100 bytes, the last decrypted byte is 112 - 100 = 12.
    EXPECT_EQ(plain.back(), out - in) << in;  // PKCS #7: the pad bytes hold the pad length
  }
}

TEST(EncryptionAES, IsAes128CbcByTheKnownAnswer) {
  // The first CBC-AES128 example block of the NIST modes recommendation.
  const BYTE key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                        0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
  BYTE iv[16];
  for (int i = 0; i < 16; ++i) iv[i] = static_cast<BYTE>(i);
  const std::vector<BYTE> plain = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                                   0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
  const std::vector<BYTE> expected = {0x76, 0x49, 0xab, 0xac, 0x81, 0x19, 0xb2, 0x46,
                                      0xce, 0xe9, 0x8e, 0x9b, 0x12, 0xe9, 0x19, 0x7d};
  const Encrypted e = encrypt(plain, key, iv);
  ASSERT_EQ(e.rc, kEncryptOk);
  // The ciphertext is compared after skipping the 4-byte length prefix.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), e.bytes.begin() + 4));
}

TEST(EncryptionAES, FailuresProduceNothing) {
  const std::vector<BYTE> data(10, 1);
  // out and len start as non-null and non-zero, so the checks prove that a failing call clears
  // them.
  BYTE* out = reinterpret_cast<BYTE*>(1);
  DWORD len = 99;
  EXPECT_EQ(EncryptionAES(nullptr, 10, kKey, kIv, &out, &len), kEncryptNoData);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(len, 0u);
  // Zero length, a missing output pointer, a missing length pointer and a missing key each give
  // kEncryptNoData.
  EXPECT_EQ(EncryptionAES(data.data(), 0, kKey, kIv, &out, &len), kEncryptNoData);
  EXPECT_EQ(EncryptionAES(data.data(), 10, kKey, kIv, nullptr, &len), kEncryptNoData);
  EXPECT_EQ(EncryptionAES(data.data(), 10, kKey, kIv, &out, nullptr), kEncryptNoData);
  EXPECT_EQ(EncryptionAES(data.data(), 10, nullptr, kIv, &out, &len), kEncryptNoData);
  {
    nx::AllocFailureScope fail(0);
    // While the scope is alive, encryption reports kEncryptNoMemory; afterwards out and len are
    // again null and zero.
    EXPECT_EQ(EncryptionAES(data.data(), 10, kKey, kIv, &out, &len), kEncryptNoMemory);
  }
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(len, 0u);
}

TEST(AesKeyText, AcceptsSixteenPrintableCharacters) {
  std::array<BYTE, 16> out{};
  std::string error;
  // Space and tilde, the two ends of printable ASCII, are both accepted and copied byte for byte.
  ASSERT_TRUE(nx::aes_text_to_bytes("0123456789 ~!@#$", "key", out, &error)) << error;
  EXPECT_EQ(out[10], ' ');
  EXPECT_EQ(out[11], '~');
}

// Too short, too long, a tab and a non-ASCII character are each refused. The error gives the rule
// and the label but never the rejected text, checked by the absence of "secret".
TEST(AesKeyText, RefusesOtherTextsWithoutShowingThem) {
  std::array<BYTE, 16> out{};
  for (const std::string_view text :
       {std::string_view("secret-short"), std::string_view("secret-seventeen!"),
        std::string_view("secret\tsecret123"), std::string_view("secret\xc3\xa9secret12")}) {
    std::string error;
    EXPECT_FALSE(nx::aes_text_to_bytes(text, "the key", out, &error)) << text;
    EXPECT_NE(error.find("16 printable ASCII"), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
}

TEST(AesKeyText, CountsCharactersNotBytes) {
  std::array<BYTE, 16> out{};
  std::string error;
  // Fifteen ASCII characters plus one two-byte character make 17 bytes but 16 characters. The
  // error points at character position 16 and never mentions 17.
  EXPECT_FALSE(nx::aes_text_to_bytes("0123456789abcde\xc3\xa9", "the key", out, &error));
  EXPECT_NE(error.find("not printable ASCII at position 16"), std::string::npos) << error;
  EXPECT_EQ(error.find("17"), std::string::npos) << error;
}

class AesKeyPrinterData : public nxtest::RootTest {
 protected:
  // Adds a printer "Laser" with the given data and opens it. The caller must close the handle and
  // delete the printer before adding one of the same name again.
  HANDLE add(std::vector<nx::spool::PrinterDataValue> data) {
    nx::spool::PrinterDefinition p;
    p.name = u"Laser";
    p.port = u"NUL:";
    p.driver = u"nxprint";
    p.data = std::move(data);
    std::string error;
    EXPECT_TRUE(nx::spool::add_printer(p, &error)) << error;
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinter(u"Laser", &h, nullptr));
    return h;
  }
};

TEST_F(AesKeyPrinterData, ReadsKeyAndIv) {
  HANDLE h = add({nx::spool::sz_value(u"AESKey", u"ABCDEFGHIJKLMNOP"),
                  nx::spool::sz_value(u"AESIV", u"0123456789abcdef")});
  nx::AesKeyMaterial m;
  std::string error;
  // The key is taken from "AESKey" and the IV from "AESIV", one character per byte.
  ASSERT_TRUE(nx::read_aes_key_material(h, m, &error)) << error;
  EXPECT_EQ(m.key[0], 'A');
  EXPECT_EQ(m.key[15], 'P');
  EXPECT_EQ(m.iv[15], 'f');
  ClosePrinter(h);
}

TEST_F(AesKeyPrinterData, NamesTheMissingOrMalformedValue) {
  HANDLE h =
      add({nx::spool::sz_value(u"AESKey", u"ABCDEFGHIJKLMNOP"), nx::spool::sz_value(u"AESIV", u"short")});
  nx::AesKeyMaterial m;
  std::string error;
  EXPECT_FALSE(nx::read_aes_key_material(h, m, &error));
  // The error quotes the value's name and gives its actual length.
  EXPECT_NE(error.find("\"AESIV\""), std::string::npos) << error;
  EXPECT_NE(error.find("has 5 characters"), std::string::npos) << error;
  ClosePrinter(h);
  std::string e2;
  ASSERT_TRUE(nx::spool::delete_printer(u"Laser", &e2)) << e2;
  h = add({nx::spool::dword_value(u"AESKey", 5)});
  EXPECT_FALSE(nx::read_aes_key_material(h, m, &error));
  // A DWORD stored under the key's name is refused as not being text.
  EXPECT_NE(error.find("\"AESKey\" is not a text value"), std::string::npos) << error;
  ClosePrinter(h);
  ASSERT_TRUE(nx::spool::delete_printer(u"Laser", &e2)) << e2;
  h = add({});
  EXPECT_FALSE(nx::read_aes_key_material(h, m, &error));
  EXPECT_NE(error.find("\"AESKey\" is not set"), std::string::npos) << error;
  ClosePrinter(h);
}

// A text as an installation stores it: UTF-16LE, zero-filled to `bytes`.
nx::spool::PrinterDataValue padded_sz(std::u16string_view name, std::u16string_view text, std::size_t bytes) {
  // sz_value's bytes are extended with zeros up to the stored size, so the text's own end comes
  // well before the value's end.
  nx::spool::PrinterDataValue v = nx::spool::sz_value(name, text);
  v.data.resize(bytes, 0);
  return v;
}

TEST_F(AesKeyPrinterData, ReadsTextsZeroFilledAsInstallationsStoreThem) {
  HANDLE h =
      add({padded_sz(u"AESKey", u"0123456789abcdef", 520), padded_sz(u"AESIV", u"ABCDEFGHIJKLMNOP", 520)});
  nx::AesKeyMaterial m;
  std::string error;
  // Zero units after the text's end are not counted, so 520-byte stores still hold 16-character
  // texts.
  ASSERT_TRUE(nx::read_aes_key_material(h, m, &error)) << error;
  EXPECT_EQ(m.key[0], '0');
  EXPECT_EQ(m.key[15], 'f');
  EXPECT_EQ(m.iv[0], 'A');
  EXPECT_EQ(m.iv[15], 'P');
  ClosePrinter(h);
}

TEST_F(AesKeyPrinterData, TellsTooLongFromZeroFilled) {
  // A real 17-character text is too long whatever the size of its store; a value of megabytes is
  // not read at all.
  HANDLE h = add(
      {padded_sz(u"AESKey", u"0123456789abcdefg", 520), nx::spool::sz_value(u"AESIV", u"ABCDEFGHIJKLMNOP")});
  nx::AesKeyMaterial m;
  std::string error;
  EXPECT_FALSE(nx::read_aes_key_material(h, m, &error));
  // The terminator is searched for, not the store size, so the 17 real characters are counted and
  // refused.
  EXPECT_NE(error.find("has 17 characters"), std::string::npos) << error;
  ClosePrinter(h);
  std::string e2;
  ASSERT_TRUE(nx::spool::delete_printer(u"Laser", &e2)) << e2;
  h = add({padded_sz(u"AESKey", u"0123456789abcdef", 1 << 20),
           nx::spool::sz_value(u"AESIV", u"ABCDEFGHIJKLMNOP")});
  EXPECT_FALSE(nx::read_aes_key_material(h, m, &error));
  // A store of 1 << 20 bytes is refused by its size alone.
  EXPECT_NE(error.find("far more than a text of 16 characters"), std::string::npos) << error;
  ClosePrinter(h);
}

TEST_F(AesKeyPrinterData, EncryptingPrinterNeedsReadableKey) {
  // FEATURE 10: the printer takes only encrypted pages.
  HANDLE h = add({padded_sz(u"FEATURE", u"   2|  10|", 520), padded_sz(u"AESKey", u"0123456789abcdef", 520),
                  padded_sz(u"AESIV", u"ABCDEFGHIJKLMNOP", 520)});
  std::string error;
  // All three values are present and valid, so the check passes.
  EXPECT_TRUE(nx::check_page_encryption_key(h, &error)) << error;
  ClosePrinter(h);
  std::string e2;
  ASSERT_TRUE(nx::spool::delete_printer(u"Laser", &e2)) << e2;
  h = add({padded_sz(u"FEATURE", u"   2|  10|", 520), padded_sz(u"AESKey", u"0123456789abcdef", 520)});
  // A printer taking only encrypted pages fails the check when the IV is missing. The error gives
  // both the reason and read_aes_key_material's own message.
  EXPECT_FALSE(nx::check_page_encryption_key(h, &error));
  EXPECT_NE(error.find("only encrypted pages"), std::string::npos) << error;
  EXPECT_NE(error.find("\"AESIV\" is not set"), std::string::npos) << error;
  ClosePrinter(h);
  // A printer that takes pages in clear needs no key.
  ASSERT_TRUE(nx::spool::delete_printer(u"Laser", &e2)) << e2;
  h = add({padded_sz(u"FEATURE", u"   2|   4|", 520)});
  // With feature codes 2 and 4 and no 10, neither key nor IV is looked for.
  EXPECT_TRUE(nx::check_page_encryption_key(h, &error)) << error;
  ClosePrinter(h);
}

}  // namespace
