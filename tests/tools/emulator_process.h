// The printer emulator as a child process for end-to-end tests: started on the USB test socket
// with a scenario, its output in a file, ended with SIGTERM.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "nxprint_fixture.h"

extern char** environ;

namespace nxtest {

inline std::filesystem::path emulator_program() {
#ifdef NXPRINT_EMULATOR
  return NXPRINT_EMULATOR;
#else
  return {};
#endif
}

// The emulator as a child process, its output in a file; ended with SIGTERM.
class Emulator {
 public:
  // `extra`: more options (--capability FILE, --tcp 0, --snmp 0, ...).
  Emulator(const std::filesystem::path& folder, const std::string& scenario,
           std::vector<std::string> extra = {})
      : out_(folder / "emulator.txt") {
    socket_ = folder / "printer.sock";
    jobs_ = folder / "received";
    const auto scenario_file = folder / "printer.scenario";
    std::ofstream(scenario_file) << scenario;
    std::vector<std::string> args = {
        emulator_program().string(), "--usb", socket_.string(), "--jobs", jobs_.string(), "--scenario",
        scenario_file.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Emulator() { stop(); }

  // Waits for its "ready" line.
  bool ready() { return wait_for_line("nxprint-emulator ready:"); }
  bool wait_for_line(const std::string& part, int timeout_ms = 60000) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      if (contains(log(), part)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string log() const { return read_file(out_); }
  // The port of a ready line's "<what>=127.0.0.1:<port>" ("tcp", "snmp"); empty when not listed.
  std::string port(const std::string& what) const {
    const std::string text = log(), key = " " + what + "=127.0.0.1:";
    const auto at = text.find(key);
    if (at == std::string::npos) return {};
    const auto from = at + key.size();
    return text.substr(from, text.find_first_of(" \n", from) - from);
  }
  // Sends it a signal (SIGUSR1 clears a condition that waits for one).
  void signal(int sig) const {
    if (pid_ != 0) ::kill(pid_, sig);
  }
  // Ends it with SIGTERM; its exit code (-1 when it did not exit by itself).
  int stop() {
    if (pid_ == 0) return exit_code_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_code_;
  }
  const std::filesystem::path& socket() const { return socket_; }
  std::filesystem::path job(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "job-%04d.prn", n);
    return jobs_ / name;
  }

 private:
  std::filesystem::path out_, socket_, jobs_;
  pid_t pid_ = 0;
  int exit_code_ = -1;
};

}  // namespace nxtest
