// Running the built nxprint program from a test: an argument vector through posix_spawn (never a
// shell), its output captured, in a folder of the test's choosing, with the test's NXPRINT_ROOT.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nx_test_pdf.h"

extern char** environ;

namespace nxtest {

struct Outcome {
  int exit_code = -1;  // -1: could not be started or did not exit normally
  std::string out, err;
};

inline std::filesystem::path nxprint_program() {
#ifdef NXPRINT_PROGRAM
  return NXPRINT_PROGRAM;
#else
  return {};
#endif
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A started nxprint; wait() collects it.
class NxprintProcess {
 public:
  NxprintProcess(std::vector<std::string> args, const std::filesystem::path& cwd,
                 const std::filesystem::path& logs)
      : id_(counter()++),
        out_(logs / ("out-" + std::to_string(id_) + ".txt")),
        err_(logs / ("err-" + std::to_string(id_) + ".txt")) {
    args.insert(args.begin(), nxprint_program().string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~NxprintProcess() {
    if (pid_ != 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  NxprintProcess(const NxprintProcess&) = delete;
  NxprintProcess& operator=(const NxprintProcess&) = delete;

  bool signal(int sig) { return pid_ != 0 && ::kill(pid_, sig) == 0; }
  // What it has written to standard error so far.
  std::string err_so_far() const { return read_file(err_); }

  // Whether it has ended (without blocking).
  bool ended() {
    if (pid_ == 0) return true;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = 0;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    return false;
  }

  Outcome wait() {
    if (pid_ != 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = 0;
    }
    return Outcome{exit_code_, read_file(out_), read_file(err_)};
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  int id_;
  std::filesystem::path out_, err_;
  pid_t pid_ = 0;
  int exit_code_ = -1;
};

inline Outcome run_nxprint(std::vector<std::string> args, const std::filesystem::path& cwd,
                           const std::filesystem::path& logs) {
  NxprintProcess p(std::move(args), cwd, logs);
  return p.wait();
}

// A PDF of `pages` pages of `width` x `height` points; page k carries a black square and the
// text-free content stream is tiny, so the file is made without any outside tool.
inline std::string make_pdf(int pages, int width = 595, int height = 842) {
  std::vector<PdfPage> list;
  for (int k = 0; k < pages; ++k) {
    list.push_back(
        {width, height,
         "0 g " + std::to_string(72 + 10 * (k % 20)) + " 400 72 72 re f 0.5 g 72 100 200 50 re f\n"});
  }
  return pdf_file(list);
}

}  // namespace nxtest
