// Little-endian fields of stored and wire formats, read byte by byte (never through a cast
// pointer, which would need alignment and the host's byte order). The caller checks the bounds.
#pragma once

#include <cstdint>

namespace nx {

inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace nx
