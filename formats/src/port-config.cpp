// Reading and making the standard TCP/IP port's configuration record.
#include "nx/port-config.h"

#include <cstring>

namespace nx {

std::optional<PORT_DATA_1> read_port_data(std::span<const std::uint8_t> bytes) {
  // Accepted only with the exact size, version 1, a matching cbSize, the raw TCP or LPR protocol
  // and a port from 1 to 65535; the bytes are copied rather than read in place.
  if (bytes.size() != kPortDataSize) return std::nullopt;
  PORT_DATA_1 record;
  std::memcpy(&record, bytes.data(), kPortDataSize);
  if (record.dwVersion != 1 || record.cbSize != kPortDataSize) return std::nullopt;
  if (record.dwProtocol != PROTOCOL_RAWTCP_TYPE && record.dwProtocol != PROTOCOL_LPR_TYPE)
    return std::nullopt;
  if (record.dwPortNumber == 0 || record.dwPortNumber > 65535) return std::nullopt;
  return record;
}

bool make_port_data(std::u16string_view port_name, std::u16string_view host, DWORD protocol,
                    DWORD port_number, PORT_DATA_1& out) {
  PORT_DATA_1 r;
  // Zero-filled so text fields left unset read as empty.
  std::memset(&r, 0, sizeof r);
  r.dwVersion = 1;
  r.dwProtocol = protocol;
  r.cbSize = static_cast<DWORD>(kPortDataSize);
  r.dwPortNumber = port_number;
  if (!set_field_text(r.sztPortName, port_name) || !set_field_text(r.sztHostAddress, host)) return false;
  // The address field holds only an address; a host name leaves it empty.
  const bool dotted = host.find(u'.') != std::u16string_view::npos && host.size() < std::size(r.sztIPAddress);
  if (dotted) (void)set_field_text(r.sztIPAddress, host);
  out = r;
  return true;
}

CONFIG_INFO_DATA_1 make_config_info_request() {
  CONFIG_INFO_DATA_1 request;
  std::memset(&request, 0, sizeof request);
  request.dwVersion = 1;
  return request;
}

bool is_config_info_request(std::span<const std::uint8_t> bytes) {
  // Recognised only by exact size and version 1; no other byte is checked.
  if (bytes.size() != kConfigInfoSize) return false;
  CONFIG_INFO_DATA_1 request;
  std::memcpy(&request, bytes.data(), kConfigInfoSize);
  return request.dwVersion == 1;
}

}  // namespace nx
