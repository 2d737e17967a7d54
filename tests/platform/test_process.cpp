/*
 * Exercises the process layer in two parts. First, nx::split_parameters and nx::split_command_line
 * turn a UTF-16 command line into arguments by the Windows quoting rules. Second,
 * nx::start_process launches a real program and returns a HANDLE that WaitForSingleObject,
 * GetExitCodeProcess, TerminateProcess and CloseHandle act on. The launch tests run a shell script
 * written into the test root, /bin/sh and sleep. They check the exact argument bytes, exit codes,
 * time-outs, termination, failure reporting and which file descriptors a child inherits.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "nx/lasterror.h"
#include "nx/memory.h"
#include "nx/process.h"
#include "nx/strings.h"
#include "nx/sync.h"
#include "nx_test_root.h"

namespace {

namespace fs = std::filesystem;
using nxtest::RootTest;

// Each case pairs an input line with its expected arguments: quotes group text and disappear, and
// backslashes act as escapes only when a quote follows them.
TEST(CommandLine, ParametersSplitByTheWindowsRules) {
  struct Case {
    std::u16string in;
    std::vector<std::u16string> out;
  };
  const Case cases[] = {
      {u"PRN \"/root/Common Documents/$a1.spl\"", {u"PRN", u"/root/Common Documents/$a1.spl"}},
      {u"security 1 \"Office Printer\" 9", {u"security", u"1", u"Office Printer", u"9"}},
      {u"  a \t b  ", {u"a", u"b"}},
      {u"", {}},
      {u"\"\" x", {u"", u"x"}},
      {u"a\"\"b", {u"ab"}},
      {u"\"a\"\"b c\"", {u"a\"b c"}},  // "" inside quotes is one literal quote
      {u"\\\"a", {u"\"a"}},            // \" is a literal quote
      {u"\\\\\"a b\"", {u"\\a b"}},    // \\" is a backslash, then the quote opens
      {u"\\\\\\\"a", {u"\\\"a"}},      // \\\" is a backslash and a literal quote
      {u"a\\b\\\\c", {u"a\\b\\\\c"}},  // backslashes before anything else are literal
      {u"x\"y z\"w", {u"xy zw"}},
      {u"\"open", {u"open"}},  // an unclosed quote runs to the end
      {u"-f \"a\\\"b\" -n 'doc'", {u"-f", u"a\"b", u"-n", u"'doc'"}},
  };
  // The input is converted to UTF-8 only so a failing row names itself.
  for (const Case& c : cases) EXPECT_EQ(nx::split_parameters(c.in), c.out) << nx::to_utf8(c.in);
}

// Unlike split_parameters, the first token is the program name, read up to a blank or closing
// quote with no backslash escapes.
TEST(CommandLine, WholeCommandLinesTreatTheProgramNameApart) {
  struct Case {
    std::u16string in;
    std::vector<std::u16string> out;
  };
  const Case cases[] = {
      {u"\"C:\\Program Files\\sm.exe\" install", {u"C:\\Program Files\\sm.exe", u"install"}},
      {u"C:\\dir\\\"x a", {u"C:\\dir\\\"x", u"a"}},  // no escapes in the program name
      {u" a b", {u"", u"a", u"b"}},                  // a leading blank: empty program name
      {u"sm.exe", {u"sm.exe"}},
  };
  for (const Case& c : cases) EXPECT_EQ(nx::split_command_line(c.in), c.out) << nx::to_utf8(c.in);

  // CommandLineToArgvW sets n to the argument count and ends the array with a null entry, so
  // argv[3] is null for three arguments; the whole block goes back through LocalFree, which
  // returns null on success.
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(u"sm PREHEAT \"Office 1\"", &n);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(std::u16string(argv[2]), u"Office 1");
  EXPECT_EQ(argv[3], nullptr);
  EXPECT_EQ(LocalFree(argv), nullptr);
}

// A helper program for the tests: writes its arguments, each followed by a NUL, to $OUT.
fs::path write_argv_dumper(const fs::path& dir) {
  fs::path script = dir / "argv-dump";
  // printf '%s\0' ends every argument with a NUL and the loop's output is redirected once, so an
  // empty argument still shows as a lone NUL and the file can be compared byte for byte.
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$OUT\"\n";
  // Gives the owner read, write and execute so the script can be started directly.
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST_F(RootTest, ArgumentsReachTheProgramUnchanged) {
  fs::path script = write_argv_dumper(root());
  fs::path out = root() / "argv.txt";
  ::setenv("OUT", out.c_str(), 1);
  // Blanks, quotes, a dollar sign, a semicolon, an empty string, a backslash and non-ASCII bytes
  // would all come out changed if the arguments went through a shell or were split again.
  std::vector<std::string> args = {"a b", "\"quoted\"",  "$HOME",      "; rm -rf /",
                                   "",    "back\\slash", "caf\xC3\xA9"};
  HANDLE p = nx::start_process(script.string(), args);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
  // Starts at 1 so a GetExitCodeProcess that writes nothing cannot pass as exit code 0.
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeProcess(p, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(p);
  ::unsetenv("OUT");
  std::string expected;
  // Builds the expected bytes in the script's own format: each argument followed by one NUL.
  for (const auto& a : args) expected += a + '\0';
  EXPECT_EQ(read_file(out), expected);
}

TEST(Processes, ExitCodesTimeOutsAndTermination) {
  HANDLE p = nx::start_process("/bin/sh", {"-c", "exit 3"});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(WaitForSingleObject(p, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(p, &code);
  EXPECT_EQ(code, 3u);
  CloseHandle(p);

  HANDLE s = nx::start_process("sleep", {"30"});  // found in PATH
  ASSERT_NE(s, nullptr);
  // A 50 ms wait on a 30 s sleep must time out, and the exit code reads STILL_ACTIVE while it
  // runs.
  EXPECT_EQ(WaitForSingleObject(s, 50), WAIT_TIMEOUT);
  GetExitCodeProcess(s, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  // The code passed to TerminateProcess becomes the exit code read back below.
  EXPECT_TRUE(TerminateProcess(s, 77));
  EXPECT_EQ(WaitForSingleObject(s, 5000), WAIT_OBJECT_0);
  GetExitCodeProcess(s, &code);
  EXPECT_EQ(code, 77u);
  EXPECT_FALSE(TerminateProcess(s, 1));  // ended already
  CloseHandle(s);

  std::string error;
  // A missing program yields a null handle, ERROR_FILE_NOT_FOUND as last error and an error text
  // that names the path.
  EXPECT_EQ(nx::start_process("/nonexistent/program", {}, &error), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(error.find("/nonexistent/program"), std::string::npos) << error;
}

TEST(Processes, OnlyTheStandardStreamsAreInherited) {
  int fd = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(fd, 0);
  // F_DUPFD gives the lowest free descriptor of at least 57, well away from the standard streams;
  // the shell exits 1 if that number exists in the child, so exit code 0 means it was not
  // inherited.
  int high = ::fcntl(fd, F_DUPFD, 57);
  ASSERT_GE(high, 57);
  std::string test = "[ -e /proc/self/fd/" + std::to_string(high) + " ] && exit 1; exit 0";
  HANDLE p = nx::start_process("/bin/sh", {"-c", test});
  ASSERT_NE(p, nullptr);
  WaitForSingleObject(p, INFINITE);
  // Starts at 9 so an unwritten code is not read as success.
  DWORD code = 9;
  GetExitCodeProcess(p, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(p);
  ::close(fd);
  ::close(high);
}

}  // namespace
