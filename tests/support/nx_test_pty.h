// A program on a pseudo-terminal of its own, without a display, answered as a person at a
// terminal (or over SSH) would answer it: its questions are read, lines are typed back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace nxtest {

class PtySession {
 public:
  // Starts `argv` (argv[0] the program's path) in `cwd` (the current folder when empty). `wait` is
  // how long expect() waits for a text.
  PtySession(std::vector<std::string> argv, const std::filesystem::path& cwd,
             std::chrono::seconds wait = std::chrono::seconds(60));
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0; }
  // Reads until `text` comes after what earlier calls found (true), or the output ends or the
  // wait is over (false).
  bool expect(const std::string& text);
  // Types `line` and Enter.
  void answer(const std::string& line);
  // Types the bytes as they are (control characters too).
  void type_raw(const std::string& bytes);
  // Reads everything up to the end of the program (at most the wait) and returns its exit code,
  // -1 when it did not exit normally.
  int finish();
  const std::string& output() const { return seen_; }
  // Whether the terminal echoes what is typed.
  bool echoes() const;

 private:
  bool read_some(int ms);  // false at the end of the output

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::chrono::seconds wait_;
  std::string seen_;
  std::size_t from_ = 0;
};

}  // namespace nxtest
