/*
 * Checks nx::protect_data and nx::unprotect_data, which seal bytes together with optional entropy
 * under a key kept per root, and the CryptProtectData and CryptUnprotectData calls. A blob is a
 * header, the sealed data and a tag. Any changed, cut, wrong-entropy or foreign-key blob must
 * fail, and a failure leaves the output empty. The key lives in protect.key in the Registry
 * folder. Two processes that create the key at the same moment must still end up using one key.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "nx/lasterror.h"
#include "nx/memory.h"
#include "nx/protect.h"
#include "nx/root.h"
#include "nx_test_root.h"

namespace {

using nxtest::RootTest;

std::vector<BYTE> bytes(std::string_view s) {
  return std::vector<BYTE>(s.begin(), s.end());
}

TEST_F(RootTest, ProtectRoundTripsWithAFreshNonceEachTime) {
  const std::vector<BYTE> plain =
      bytes(std::string_view("s\0e\0c\0r\0e\0t\0\0\0", 14));  // UTF-16 with terminator
  std::vector<BYTE> blob1, blob2, back;
  std::string error;
  ASSERT_TRUE(nx::protect_data(plain, {}, blob1, &error)) << error;
  ASSERT_TRUE(nx::protect_data(plain, {}, blob2, &error)) << error;
  // The blob grows only by a fixed header and tag; sealing the same input twice must still give
  // different bytes.
  EXPECT_EQ(blob1.size(), nx::kProtectHeaderBytes + plain.size() + nx::kProtectTagBytes);
  EXPECT_NE(blob1, blob2);
  // The first six plain bytes must appear nowhere in the blob.
  EXPECT_EQ(std::search(blob1.begin(), blob1.end(), plain.begin(), plain.begin() + 6), blob1.end());
  ASSERT_TRUE(nx::unprotect_data(blob1, {}, back, &error)) << error;
  EXPECT_EQ(back, plain);

  struct stat st {};
  ASSERT_EQ(::stat((nx::folder(nx::Folder::Registry) / "protect.key").c_str(), &st), 0);
  // The key file is readable and writable only by its owner and holds 32 bytes.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  ASSERT_TRUE(nx::protect_data({}, {}, blob1));  // empty data round-trips too
  ASSERT_TRUE(nx::unprotect_data(blob1, {}, back));
  EXPECT_TRUE(back.empty());
}

TEST_F(RootTest, ChangedTruncatedOrForeignBlobsFail) {
  std::vector<BYTE> blob, back;
  ASSERT_TRUE(nx::protect_data(bytes("password"), bytes("salt"), blob));
  ASSERT_TRUE(nx::unprotect_data(blob, bytes("salt"), back));
  // Flips the lowest bit at six offsets from the first to the last byte; each change must fail,
  // leave back empty and fill in the error text.
  for (std::size_t at :
       {std::size_t{0}, std::size_t{4}, std::size_t{5}, std::size_t{16}, std::size_t{17}, blob.size() - 1}) {
    std::vector<BYTE> bad = blob;
    bad[at] ^= 0x01;
    std::string error;
    EXPECT_FALSE(nx::unprotect_data(bad, bytes("salt"), back, &error)) << "byte " << at;
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(error.empty());
  }
  // Cut blobs fail as well, whether one byte short or down to 10 bytes.
  EXPECT_FALSE(nx::unprotect_data(std::span(blob).first(blob.size() - 1), bytes("salt"), back));
  EXPECT_FALSE(nx::unprotect_data(std::span(blob).first(10), bytes("salt"), back));
  // Entropy must match exactly, and no entropy is not the same as "salt".
  EXPECT_FALSE(nx::unprotect_data(blob, bytes("pepper"), back));  // other entropy
  EXPECT_FALSE(nx::unprotect_data(blob, {}, back));

  // Another machine's key (a new root) cannot read it.
  nxtest::TempRoot other;
  EXPECT_FALSE(nx::unprotect_data(blob, bytes("salt"), back));
}

TEST_F(RootTest, WindowsCallsHandOutLocalBlocks) {
  std::vector<BYTE> plain = bytes("1234");
  DATA_BLOB in{static_cast<DWORD>(plain.size()), plain.data()}, out{}, back{};
  ASSERT_TRUE(
      CryptProtectData(&in, u"SecPassWord", nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
  // Preset to a non-null value so the check below shows the call writes null.
  LPWSTR description = reinterpret_cast<LPWSTR>(1);
  ASSERT_TRUE(CryptUnprotectData(&out, &description, nullptr, nullptr, nullptr, 0, &back));
  EXPECT_EQ(description, nullptr);
  EXPECT_EQ(std::vector<BYTE>(back.pbData, back.pbData + back.cbData), plain);
  // Flipping the top bit of the last byte makes the call fail with ERROR_INVALID_DATA and leaves
  // fail.pbData null.
  out.pbData[out.cbData - 1] ^= 0x80;
  DATA_BLOB fail{};
  EXPECT_FALSE(CryptUnprotectData(&out, nullptr, nullptr, nullptr, nullptr, 0, &fail));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(fail.pbData, nullptr);
  // Both blocks are local allocations; LocalFree returns null on success.
  EXPECT_EQ(LocalFree(out.pbData), nullptr);
  EXPECT_EQ(LocalFree(back.pbData), nullptr);
}

// Two processes that both need the key first: they end up with one key.
TEST_F(RootTest, ConcurrentFirstUseAgreesOnOneKey) {
  // The child seals its own text and sends a 4-byte length and then the blob through the pipe, 0
  // meaning it failed, while the parent seals at the same time; each blob opens in the parent only
  // if both processes used one key.
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<BYTE> blob;
    bool ok = nx::protect_data(bytes("from child"), {}, blob);
    std::uint32_t n = ok ? static_cast<std::uint32_t>(blob.size()) : 0;
    (void)!::write(pipefd[1], &n, sizeof n);
    if (n) (void)!::write(pipefd[1], blob.data(), n);
    ::_exit(0);
  }
  std::vector<BYTE> mine, back;
  ASSERT_TRUE(nx::protect_data(bytes("from parent"), {}, mine));
  std::uint32_t n = 0;
  ASSERT_EQ(::read(pipefd[0], &n, sizeof n), static_cast<ssize_t>(sizeof n));
  ASSERT_GT(n, 0u);
  std::vector<BYTE> theirs(n);
  ASSERT_EQ(::read(pipefd[0], theirs.data(), n), static_cast<ssize_t>(n));
  ::waitpid(child, nullptr, 0);
  ::close(pipefd[0]);
  ::close(pipefd[1]);
  ASSERT_TRUE(nx::unprotect_data(theirs, {}, back));
  EXPECT_EQ(back, bytes("from child"));
  ASSERT_TRUE(nx::unprotect_data(mine, {}, back));
  EXPECT_EQ(back, bytes("from parent"));
}

}  // namespace
