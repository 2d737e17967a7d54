/*
 * Exercises the file helpers on real files under the RootTest root, passing paths converted to
 * UTF-16 by w. Each test checks return codes case by case and then the bytes on disk, read back
 * with read_file. The copy test also forces allocations to fail through AllocFailureScope to reach
 * its -1 code.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "nx/alloc.h"
#include "nx/misc-file.h"
#include "nx/strings.h"
#include "nx_test_root.h"

namespace {

namespace fs = std::filesystem;
using nxtest::RootTest;

std::u16string w(const fs::path& p) {
  return nx::to_utf16(p.string());
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// 1 for files beginning with the bytes FF FE whatever follows, -2 for any other content including
// an empty file, and -1 when there is no file at all.
TEST_F(RootTest, CheckUniFileCodes) {
  struct Case {
    const char* content;  // nullptr: no file
    std::size_t size;
    int expected;
  };
  const Case cases[] = {
      {"\xFF\xFE", 2, 1}, {"\xFF\xFE[\0", 4, 1}, {"[S]", 3, -2},
      {"\xFF", 1, -2},    {"", 0, -2},           {nullptr, 0, -1},
  };
  fs::path p = root() / "s.ini";
  for (const Case& c : cases) {
    // The file is removed first so that the nullptr case really finds no file and each case starts
    // from nothing.
    fs::remove(p);
    if (c.content) write_file(p, std::string(c.content, c.size));
    EXPECT_EQ(MISC_CheckUniFile(w(p).c_str()), c.expected) << c.size;
  }
  EXPECT_TRUE(MISC_CreateUniFile(w(p).c_str()));
  EXPECT_EQ(read_file(p), "\xFF\xFE");
  EXPECT_EQ(MISC_CheckUniFile(w(p).c_str()), 1);
}

TEST_F(RootTest, RemoveAndRename) {
  fs::path a = root() / "a.txt", b = root() / "b.txt";
  write_file(a, "A");
  write_file(b, "B");
  EXPECT_TRUE(MISC_Rename(w(a).c_str(), w(b).c_str()));  // an existing target is replaced
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(read_file(b), "A");
  EXPECT_FALSE(MISC_Rename(w(a).c_str(), w(b).c_str()));
  EXPECT_TRUE(MISC_Remove(w(b).c_str()));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(MISC_Remove(w(b).c_str()));  // nothing to remove
  fs::create_directory(root() / "dir");
  fs::path inside = root() / "dir" / "x";
  write_file(inside, "x");
  // With only read and execute left on the folder, entries inside it cannot be removed; a process
  // running as root ignores these bits, hence the euid check.
  fs::permissions(root() / "dir", fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_FALSE(MISC_Remove(w(inside).c_str()));  // reported, not hidden
  }
  // Full rights are restored so the folder and its file can be removed when the root is cleaned
  // up.
  fs::permissions(root() / "dir", fs::perms::owner_all);
}

TEST_F(RootTest, CopyFileCodes) {
  fs::path src = root() / "src.bmp", dst = root() / "dst.bmp";
  // Larger than one block, so that the block loop runs more than once.
  std::string big(kCopyChunkBytes + 12345, '\0');
  // Multiplying by 31 varies the bytes, so a block copied twice, skipped or out of place makes the
  // comparison fail.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  write_file(src, big);
  write_file(dst, "old contents that must not stay in front");
  EXPECT_EQ(MISC_CopyFile(w(src).c_str(), w(dst).c_str()), 1);
  EXPECT_EQ(read_file(dst), big);  // replaced, not appended to

  write_file(src, "");
  fs::remove(dst);
  // An empty source gives -2 and no target is created.
  EXPECT_EQ(MISC_CopyFile(w(src).c_str(), w(dst).c_str()), -2);  // empty source
  EXPECT_FALSE(fs::exists(dst));

  // -4 both for a missing source and for a target whose folder does not exist.
  EXPECT_EQ(MISC_CopyFile(w(root() / "none").c_str(), w(dst).c_str()), -4);
  write_file(src, "data");
  EXPECT_EQ(MISC_CopyFile(w(src).c_str(), w(root() / "no" / "dir" / "x").c_str()), -4);
  {
    // While allocations fail in this scope the copy returns -1 and leaves no target behind.
    nx::AllocFailureScope fail(0);
    EXPECT_EQ(MISC_CopyFile(w(src).c_str(), w(dst).c_str()), -1);
  }
  EXPECT_FALSE(fs::exists(dst));
}

TEST(AsciiToUtf8, ConvertsThroughUtf16) {
  char out[16];
  // The one input byte E9 comes out as the two bytes C3 A9, so the output can be longer than the
  // input.
  ASSERT_TRUE(MISC_AsciiToUTF8("caf\xE9", out, sizeof out));
  EXPECT_STREQ(out, "caf\xC3\xA9");
  ASSERT_TRUE(MISC_AsciiToUTF8("", out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(MISC_AsciiToUTF8("\xE9\xE9\xE9", out, 6));  // 6 bytes + terminator do not fit
  // On failure the output buffer is left as an empty string.
  EXPECT_STREQ(out, "");
}

}  // namespace
