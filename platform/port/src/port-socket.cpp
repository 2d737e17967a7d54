// The raw TCP port ("IP_<address>[:<port>]") and the test endpoint that behaves like a USB printer
// over a Unix socket ("USBSOCK:<path>"): one connection per document.
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "nx/usbprint.h"
#include "port-private.h"

namespace nx::port::detail {
namespace {

using Clock = std::chrono::steady_clock;

// How long EndDocPort waits for the printer to close its side once it has acknowledged every byte.
constexpr DWORD kCloseWaitMs = 10000;
// Pause between two looks at the connection while the document ends.
constexpr int kEndPollMs = 50;
// Longest single wait of a blocked write or of the close: between two waits the job's deleting bit
// is read, so a cancel is seen within this time even when the printer takes nothing.
constexpr int kWaitSliceMs = 200;
// How long a write of a deleted job still waits for the printer to take something: long enough
// for the cancel command the language monitor sends at the document end to go out to a printer
// that reads, short enough that a printer that does not read keeps nobody waiting.
constexpr auto kDeletedGrace = std::chrono::milliseconds(500);

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on `fd` until the deadline: 1 ready, 0 time-out, -1 error (errno set).
int wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, remaining_ms(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r;
    return 1;
  }
}

class SocketSession final : public Session {
 public:
  SocketSession(int fd, std::string what) : fd_(fd), what_(std::move(what)) {}
  // A document dropped without its end (a deleted job, a failed monitor) is not complete: the
  // connection is reset, so the printer does not go on reading what is still queued for it.
  ~SocketSession() override {
    if (fd_ >= 0) abort_connection();
  }

  // The write time-out counts from the moment a write found the printer's buffers full until the
  // printer takes a byte again, across WritePort calls: a caller that retries a write the printer
  // does not take (a language monitor pausing between offers) gets the failure once, at the
  // time-out, and never waits the time-out again on this connection. A deleted job stops the wait
  // (after kDeletedGrace).
  bool write(const BYTE* data, DWORD size, DWORD& written, DWORD timeout_ms) override {
    written = 0;
    if (stalled_) return not_taking(timeout_ms);
    std::optional<Clock::time_point> deleted_at;
    for (;;) {
      ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) {
        written = static_cast<DWORD>(n);
        if (n > 0) blocked_since_.reset();
        return true;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return lost(errno);
      const auto now = Clock::now();
      if (!blocked_since_) blocked_since_ = now;
      if (!deleted_at && job_deleted(job_id)) deleted_at = now;
      if (deleted_at && now - *deleted_at >= kDeletedGrace)
        return port_fail(ERROR_PRINT_CANCELLED,
                         "the job was deleted while " + what_ + " was not taking its data");
      const auto stall_deadline = *blocked_since_ + std::chrono::milliseconds(timeout_ms);
      if (now >= stall_deadline) {
        stalled_ = true;
        return not_taking(timeout_ms);
      }
      auto until = std::min(stall_deadline, now + std::chrono::milliseconds(kWaitSliceMs));
      if (deleted_at) until = std::min(until, *deleted_at + kDeletedGrace);
      if (wait_for(fd_, POLLOUT, until) < 0) return lost(errno);
    }
  }

  bool read(BYTE* data, DWORD size, DWORD& got, DWORD timeout_ms) override {
    got = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      ssize_t n = ::recv(fd_, data, size, MSG_DONTWAIT);
      if (n > 0) {
        got = static_cast<DWORD>(n);
        return true;
      }
      if (n == 0) return true;  // the printer closed its side: nothing more will come
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return lost(errno);
      int r = wait_for(fd_, POLLIN, deadline);
      if (r < 0) return lost(errno);
      if (r == 0) return true;  // nothing arrived within the time-out
    }
  }

