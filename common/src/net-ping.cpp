// Ping: one echo request at a time, each answered within a second or counted as lost.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "nx/dbglog.h"
#include "nx/net-helpers.h"
#include "nx/sync.h"

namespace {

constexpr const char* kPing = "Ping";
// Wait for each answer; a request not answered in that time counts as lost.
constexpr int kWaitMs = 1000;

// Shared by every call and thread; incrementing past 65535 wraps to 0.
std::atomic<std::uint16_t> next_identifier{1};
std::atomic<std::uint16_t> next_sequence{1};

// Closes its descriptor when it leaves scope, so every return path of Ping releases the socket.
struct Socket {
  int fd = -1;
  bool raw = false;  // a raw socket receives the IP header in front of the answer
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// IPv4 only; the first address found is used.
bool resolve(const char* address, sockaddr_in& out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (address == nullptr || ::getaddrinfo(address, nullptr, &hints, &found) != 0 || found == nullptr)
    return false;
  std::memcpy(&out, found->ai_addr, sizeof out);
  ::freeaddrinfo(found);
  return true;
}

// One request and its answer: 0 answered, -1 no answer within the second.
int echo_once(const Socket& s, const sockaddr_in& to, const char* address) {
  const std::uint16_t id = next_identifier++;
  const std::uint16_t seq = next_sequence++;
  const DWORD sent_at = GetTickCount();
  const auto request = nx::make_echo_request(id, seq, sent_at);
  if (::sendto(s.fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) <
      0)
    return -1;
  // The deadline is fixed once, so unrelated packets do not stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) break;
    pollfd p{s.fd, POLLIN, 0};
    // A timeout or interrupted poll goes back to the top, where the time left is checked again.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    std::uint8_t reply[256];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(s.fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &len);
    // Packets from other hosts are skipped.
    if (n <= 0 || from.sin_addr.s_addr != to.sin_addr.s_addr) continue;
    std::size_t at = 0;
    int ttl = 0;
    if (s.raw) {
      // The IPv4 header length is the low nibble times 4, for example 0x45 gives 20; the TTL is
      // byte 8 of that header.
      at = static_cast<std::size_t>(reply[0] & 0x0F) * 4;
      ttl = n > 8 ? reply[8] : 0;
    }
    // Type 0 is an echo reply; the 8-byte ICMP header must be complete.
    if (static_cast<std::size_t>(n) < at + 8 || reply[at] != 0) continue;  // not an echo reply
    const std::uint16_t got_seq = static_cast<std::uint16_t>(reply[at + 6] << 8 | reply[at + 7]);
    const std::uint16_t got_id = static_cast<std::uint16_t>(reply[at + 4] << 8 | reply[at + 5]);
    // The datagram socket's identifier is the kernel's, and only our answers reach it.
    if (got_seq != seq || (s.raw && got_id != id)) continue;
    Dbg_Log(kPing, "Reply[%d] from: %s: bytes=%d time=%ldms TTL=%d", seq, address, static_cast<int>(n - at),
            static_cast<long>(GetTickCount() - sent_at), ttl);
    return 0;
  }
  Dbg_Log(kPing, "Request Timed Out");
  return -1;
}

}  // namespace

namespace nx {

// Adds big-endian 16-bit words, pads an odd last byte with zero, folds carries back in, and
// complements the result. A sum of 0x1FFFE folds to 0xFFFF, which gives 0.
std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (bytes.size() % 2 != 0) sum += static_cast<std::uint32_t>(bytes.back() << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// Type 8 is the echo request. The identifier and sequence are big-endian at 4–7, the tick is
// little-endian at 8–11, and bytes 0x20 to 0x3F fill 12–43, so the buffer must hold at least 44
// bytes. The checksum is computed while bytes 2–3 are still zero.
std::vector<std::uint8_t> make_echo_request(std::uint16_t identifier, std::uint16_t sequence, DWORD tick) {
  std::vector<std::uint8_t> r(kEchoRequestSize, 0);
  r[0] = 8;
  r[4] = static_cast<std::uint8_t>(identifier >> 8);
  r[5] = static_cast<std::uint8_t>(identifier);
  r[6] = static_cast<std::uint8_t>(sequence >> 8);
  r[7] = static_cast<std::uint8_t>(sequence);
  for (int i = 0; i < 4; ++i) r[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tick >> (8 * i));
  for (std::size_t i = 0; i < 32; ++i) r[12 + i] = static_cast<std::uint8_t>(0x20 + i);
  const std::uint16_t sum = internet_checksum(r);
  r[2] = static_cast<std::uint8_t>(sum >> 8);
  r[3] = static_cast<std::uint8_t>(sum);
  return r;
}

}  // namespace nx

// Returns 0 when every request was answered, -1 when any was lost, -3 for an unknown host, and -2
// without a socket. A count of 0 or less sends nothing and returns 0.
int Ping(const char* address, int count) {
  DbgScope scope(kPing);
  sockaddr_in to{};
  if (!resolve(address, to)) {
    Dbg_Log(kPing, "Host not found: %s", address != nullptr ? address : "");
    return -3;
  }
  Socket s;
  // A datagram ICMP socket is tried first; a raw one is used only when that cannot be opened.
  s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (s.fd < 0) {
    s.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    s.raw = true;
  }
  if (s.fd < 0) {
    Dbg_Log(kPing, "socket fail!");
    return -2;
  }
  int result = 0;
  for (int i = 0; i < count; ++i)
    if (echo_once(s, to, address) != 0) result = -1;
  return result;
}
