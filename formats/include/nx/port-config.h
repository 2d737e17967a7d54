// The standard TCP/IP port's configuration record and its request, as the port monitor's
// configuration calls ("GetConfigInfo", "ConfigPort") exchange them.
//
// The record is laid out as the port monitor lays it out: naturally aligned, so two bytes stand
// between the reserved area and the port number, and it is 964 bytes long. Texts are UTF-16 in
// fixed fields; a field filled to its end has no terminator, so every reader stops at the field's
// end. A record that comes from outside (a configuration call's input) is taken only at exactly
// its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "nx/wintypes.h"

inline constexpr DWORD PROTOCOL_RAWTCP_TYPE = 1;
inline constexpr DWORD PROTOCOL_LPR_TYPE = 2;
inline constexpr DWORD kLprPortNumber = 515;

#pragma pack(push, 1)
struct PORT_DATA_1 {
  WCHAR sztPortName[64];       // the port's name
  DWORD dwVersion;             // 1
  DWORD dwProtocol;            // PROTOCOL_RAWTCP_TYPE or PROTOCOL_LPR_TYPE
  DWORD cbSize;                // 964
  DWORD dwReserved;            // 0
  WCHAR sztHostAddress[49];    // host name or IPv4 address the port prints to
  WCHAR sztSNMPCommunity[33];  // the port's SNMP community (a secret: never shown or logged)
  DWORD dwDoubleSpool;         // 0/1
  WCHAR sztQueue[33];          // LPR queue name
  WCHAR sztIPAddress[16];      // IPv4 address text
  BYTE Reserved[540];          // 0
  BYTE Alignment[2];           // the natural alignment of what follows
  DWORD dwPortNumber;          // TCP port (raw) or 515 (LPR)
  DWORD dwSNMPEnabled;         // 0/1
  DWORD dwSNMPDevIndex;        // SNMP device index
};
// The request of "GetConfigInfo": 128 reserved bytes and the version (1).
struct CONFIG_INFO_DATA_1 {
  BYTE Reserved[128];
  DWORD dwVersion;
};
#pragma pack(pop)

static_assert(sizeof(PORT_DATA_1) == 964);
static_assert(offsetof(PORT_DATA_1, sztPortName) == 0 && offsetof(PORT_DATA_1, dwVersion) == 128 &&
              offsetof(PORT_DATA_1, dwProtocol) == 132 && offsetof(PORT_DATA_1, cbSize) == 136 &&
              offsetof(PORT_DATA_1, dwReserved) == 140 && offsetof(PORT_DATA_1, sztHostAddress) == 144 &&
              offsetof(PORT_DATA_1, sztSNMPCommunity) == 242 && offsetof(PORT_DATA_1, dwDoubleSpool) == 308 &&
              offsetof(PORT_DATA_1, sztQueue) == 312 && offsetof(PORT_DATA_1, sztIPAddress) == 378 &&
              offsetof(PORT_DATA_1, Reserved) == 410 && offsetof(PORT_DATA_1, dwPortNumber) == 952 &&
              offsetof(PORT_DATA_1, dwSNMPEnabled) == 956 && offsetof(PORT_DATA_1, dwSNMPDevIndex) == 960);
static_assert(sizeof(CONFIG_INFO_DATA_1) == 132 && offsetof(CONFIG_INFO_DATA_1, dwVersion) == 128);

namespace nx {

inline constexpr std::size_t kPortDataSize = sizeof(PORT_DATA_1);
inline constexpr std::size_t kConfigInfoSize = sizeof(CONFIG_INFO_DATA_1);

// The text of a fixed field: up to its first zero, or the whole field when it has none.
template <std::size_t N>
std::u16string_view field_text(const WCHAR (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return {field, n};
}
// Writes `text` into a fixed field, zero-filling the rest; false (field unchanged) when the text
// and its terminator do not fit.
template <std::size_t N>
[[nodiscard]] bool set_field_text(WCHAR (&field)[N], std::u16string_view text) {
  if (text.size() >= N) return false;
  std::size_t i = 0;
  for (; i < text.size(); ++i) field[i] = text[i];
  for (; i < N; ++i) field[i] = 0;
  return true;
}

// A record read from outside input: exactly kPortDataSize bytes, with cbSize and dwVersion as the
// monitor writes them and a protocol it knows; nothing otherwise.
[[nodiscard]] std::optional<PORT_DATA_1> read_port_data(std::span<const std::uint8_t> bytes);

// The record of a raw or LPR port to `host` (an address or host name) on TCP port `port_number`.
// False when a text does not fit its field.
[[nodiscard]] bool make_port_data(std::u16string_view port_name, std::u16string_view host, DWORD protocol,
                                  DWORD port_number, PORT_DATA_1& out);

// The request of "GetConfigInfo" (version 1), and whether `bytes` is one.
CONFIG_INFO_DATA_1 make_config_info_request();
[[nodiscard]] bool is_config_info_request(std::span<const std::uint8_t> bytes);

}  // namespace nx
