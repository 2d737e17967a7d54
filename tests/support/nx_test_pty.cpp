/*
 * Runs a program on a pseudo-terminal and drives it the way a user would. Output is polled from
 * the master side into one growing buffer, and expect() scans that buffer past a moving cursor.
 * Answers are written back to the master, and finish() drains the output and reaps the child.
 */
#include "nx_test_pty.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace nxtest {

PtySession::PtySession(std::vector<std::string> argv, const std::filesystem::path& cwd,
                       std::chrono::seconds wait)
    : wait_(wait) {
  pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("NXPRINT_UI");
    // In the child, exit code 126 marks a folder that could not be entered and 127 a program that
    // could not be started; finish() returns either code.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
}

PtySession::~PtySession() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

bool PtySession::expect(const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + wait_;
  while (seen_.find(text, from_) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end || !read_some(100)) return false;
  }
  // Moving the cursor past the match stops a later expect() of the same text from matching this
  // occurrence again.
  from_ = seen_.find(text, from_) + text.size();
  return true;
}

void PtySession::answer(const std::string& line) {
  type_raw(line + "\n");
}

void PtySession::type_raw(const std::string& bytes) {
  EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

int PtySession::finish() {
  const auto end = std::chrono::steady_clock::now() + wait_;
  while (std::chrono::steady_clock::now() < end && read_some(100)) {
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PtySession::echoes() const {
  termios t{};
  return ::tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

bool PtySession::read_some(int ms) {
  pollfd p{master_, POLLIN, 0};
  // A poll timeout counts as still running, so callers keep looping until their own deadline; only
  // a failed or empty read ends the output.
  if (::poll(&p, 1, ms) <= 0) return true;
  char buf[512];
  const ssize_t n = ::read(master_, buf, sizeof buf);
  if (n <= 0) return false;
  seen_.append(buf, static_cast<std::size_t>(n));
  return true;
}

}  // namespace nxtest