  // A document is delivered when the printer has acknowledged every byte and the connection ended
  // without an error: the write side is shut, the printer's answers are read away while it takes
  // the rest, and its own close is awaited. A reset, a failed shutdown or bytes still unacknowledged
  // when the printer stops taking them fail the document: the job is kept. A deleted job gets a
  // short grace for what is queued (the cancel command at its end), then the connection is reset
  // so that nothing more of it reaches the printer.
  bool end(DWORD timeout_ms) override {
    if (stalled_) {
      abort_connection();
      return not_taking(timeout_ms);
    }
    if (job_deleted(job_id)) return end_deleted();
    if (::shutdown(fd_, SHUT_WR) != 0) return lost_at_end(errno);
    auto last_progress = Clock::now();
    int last_unsent = -1;
    bool peer_closed = false;
    std::optional<Clock::time_point> drained_at;
    BYTE sink[512];
    for (;;) {
      if (!peer_closed) {
        ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0) peer_closed = true;
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return lost_at_end(errno);
      }
      if (const int e = pending_error(); e != 0) return lost_at_end(e);
      int unsent = 0;
      if (::ioctl(fd_, SIOCOUTQ, &unsent) != 0) return lost_at_end(errno);
      const auto now = Clock::now();
      if (unsent != last_unsent) {
        last_unsent = unsent;
        last_progress = now;
      }
      if (unsent == 0) {
        if (peer_closed) break;
        // Every byte is acknowledged: a printer that keeps its side open a while has the job.
        if (!drained_at) drained_at = now;
        if (now - *drained_at >= std::chrono::milliseconds(kCloseWaitMs)) break;
      } else if (now - last_progress >= std::chrono::milliseconds(timeout_ms)) {
        abort_connection();
        return port_fail(ERROR_TIMEOUT, what_ + " did not take the last " + std::to_string(unsent) +
                                            " bytes of the job within " +
                                            std::to_string((timeout_ms + 999) / 1000) +
                                            " s; is it out of paper, jammed or showing an error?");
      }
      if (job_deleted(job_id)) return end_deleted();
      pollfd p{fd_, static_cast<short>(peer_closed ? 0 : POLLIN), 0};
      (void)::poll(&p, 1, kEndPollMs);
    }
    if (const int e = pending_error(); e != 0) return lost_at_end(e);
    ::close(fd_);
    fd_ = -1;
    return true;
  }

 private:
  bool not_taking(DWORD timeout_ms) {
    return port_fail(ERROR_TIMEOUT,
                     what_ + " accepted the connection but does not take data: it took nothing for " +
                         std::to_string((timeout_ms + 999) / 1000) +
                         " s; is it out of paper, jammed or showing an error?");
  }

  // A deleted job: what is queued (the cancel command that ends it) may still go out for a moment;
  // then the connection is reset, which drops the rest of the job at both ends.
  bool end_deleted() {
    const auto deadline = Clock::now() + kDeletedGrace;
    int unsent = 0;
    while (::ioctl(fd_, SIOCOUTQ, &unsent) == 0 && unsent > 0 && Clock::now() < deadline &&
           pending_error() == 0)
      (void)::poll(nullptr, 0, kEndPollMs);
    abort_connection();
    return port_fail(ERROR_PRINT_CANCELLED, "the job was deleted while it was sent to " + what_);
  }

  // Closes with a reset: the bytes still queued are dropped instead of sent.
  void abort_connection() {
    const linger now{1, 0};
    (void)::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd_);
    fd_ = -1;
  }

  int pending_error() const {
    int e = 0;
    socklen_t len = sizeof e;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &e, &len) != 0) return errno;
    return e;
  }

  bool lost_at_end(int e) {
    abort_connection();
    return port_fail(ERROR_WRITE_FAULT, "the connection to " + what_ +
                                            " ended before it had the whole job (" + std::strerror(e) +
                                            "); is the printer still on and ready?");
  }

  bool lost(int e) {
    return port_fail(ERROR_WRITE_FAULT, "the connection to " + what_ + " was lost: " + std::strerror(e) +
                                            "; is the printer still on?");
  }

  int fd_;
  std::string what_;                                // "the printer at 1.2.3.4:9100", for messages
  std::optional<Clock::time_point> blocked_since_;  // a write found the buffers full; reset by progress
  bool stalled_ = false;                            // a write timed out: the printer takes nothing more
};

// Connects a non-blocking socket within the time-out; -1 with errno set (ETIMEDOUT on time-out).
int connect_within(int family, const sockaddr* address, socklen_t length, DWORD timeout_ms) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, address, length) == 0) return fd;
  if (errno != EINPROGRESS && errno != EINTR) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int r = wait_for(fd, POLLOUT, deadline);
  int e = ETIMEDOUT;
  if (r > 0) {
    socklen_t len = sizeof e;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) e = errno;
    if (e == 0) return fd;
  } else if (r < 0) {
    e = errno;
  }
  ::close(fd);
  errno = e;
  return -1;
}

}  // namespace

std::unique_ptr<Session> start_tcp_session(const PortAddress& address) {
  const std::string where = address.host + ":" + std::to_string(address.tcp_port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(address.tcp_port);
  if (int rc = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    port_fail(ERROR_INVALID_NAME, "the printer address " + address.host + " cannot be resolved (" +
                                      gai_strerror(rc) + "): check the port name IP_<address>");
    return nullptr;
  }
  int fd = -1, e = 0;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = connect_within(a->ai_family, a->ai_addr, a->ai_addrlen, kConnectTimeoutMs);
    if (fd < 0) e = errno;
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    if (e == ECONNREFUSED)
      port_fail(ERROR_CONNECTION_REFUSED,
                "the port refused the connection: is the printer on and the address right? (" + where + ")");
    else if (e == ETIMEDOUT)
      port_fail(ERROR_TIMEOUT, "the printer at " + where + " did not answer within " +
                                   std::to_string(kConnectTimeoutMs / 1000) +
                                   " s: is the printer on and the address right?");
    else
      port_fail(ERROR_DEVICE_NOT_CONNECTED, "cannot connect to the printer at " + where + ": " +
                                                std::strerror(e) +
                                                "; is the printer on and the address right?");
    return nullptr;
  }
  return std::make_unique<SocketSession>(fd, "the printer at " + where);
}

