/*
 * Checks GetPrivateProfileString, GetPrivateProfileInt, GetPrivateProfileSection and
 * WritePrivateProfileString against the results Windows gives: names matched in any case, trimmed
 * values, defaults, cut buffers and last-error codes. Writes are checked byte for byte on disk.
 * Untouched lines, line endings and the file's encoding must survive, whether that is UTF-16LE
 * with a mark, single-byte ANSI or UTF-8 with a mark. Input or files that a write would damage are
 * refused. ProfileTest rewrites the shared status file before each test. The lower layer,
 * nx::IniReader and IniDocument, must parse any chunking of a file and serialize it back
 * unchanged, and two processes writing at once must lose nothing.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "nx/lasterror.h"
#include "nx/profile-text.h"
#include "nx/profile.h"
#include "nx/root.h"
#include "nx/strings.h"
#include "nx_test_root.h"

namespace {

namespace fs = std::filesystem;
using nxtest::RootTest;

std::string utf16le(std::u16string_view text, bool bom = true) {
  std::string out = bom ? std::string("\xFF\xFE") : std::string();
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Converts the path to UTF-16 for the wide profile calls.
std::u16string w(const fs::path& p) {
  return nx::to_utf16(p.string());
}

// Terminated items followed by one more terminator, as the list reads return them.
std::u16string list(std::initializer_list<std::u16string_view> items) {
  std::u16string out;
  for (auto item : items) {
    out += item;
    out += u'\0';
  }
  out += u'\0';
  return out;
}

// The kind of file the language monitor and the status monitor share.
const std::u16string kStatusFile =
    u"[Printer Information]\r\n"
    u"Message = Hello World  \r\n"
    u"Status=1=2\r\n"
    u"Quoted=\"  spaced  \"\r\n"
    u"Num=  42abc\r\n"
    u"Neg=-1\r\n"
    u"Empty=\r\n"
    u"Text=abc\r\n"
    u"NoEquals\r\n"
    u"; Comment=1\r\n"
    u"\r\n"
    u"[Other]\r\n"
    u"Message=other\r\n";

// SetUp writes kStatusFile as UTF-16LE with a byte-order mark into the fresh root, so every test
// starts from the same bytes and may change them.
class ProfileTest : public RootTest {
 protected:
  void SetUp() override {
    file_ = root() / "status.ini";
    write_bytes(file_, utf16le(kStatusFile));
  }
  fs::path file_;
};

TEST_F(ProfileTest, StringReadsBehaveAsWindows) {
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* def;
    DWORD size;
    std::u16string expected;
    DWORD last_error;
  };
  // Names match in any case and spaces around a value are dropped. Only the first '=' splits, so
  // Status=1=2 reads 1=2. One pair of double quotes is stripped and the spaces inside are kept. A
  // line without '=' is a key with an empty value, and a ';' line is no key. A default's trailing
  // spaces are trimmed and a null default reads as empty. With size 5, "Hello World" gives four
  // characters plus a terminator, returns 4 and sets ERROR_MORE_DATA.
  const Case cases[] = {
      {u"printer information", u"MESSAGE", u"d", 256, u"Hello World", ERROR_SUCCESS},
      {u"Printer Information", u"Status", u"d", 256, u"1=2", ERROR_SUCCESS},
      {u"Printer Information", u"Quoted", u"d", 256, u"  spaced  ", ERROR_SUCCESS},
      {u"Printer Information", u"Empty", u"d", 256, u"", ERROR_SUCCESS},
      {u"Printer Information", u"NoEquals", u"d", 256, u"", ERROR_SUCCESS},
      {u"Printer Information", u"; Comment", u"d", 256, u"d", ERROR_FILE_NOT_FOUND},
      {u"Printer Information", u"Missing", u"def  ", 256, u"def", ERROR_FILE_NOT_FOUND},
      {u"Printer Information", u"Missing", u"", 256, u"", ERROR_FILE_NOT_FOUND},
      {u"Printer Information", u"Missing", nullptr, 256, u"", ERROR_FILE_NOT_FOUND},
      {u"No Section", u"Message", u"dflt", 256, u"dflt", ERROR_FILE_NOT_FOUND},
      {u"Other", u"message", u"d", 256, u"other", ERROR_SUCCESS},
      {u"Printer Information", u"Message", u"d", 5, u"Hell", ERROR_MORE_DATA},
      {u"Printer Information", u"Message", u"d", 1, u"", ERROR_MORE_DATA},
      {u"No Section", u"Message", u"default", 4, u"def", ERROR_MORE_DATA},
  };
  std::u16string file = w(file_);
  for (const auto& c : cases) {
    WCHAR buf[256];
    // Fills with '#' so characters the call did not write stay visible.
    std::fill(std::begin(buf), std::end(buf), u'#');
    // A sentinel code, so each row shows the call sets last error itself, ERROR_SUCCESS included.
    SetLastError(12345);
    DWORD n = GetPrivateProfileString(c.section, c.key, c.def, buf, c.size, file.c_str());
    std::string what = nx::to_utf8(c.section) + "/" + nx::to_utf8(c.key) + " size " + std::to_string(c.size);
    EXPECT_EQ(std::u16string(buf), c.expected) << what;
    // The return value counts the characters copied, not the terminator.
    EXPECT_EQ(n, c.expected.size()) << what;
    EXPECT_EQ(GetLastError(), c.last_error) << what;
  }
}

TEST_F(ProfileTest, IntegerReadsBehaveAsWindows) {
  struct Case {
    const char16_t* key;
    INT def;
    INT expected;
  };
  // Values are trimmed before parsing, so "  42abc" gives its leading digits, 42, and "1=2" gives
  // 1.
  const Case cases[] = {
      {u"Num", 7, 42},       // number at the start, rest ignored
      {u"Neg", 7, -1},       // stored -1 is -1
      {u"Missing", -1, -1},  // -1 default survives
      {u"Empty", 7, 7},      // empty value: the default, as on Windows
      {u"Text", 7, 0},       // no digits: 0, not the default
      {u"Status", 7, 1},
  };
  std::u16string file = w(file_);
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<INT>(GetPrivateProfileInt(u"PRINTER INFORMATION", c.key, c.def, file.c_str())),
              c.expected)
        << nx::to_utf8(c.key);
  // A file that does not exist gives the default; casting the UINT result back shows that -1
  // survives.
  EXPECT_EQ(static_cast<INT>(GetPrivateProfileInt(u"s", u"k", -1, u"/nonexistent/x.ini")), -1);
}

TEST_F(ProfileTest, ListsOfSectionsKeysAndEntries) {
  std::u16string file = w(file_);
  WCHAR buf[256];
  // A null section and key list the section names; n stops before the final terminator, so n + 1
  // characters include both closing NULs.
  DWORD n = GetPrivateProfileString(nullptr, nullptr, u"", buf, 256, file.c_str());
  EXPECT_EQ(std::u16string(buf, n + 1), list({u"Printer Information", u"Other"}));

  n = GetPrivateProfileString(u"other", nullptr, u"", buf, 256, file.c_str());
  EXPECT_EQ(std::u16string(buf, n + 1), list({u"Message"}));

  // Entries come back as key=value with the spaces around the value dropped but quotes kept; the
  // comment and blank lines are left out.
  n = GetPrivateProfileSection(u"Printer Information", buf, 256, file.c_str());
  EXPECT_EQ(std::u16string(buf, n + 1), list({u"Message=Hello World", u"Status=1=2", u"Quoted=\"  spaced  \"",
                                              u"Num=42abc", u"Neg=-1", u"Empty=", u"Text=abc", u"NoEquals"}));

  // Cut lists end with two terminators and return nSize - 2.
  n = GetPrivateProfileString(nullptr, nullptr, u"", buf, 8, file.c_str());
  // With room for 8 characters, "Printe" takes 6 and the two terminators take the rest, so n is 6.
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(std::u16string(buf, 8), std::u16string(u"Printe\0\0", 8));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
}

TEST_F(ProfileTest, WritesKeepEverythingElseAndStayUtf16) {
  std::u16string file = w(file_);
  // Existing key (other case): spelling and ending kept; new key at the end of its section (before
  // the blank separator); new section at the end; delete a key.
  ASSERT_TRUE(WritePrivateProfileString(u"printer information", u"STATUS", u"  7 ", file.c_str()));
  // LastMsg lands after the comment line, which still counts as part of the section, and before
  // the blank line.
  ASSERT_TRUE(WritePrivateProfileString(u"Printer Information", u"LastMsg", u"a = b", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString(u"Job Information", u"JobID", u"12", file.c_str()));
  // A null value deletes the key, but the [Other] header stays even with no keys left.
  ASSERT_TRUE(WritePrivateProfileString(u"Other", u"message", nullptr, file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString(u"Other", u"Gone", nullptr, file.c_str()));  // nothing to delete
  const std::u16string expected =
      u"[Printer Information]\r\n"
      u"Message = Hello World  \r\n"
      u"Status=  7 \r\n"
      u"Quoted=\"  spaced  \"\r\n"
      u"Num=  42abc\r\n"
      u"Neg=-1\r\n"
      u"Empty=\r\n"
      u"Text=abc\r\n"
      u"NoEquals\r\n"
      u"; Comment=1\r\n"
      u"LastMsg=a = b\r\n"
      u"\r\n"
      u"[Other]\r\n"
      u"[Job Information]\r\n"
      u"JobID=12\r\n";
  EXPECT_EQ(read_bytes(file_), utf16le(expected));

  WCHAR buf[64];
  GetPrivateProfileString(u"Printer Information", u"LastMsg", u"", buf, 64, file.c_str());
  EXPECT_EQ(std::u16string(buf), u"a = b");

  // Deleting a section removes its header and lines.
  ASSERT_TRUE(WritePrivateProfileString(u"OTHER", nullptr, nullptr, file.c_str()));
  // Searches for the header's UTF-16LE bytes without a byte-order mark.
  EXPECT_EQ(read_bytes(file_).find(utf16le(u"[Other]", false)), std::string::npos);
}

// A file that does not exist is created as single-byte text, so é takes one byte. A character
// outside the code page fails with ERROR_NO_UNICODE_TRANSLATION and leaves the file as it was. The
// problem text then mentions FF FE.
TEST_F(RootTest, NewFilesAreAnsiAndRefuseCharactersOutsideTheCodePage) {
  fs::path p = root() / "new.ini";
  std::u16string file = w(p);
  ASSERT_TRUE(WritePrivateProfileString(u"S", u"K", u"caf\u00e9", file.c_str()));
  EXPECT_EQ(read_bytes(p), "[S]\r\nK=caf\xE9\r\n");
  EXPECT_FALSE(WritePrivateProfileString(u"S", u"K", u"\u4e2d", file.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_NE(nx::profile_last_problem().find("FF FE"), std::string::npos) << nx::profile_last_problem();
  EXPECT_EQ(read_bytes(p), "[S]\r\nK=caf\xE9\r\n");

  // The same text goes into a file that was created as UTF-16 first.
  fs::path u = root() / "uni.ini";
  // A file holding only the UTF-16LE mark keeps that encoding, so the same character can be stored
  // there.
  write_bytes(u, "\xFF\xFE");
  std::u16string ufile = w(u);
  ASSERT_TRUE(WritePrivateProfileString(u"S", u"K", u"\u4e2d", ufile.c_str()));
  EXPECT_EQ(read_bytes(u), utf16le(u"[S]\r\nK=\u4e2d\r\n"));
  WCHAR buf[8];
  GetPrivateProfileString(u"s", u"k", u"", buf, 8, ufile.c_str());
  EXPECT_EQ(std::u16string(buf), u"\u4e2d");
}

TEST_F(RootTest, BareFileNamesLiveInTheWindowsFolder) {
  // A name without a directory resolves to the root's Windows folder; 9 is the length of "Paper
  // jam".
  ASSERT_TRUE(WritePrivateProfileString(u"string", u"msg001", u"Paper jam", u"statusmonen.ini"));
  EXPECT_TRUE(fs::exists(nx::folder(nx::Folder::Windows) / "statusmonen.ini"));
  WCHAR buf[256];
  EXPECT_EQ(GetPrivateProfileString(u"string", u"msg001", u"", buf, 256, u"statusmonen.ini"), 9u);
  EXPECT_EQ(std::u16string(buf), u"Paper jam");
}

TEST_F(RootTest, WritesThatWouldDamageTheFileAreRefused) {
  fs::path p = root() / "x.ini";
  write_bytes(p, "\xFF\xFE");
  std::u16string file = w(p);
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
  };
  // Each row would break the file's layout: a line break in a value, a line break or ']' in a
  // section, '=' in a key, an empty section, or a key of only spaces; all fail with
  // ERROR_INVALID_PARAMETER and the file keeps its bare mark.
  const Case cases[] = {
      {u"S", u"K", u"a\r\n[Evil]"}, {u"S\n", u"K", u"v"}, {u"S]", u"K", u"v"},
      {u"S", u"K=1", u"v"},         {u"", u"K", u"v"},    {u"S", u"  ", u"v"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(read_bytes(p), "\xFF\xFE");
  // A directory that does not exist gives ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(WritePrivateProfileString(u"S", u"K", u"v", w(root() / "no" / "such" / "x.ini").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(RootTest, TruncatedUtf16FileIsReportedAndNotRewritten) {
  fs::path p = root() / "cut.ini";
  std::string bytes = utf16le(u"[S]\r\nK=value\r\nL=x") + "\x41";  // odd size: a half character
  write_bytes(p, bytes);
  std::u16string file = w(p);
  WCHAR buf[64];
  // Values on complete lines are still found, but the call sets ERROR_INVALID_DATA and records a
  // problem mentioning "odd".
  EXPECT_EQ(GetPrivateProfileString(u"S", u"K", u"", buf, 64, file.c_str()), 5u);
  EXPECT_EQ(std::u16string(buf), u"value");
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_NE(nx::profile_last_problem().find("odd"), std::string::npos) << nx::profile_last_problem();

  // Writing is refused, so the half character and every other byte stay on disk.
  EXPECT_FALSE(WritePrivateProfileString(u"S", u"K", u"new", file.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(read_bytes(p), bytes);  // nothing lost
}

TEST_F(RootTest, UndecodableLinesAreKeptByteForByte) {
  fs::path p = root() / "bad.ini";
  // A UTF-8 file with a line that is not UTF-8.
  std::string bytes = "\xEF\xBB\xBF[S]\nBad=\xC3\x28\xFF\nK=1\n";
  write_bytes(p, bytes);
  std::u16string file = w(p);
  EXPECT_EQ(GetPrivateProfileInt(u"S", u"K", 0, file.c_str()), 1u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_NE(nx::profile_last_problem().find("line 2"), std::string::npos) << nx::profile_last_problem();
  ASSERT_TRUE(WritePrivateProfileString(u"S", u"K", u"2", file.c_str()));
  // Only K changes: the mark, the LF endings and the undecodable bytes stay exactly as they were.
  EXPECT_EQ(read_bytes(p), "\xEF\xBB\xBF[S]\nBad=\xC3\x28\xFF\nK=2\n");
}

// Feeds each input whole, then in chunks of 1, 2, 3 and 7 bytes. The chunks split code units,
// byte-order marks and CR LF pairs across feed calls. Every split must give the same lines (raw
// bytes and decoded text), encoding and tail, and serialize must reproduce the input exactly. The
// inputs include lone CR and LF endings, a stray last byte, a partial mark, a single byte and an
// empty file.
TEST(ProfileText, AnyChunkingGivesTheSameDocument) {
  const std::string inputs[] = {
      utf16le(kStatusFile),
      utf16le(u"[A]\rk=v\n\r\nx=\u00e9") + "\x20",
      "[A]\r\nk=v\r\r\n\xE9=1",
      "\xEF\xBB\xBF[S]\nBad=\xC3\x28\n",
      "\xFF",
      "\xEF\xBB",
      "",
  };
  for (const std::string& in : inputs) {
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
    nx::IniReader whole;
    whole.feed(bytes);
    nx::IniDocument expected = whole.finish();
    EXPECT_EQ(expected.serialize(), in);
    for (std::size_t chunk : {1, 2, 3, 7}) {
      nx::IniReader r;
      // The last chunk may be shorter: 10 bytes in chunks of 3 end with a chunk of one, and min
      // keeps subspan inside the input.
      for (std::size_t i = 0; i < bytes.size(); i += chunk)
        r.feed(bytes.subspan(i, std::min(chunk, bytes.size() - i)));
      nx::IniDocument got = r.finish();
      ASSERT_EQ(got.lines.size(), expected.lines.size()) << "chunk " << chunk;
      for (std::size_t k = 0; k < got.lines.size(); ++k) {
        EXPECT_EQ(got.lines[k].raw, expected.lines[k].raw);
        EXPECT_EQ(got.lines[k].text, expected.lines[k].text);
      }
      EXPECT_EQ(got.encoding, expected.encoding);
      EXPECT_EQ(got.tail, expected.tail);
      EXPECT_EQ(got.serialize(), in);
    }
  }
}

// Another process writes while this one reads and writes: every read sees a whole value, and
// neither process loses a key the other wrote.
TEST_F(RootTest, ConcurrentProcessesSeeWholeValuesAndLoseNoKey) {
  fs::path p = root() / "shared.ini";
  write_bytes(p, "\xFF\xFE");
  std::u16string file = w(p);
  // 300-character values fit easily in the 512-character read buffer, so a torn read would show as
  // a mixed or shortened string.
  const std::u16string a(300, u'a'), b(300, u'b');
  constexpr int kRounds = 150;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child alternates Flip between the two values and adds one key under C each round; _exit
  // skips the forked copy's exit handlers and reports any failed write through the status.
  if (child == 0) {
    bool ok = true;
    for (int i = 0; i < kRounds; ++i) {
      ok &= WritePrivateProfileString(u"S", u"Flip", (i % 2 ? a : b).c_str(), file.c_str()) != 0;
      std::u16string key = u"child" + nx::to_utf16(std::to_string(i));
      ok &= WritePrivateProfileString(u"C", key.c_str(), u"1", file.c_str()) != 0;
    }
    ::_exit(ok ? 0 : 1);
  }
  int torn = 0;
  for (int i = 0; i < kRounds; ++i) {
    WCHAR buf[512];
    GetPrivateProfileString(u"S", u"Flip", u"", buf, 512, file.c_str());
    std::u16string got(buf);
    // An empty result is allowed, since Flip may not exist yet before the child's first write.
    if (!got.empty() && got != a && got != b) ++torn;
    std::u16string key = u"parent" + nx::to_utf16(std::to_string(i));
    EXPECT_TRUE(WritePrivateProfileString(u"P", key.c_str(), u"1", file.c_str()));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(torn, 0);
  // Every key either process wrote must still be there, so neither process's write dropped the
  // other's keys.
  for (int i = 0; i < kRounds; ++i) {
    std::u16string pk = u"parent" + nx::to_utf16(std::to_string(i));
    std::u16string ck = u"child" + nx::to_utf16(std::to_string(i));
    EXPECT_EQ(GetPrivateProfileInt(u"P", pk.c_str(), 0, file.c_str()), 1u) << i;
    EXPECT_EQ(GetPrivateProfileInt(u"C", ck.c_str(), 0, file.c_str()), 1u) << i;
  }
  // The file still starts with the UTF-16LE mark after all the rewrites.
  EXPECT_EQ(read_bytes(p).substr(0, 2), "\xFF\xFE");
  // No temporary file is left beside it.
  int files = 0;
  // Counts names starting with '.' in the root; any such entry would be a leftover temporary file.
  for (const auto& e : fs::directory_iterator(root())) files += e.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0);
}

}  // namespace
