// A network printer on 127.0.0.1 that misbehaves on purpose: it closes the connection after some
// bytes, resets it at once, closes it at once without reading, or reads slowly. Each connection
// is one document; what it received is kept. The behaviour can change between documents.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nxtest {

enum class Behaviour {
  Reads,         // reads everything, then closes: a printer that works
  ClosesAfter,   // closes once `limit` bytes arrived (switched off mid-job)
  ResetsAtOnce,  // accepts and resets the connection
  ClosesAtOnce,  // accepts and closes without reading
  ReadsSlowly,   // reads `rate` bytes a second
};

class LoopbackPrinter {
 public:
  LoopbackPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof in;
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0 &&
          ::listen(fd_, 8) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &len) == 0;
    port_ = ntohs(in.sin_port);
    if (ok_) thread_ = std::thread([this] { run(); });
  }
  ~LoopbackPrinter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackPrinter(const LoopbackPrinter&) = delete;
  LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

  bool ok() const { return ok_; }
  // The printer's port name: "IP_127.0.0.1:<port>".
  std::string port_name() const { return "IP_127.0.0.1:" + std::to_string(port_); }

  void behave(Behaviour b, std::size_t limit_or_rate = 0) {
    limit_ = limit_or_rate;
    behaviour_ = b;
  }

  // Ends the connection that is open now, as a printer switched off does.
  void drop_connection() { drop_ = true; }

  // What each ended connection received, in order; waits a while for `at_least` of them (a
  // sender sees the printer's close a moment before the printer has filed the document).
  std::vector<std::string> documents(std::size_t at_least = 0) {
    for (int waited = 0; waited < 500; ++waited) {
      {
        std::lock_guard lock(mutex_);
        if (documents_.size() >= at_least) return documents_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(mutex_);
    return documents_;
  }
  // Bytes received so far in the connection that is open now (0 when none).
  std::size_t receiving() const { return receiving_; }
  int connections() const { return connections_; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      serve(c);
    }
  }

  void serve(int c) {
    const Behaviour b = behaviour_;
    const std::size_t limit = limit_;
    std::string got;
    receiving_ = 0;
    if (b == Behaviour::ResetsAtOnce) {
      const linger now{1, 0};
      (void)::setsockopt(c, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    if (b == Behaviour::Reads || b == Behaviour::ClosesAfter || b == Behaviour::ReadsSlowly) {
      // A slow reader takes a small piece every tenth of a second; its small receive buffer makes
      // the sender wait instead of parking the whole job in the kernel.
      if (b == Behaviour::ReadsSlowly) {
        const int small = 8192;
        (void)::setsockopt(c, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      }
      const std::size_t piece = b == Behaviour::ReadsSlowly ? std::max<std::size_t>(limit / 10, 1) : 65536;
      std::vector<char> buf(piece);
      while (!stop_ && !drop_) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        got.append(buf.data(), static_cast<std::size_t>(n));
        receiving_ = got.size();
        if (b == Behaviour::ClosesAfter && got.size() >= limit) break;
        if (b == Behaviour::ReadsSlowly) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    if (drop_.exchange(false)) {
      const linger now{1, 0};
      (void)::setsockopt(c, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    ::close(c);
    receiving_ = 0;
    std::lock_guard lock(mutex_);
    documents_.push_back(std::move(got));
  }

  int fd_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> drop_{false};
  std::atomic<Behaviour> behaviour_{Behaviour::Reads};
  std::atomic<std::size_t> limit_{0};
  std::atomic<std::size_t> receiving_{0};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::mutex mutex_;  // guards documents_
  std::vector<std::string> documents_;
};

}  // namespace nxtest