std::unique_ptr<Session> start_socket_session(const PortAddress& address) {
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  if (address.path.size() >= sizeof un.sun_path) {
    port_fail(ERROR_INVALID_NAME, "the socket path " + address.path + " is longer than " +
                                      std::to_string(sizeof un.sun_path - 1) + " bytes: use a shorter one");
    return nullptr;
  }
  std::memcpy(un.sun_path, address.path.c_str(), address.path.size() + 1);
  int fd = connect_within(AF_UNIX, reinterpret_cast<const sockaddr*>(&un), sizeof un, kConnectTimeoutMs);
  if (fd < 0) {
    const int e = errno;
    port_fail(ERROR_DEVICE_NOT_CONNECTED, "no test printer listens on " + address.path + " (" +
                                              std::strerror(e) + "): start the printer emulator first");
    return nullptr;
  }
  return std::make_unique<SocketSession>(fd, "the test printer at " + address.path);
}

namespace {

// The test printer's control channel: one connection per open device, framed requests.
class SocketControl final : public UsbControl {
 public:
  SocketControl(int fd, std::string what) : fd_(fd), what_(std::move(what)) {}
  ~SocketControl() override { ::close(fd_); }

  bool request(bool set, const BYTE* in, DWORD in_size, BYTE* out, DWORD out_size, DWORD& got) override {
    got = 0;
    if (in_size > 0xFFFF)
      return port_fail(ERROR_INVALID_PARAMETER, "a vendor request is at most 65535 bytes");
    std::string frame(1, set ? 'S' : 'G');
    frame += static_cast<char>(in_size & 0xFF);
    frame += static_cast<char>(in_size >> 8);
    frame.append(reinterpret_cast<const char*>(in), in_size);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kUsbControlTimeoutMs);
    if (!send_all(frame.data(), frame.size(), deadline)) return false;
    if (set) return true;
    BYTE head[2];
    if (!receive_all(head, sizeof head, deadline)) return false;
    const DWORD length = head[0] | static_cast<DWORD>(head[1]) << 8;
    // The reply is read whole so the channel stays in step; what does not fit the caller is dropped.
    std::string reply(length, '\0');
    if (!receive_all(reinterpret_cast<BYTE*>(reply.data()), length, deadline)) return false;
    got = std::min(length, out_size);
    if (got > 0) std::memcpy(out, reply.data(), got);
    return true;
  }

 private:
  bool send_all(const char* p, std::size_t n, Clock::time_point deadline) {
    while (n > 0) {
      if (wait_for(fd_, POLLOUT, deadline) <= 0) return broken("does not take the request");
      const ssize_t k = ::send(fd_, p, n, MSG_NOSIGNAL);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return broken("closed the connection");
      p += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }
  bool receive_all(BYTE* p, std::size_t n, Clock::time_point deadline) {
    while (n > 0) {
      if (wait_for(fd_, POLLIN, deadline) <= 0) return broken("did not answer within the time-out");
      const ssize_t k = ::recv(fd_, p, n, 0);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return broken("closed the connection");
      p += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }
  bool broken(const std::string& why) {
    return port_fail(ERROR_DEVICE_NOT_CONNECTED, "the test printer on " + what_ + " " + why);
  }

  int fd_;
  std::string what_;
};

constexpr std::string_view kControlMarker = "NXUSBCTL";

}  // namespace

std::unique_ptr<UsbControl> open_socket_control(const PortAddress& address) {
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  if (address.path.size() >= sizeof un.sun_path) {
    port_fail(ERROR_INVALID_NAME, "the socket path " + address.path + " is longer than " +
                                      std::to_string(sizeof un.sun_path - 1) + " bytes: use a shorter one");
    return nullptr;
  }
  std::memcpy(un.sun_path, address.path.c_str(), address.path.size() + 1);
  const int fd =
      connect_within(AF_UNIX, reinterpret_cast<const sockaddr*>(&un), sizeof un, kConnectTimeoutMs);
  if (fd < 0) {
    port_fail(ERROR_DEVICE_NOT_CONNECTED, "no test printer listens on " + address.path);
    return nullptr;
  }
  auto control = std::make_unique<SocketControl>(fd, address.path);
  // The marker tells the test printer that this connection carries requests, not a job.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kUsbControlTimeoutMs);
  for (std::size_t sent = 0; sent < kControlMarker.size();) {
    if (wait_for(fd, POLLOUT, deadline) <= 0) return nullptr;
    const ssize_t k = ::send(fd, kControlMarker.data() + sent, kControlMarker.size() - sent, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      port_fail(ERROR_DEVICE_NOT_CONNECTED, "the test printer on " + address.path + " closed the connection");
      return nullptr;
    }
    sent += static_cast<std::size_t>(k);
  }
  return control;
}

}  // namespace nx::port::detail
