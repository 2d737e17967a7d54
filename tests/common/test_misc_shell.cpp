/*
 * Tests MISC_ShellExecute, which runs a program with a parameter string and waits a given number
 * of milliseconds for it. A shell-script helper records the arguments it receives. It shows that
 * quoted parameters, including shell metacharacters and non-ASCII text, reach the program as
 * separate, unchanged UTF-8 arguments. Other tests check that a wait shorter than the program's
 * run returns false promptly and that a missing program fails. They also check that the fax class
 * drops its wait limit unless the fax settings file holds a nonzero "Number".
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "nx/misc-path.h"
#include "nx/misc-shell.h"
#include "nx/profile.h"
#include "nx/strings.h"
#include "nx/sync.h"
#include "nx_test_root.h"

namespace {

namespace fs = std::filesystem;
using nxtest::RootTest;

std::u16string w(const fs::path& p) {
  return nx::to_utf16(p.string());
}

// A helper program for the tests: writes each argument followed by a NUL to the file named by
// its first argument.
fs::path write_argv_dumper(const fs::path& dir) {
  fs::path script = dir / "argv dump";  // a blank in the program's own path too
  // The script takes the first argument as the output path and shifts it off. It then prints each
  // remaining argument followed by a NUL, so blanks and quotes inside an argument cannot be
  // confused with argument boundaries.
  std::ofstream(script)
      << "#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out\"\n";
  // Sets the owner's execute permission, without which the program could not be launched.
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST_F(RootTest, ParametersArriveAsSeparateUnchangedArguments) {
  fs::path script = write_argv_dumper(root());
  fs::path out = root() / "argv.txt";
  struct Case {
    std::u16string parameters;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {u"PRN \"/tmp/Common Documents/$A1B12_3_4_5_6.spl\"",
       {"PRN", "/tmp/Common Documents/$A1B12_3_4_5_6.spl"}},
      {u"security 2 \"Office \\\"Main\\\" Printer\" 9", {"security", "2", "Office \"Main\" Printer", "9"}},
      {u"-f \"a; rm -rf ~\" -n \"$(id) `id` *\"", {"-f", "a; rm -rf ~", "-n", "$(id) `id` *"}},
      {u"PREHEAT \"Caf\u00e9 \u4e2d\"", {"PREHEAT", "Caf\xC3\xA9 \xE4\xB8\xAD"}},
  };
  for (const Case& c : cases) {
    // The output path goes first and in quotes, so the script receives it as its own first
    // argument even if the path contains blanks.
    std::u16string params = u"\"" + w(out) + u"\" " + c.parameters;
    ASSERT_TRUE(MISC_ShellExecute(10000, w(script).c_str(), params.c_str(), 0)) << nx::to_utf8(c.parameters);
    std::string expected;
    // Mirrors the script's printf '%s\0' output: each argument followed by one NUL.
    for (const auto& a : c.argv) expected += a + '\0';
    EXPECT_EQ(read_file(out), expected) << nx::to_utf8(c.parameters);
  }
}

TEST_F(RootTest, ReportsTimeOutForAProgramThatOutlivesTheWait) {
  DWORD start = GetTickCount();
  EXPECT_FALSE(MISC_ShellExecute(100, u"/bin/sleep", u"5", 0));
  // The program sleeps 5 s, so a return within 3000 ms shows the call gave up after its 100 ms
  // wait. The unsigned subtraction stays correct across a tick-count wraparound.
  EXPECT_LT(static_cast<DWORD>(GetTickCount() - start), 3000u);
  EXPECT_TRUE(MISC_ShellExecute(5000, u"/bin/sleep", u"0.01", 0));
  EXPECT_FALSE(MISC_ShellExecute(5000, w(root() / "missing program").c_str(), u"", 0));
}

TEST_F(RootTest, FaxClassWaitsWithoutLimitWhenNoNumberIsSet) {
  WCHAR str_ini[MAX_PATH];
  // Fills str_ini with the fax settings file path that the later writes of "Number" go to.
  ASSERT_TRUE(FAX_GetPathName(str_ini, MAX_PATH, 0));
  // No "Number": the 50 ms wait becomes unlimited, so a 300 ms program is seen to end.
  EXPECT_TRUE(MISC_ShellExecute(50, u"/bin/sleep", u"0.3", MISC_SHELL_FAX_CLASS));
  // A nonzero Number restores the 50 ms limit, so the 300 ms program now times out.
  ASSERT_TRUE(WritePrivateProfileString(u"Edit Number", u"Number", u"2", str_ini));
  EXPECT_FALSE(MISC_ShellExecute(50, u"/bin/sleep", u"0.3", MISC_SHELL_FAX_CLASS));
  // A value of 0 behaves like an absent Number: the wait is unlimited again.
  ASSERT_TRUE(WritePrivateProfileString(u"Edit Number", u"Number", u"0", str_ini));
  EXPECT_TRUE(MISC_ShellExecute(50, u"/bin/sleep", u"0.3", MISC_SHELL_FAX_CLASS));
  EXPECT_FALSE(MISC_ShellExecute(50, u"/bin/sleep", u"0.3", 0));  // other classes keep their wait
}

}  // namespace
