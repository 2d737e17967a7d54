// The terminal front end, answered through a pseudo-terminal as a person on SSH would: the
// password is not echoed, Enter takes the default, a number chooses a button; without a display
// and without a terminal the dialog ends as Cancel and says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "nx_test_pty.h"

extern char** environ;

namespace {

#ifdef NXPRINT_UIDEMO
// The path of the demonstration program comes from the build. When it is not given, the path is
// empty and every test is skipped.
constexpr const char* kDemo = NXPRINT_UIDEMO;
#else
constexpr const char* kDemo = "";
#endif

// The demonstration program on a pseudo-terminal of its own, without a display.
class Session : public nxtest::PtySession {
 public:
  // The session runs the program with a single option and a limit of five seconds.
  explicit Session(const char* option) : PtySession({kDemo, option}, {}, std::chrono::seconds(5)) {}
};

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests are skipped rather than failed when the program path is empty or is not
    // executable.
    if (*kDemo == 0 || ::access(kDemo, X_OK) != 0) GTEST_SKIP() << "nxprint-uidemo is not built";
  }
};

TEST_F(Terminal, AnswersAreTypedPasswordsAreNotEchoedAndEnterAccepts) {
  Session s("--secret");
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.expect("== Secure Print ==")) << s.output();
  ASSERT_TRUE(s.expect("Enter the identifier and the password")) << s.output();
  ASSERT_TRUE(s.expect("ID: ")) << s.output();
  // Each answer is typed on the pseudo-terminal as a line ending with Enter.
  s.answer("job7");
  ASSERT_TRUE(s.expect("Password: ")) << s.output();
  s.answer("s3cret");
  // The capital Y marks yes as the default, so the "n" typed next leads to "keep: no" in the
  // report.
  ASSERT_TRUE(s.expect("[Y/n]: ")) << "the check box is asked as yes/no\n" << s.output();
  s.answer("n");
  ASSERT_TRUE(s.expect("1) OK  2) Cancel")) << s.output();
  ASSERT_TRUE(s.expect("Choose [1]: ")) << s.output();
  // An empty line takes the default [1], which is OK, and the program exits with 0.
  s.answer("");
  EXPECT_EQ(s.finish(), 0) << s.output();
  EXPECT_NE(s.output().find("result: OK"), std::string::npos) << s.output();
  EXPECT_NE(s.output().find("name: job7"), std::string::npos) << s.output();
  // The password is reported only by its length: "s3cret" has 6 characters.
  EXPECT_NE(s.output().find("password: 6 characters"), std::string::npos) << s.output();
  EXPECT_NE(s.output().find("keep: no"), std::string::npos) << s.output();
  // The typed password must not appear anywhere in the output, because the pseudo-terminal would
  // show it if it were echoed.
  EXPECT_EQ(s.output().find("s3cret"), std::string::npos) << "the password was echoed:\n" << s.output();
}

TEST_F(Terminal, ANumberChoosesCancelAndAWrongOneIsAskedAgain) {
  Session s("--secret");
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.expect("ID: ")) << s.output();
  s.answer("abc");
  ASSERT_TRUE(s.expect("Password: ")) << s.output();
  s.answer("");
  ASSERT_TRUE(s.expect("[Y/n]: ")) << s.output();
  s.answer("");
  ASSERT_TRUE(s.expect("Choose [1]: ")) << s.output();
  // 9 lies outside 1 to 2, so the program explains the range and then asks the whole dialog again
  // from the first field.
  s.answer("9");
  ASSERT_TRUE(s.expect("Please answer with a number from 1 to 2.")) << s.output();
  ASSERT_TRUE(s.expect("ID [abc]: ")) << "the answer so far is offered again\n" << s.output();
  s.answer("");
  ASSERT_TRUE(s.expect("Password: ")) << s.output();
  s.answer("");
  ASSERT_TRUE(s.expect("[Y/n]: ")) << s.output();
  s.answer("");
  ASSERT_TRUE(s.expect("Choose [1]: ")) << s.output();
  s.answer("2");
  // Choosing Cancel ends the program with exit status 3.
  EXPECT_EQ(s.finish(), 3) << s.output();
  EXPECT_NE(s.output().find("result: Cancel"), std::string::npos) << s.output();
}

TEST_F(Terminal, WithoutDisplayOrTerminalTheDialogIsCancelledAndSaysSo) {
  // A new session has no controlling terminal: /dev/tty cannot be opened.
  int out[2], err[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  // In the child, output and errors go to the pipes, input comes from /dev/null and the display
  // variables and NXPRINT_UI are removed, so neither a display nor a terminal is there. The child
  // exits with 127 if execl fails.
  if (pid == 0) {
    ::setsid();
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("NXPRINT_UI");
    ::execl(kDemo, kDemo, "--secret", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Reads until end of file, which comes only once every write end is closed; the parent has
  // closed its own copies, so this happens when the child's ends close.
  auto slurp = [](int fd) {
    std::string s;
    char buf[512];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return s;
  };
  const std::string o = slurp(out[0]), e = slurp(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit status 3 is the same Cancel status the interactive test sees.
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_NE(o.find("front end: none"), std::string::npos) << o;
  EXPECT_NE(o.find("result: Cancel"), std::string::npos) << o;
  // The message names the dialog's title and goes to standard error, while the result lines go to
  // standard output.
  EXPECT_NE(e.find("no display and no terminal to answer \"Secure Print\""), std::string::npos) << e;
}

}  // namespace
