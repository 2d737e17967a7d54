// Network helpers: the echo request (ping) that tells whether a network printer is awake.
//
// Ping uses an unprivileged ICMP datagram socket where the system allows it
// (net.ipv4.ping_group_range), else a raw ICMP socket where this process may open one, else it
// reports -2 (no socket), which the capability query takes as "go on and ask".
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nx/wintypes.h"

// Sends `count` echo requests to `address` (an IPv4 address or host name), each waiting at most
// one second for its answer: 0 every one answered, -1 one timed out, -2 no socket, -3 unknown host.
int Ping(const char* address, int count = 1);

namespace nx {

inline constexpr std::size_t kEchoRequestSize = 45;
// The echo request: type 8, code 0, checksum, identifier, sequence, the tick count (4 bytes), the
// bytes 0x20..0x3F, and one zero byte; the checksum covers all of it.
std::vector<std::uint8_t> make_echo_request(std::uint16_t identifier, std::uint16_t sequence, DWORD tick);
// The Internet checksum (ones' complement of the ones' complement sum of 16-bit words).
std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes);

}  // namespace nx
