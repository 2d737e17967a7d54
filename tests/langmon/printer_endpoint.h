// A test printer at the far end of a port: listens on a Unix socket (the "USBSOCK:" test port) or on
// a local TCP port (the raw "IP_" port), takes one connection per document, keeps the job data it
// received, answers the status and capability queries as the printer emulator's model does (the
// test streams' paper, code 9, in every tray, no condition; the queries are not job data), and can
// react to the bytes as they come.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nx/emulator.h"

namespace lmtest {

class PrinterEndpoint {
 public:
  // A Unix socket at `path`.
  explicit PrinterEndpoint(const std::filesystem::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    std::strncpy(un.sun_path, path.c_str(), sizeof un.sun_path - 1);
    ::unlink(path.c_str());
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&un), sizeof un) == 0 && ::listen(fd_, 4) == 0;
    start();
  }
  // A TCP port on 127.0.0.1 chosen by the system.
  PrinterEndpoint() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof in;
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0 &&
          ::listen(fd_, 4) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &len) == 0;
    port_ = ntohs(in.sin_port);
    start();
  }
  ~PrinterEndpoint() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  PrinterEndpoint(const PrinterEndpoint&) = delete;
  PrinterEndpoint& operator=(const PrinterEndpoint&) = delete;

  bool ok() const { return ok_; }
  int tcp_port() const { return port_; }

  // Called on the printer's thread with everything received so far in this connection; what it
  // returns is sent back to the host.
  void on_bytes(std::function<std::string(const std::string&)> f) {
    std::lock_guard lock(mutex_);
    on_bytes_ = std::move(f);
  }
  // Closes each connection once it has received at least `bytes` (a printer switched off mid-job).
  void close_after(std::size_t bytes) { close_after_ = bytes; }
  // Waits until `count` connections have ended; what each received.
  std::vector<std::string> documents(std::size_t count, int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
      {
        std::lock_guard lock(mutex_);
        if (documents_.size() >= count) return documents_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(mutex_);
    return documents_;
  }

 private:
  void start() {
    if (!ok_) return;
    thread_ = std::thread([this] { run(); });
  }
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string got;
      char buf[65536];
      printer_.begin_job();
      for (;;) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        std::vector<std::string> events;
        const std::string status =
            printer_.receive(std::string_view(buf, static_cast<std::size_t>(n)), 0, got, events);
        if (!status.empty()) (void)::send(c, status.data(), status.size(), MSG_NOSIGNAL);
        if (const std::size_t limit = close_after_.load(); limit > 0 && got.size() >= limit) break;
        std::function<std::string(const std::string&)> f;
        {
          std::lock_guard lock(mutex_);
          f = on_bytes_;
        }
        if (f) {
          const std::string answer = f(got + printer_.held_back());
          if (!answer.empty()) (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
      }
      printer_.end_job(got);
      ::close(c);
      std::lock_guard lock(mutex_);
      documents_.push_back(std::move(got));
    }
  }

  std::filesystem::path path_;
  int fd_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> close_after_{0};
  nx::emu::Printer printer_{test_printer(), nx::emu::default_capability()};  // the printer's thread only

  static nx::emu::Scenario test_printer() {
    nx::emu::Scenario s;
    for (auto& tray : s.trays) tray.paper = 9;
    return s;
  }
  std::thread thread_;
  std::mutex mutex_;  // guards on_bytes_ and documents_
  std::function<std::string(const std::string&)> on_bytes_;
  std::vector<std::string> documents_;
};

// A network printer that accepts connections and never reads: once its small receive buffer and
// the sender's buffer are full, every further write waits. Loopback only.
class SilentPrinter {
 public:
  SilentPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listen, so that accepted connections start with the small buffer.
    const int small = 4096;
    (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof in;
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0 &&
          ::listen(fd_, 4) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &len) == 0;
    port_ = ntohs(in.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.push_back(c);
        accepted_ += 1;
      }
    });
  }
  ~SilentPrinter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int c : connections_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
  }
  SilentPrinter(const SilentPrinter&) = delete;
  SilentPrinter& operator=(const SilentPrinter&) = delete;

  bool ok() const { return ok_; }
  int tcp_port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;              // guards `connections_`
  std::vector<int> connections_;  // kept open, never read
  std::thread thread_;
};

}  // namespace lmtest
