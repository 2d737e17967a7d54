// The printer's side of the USB vendor requests on the test socket: a connection that begins with
// "NXUSBCTL" carries framed requests instead of a job ('S' or 'G', a 16-bit little-endian length,
// the request bytes; a GET is answered with a 16-bit length and the reply).
//
// The printer keeps the last SET command; a GET answers it. "Nox" followed by the capability query
// is answered with the capability record; any other command with an empty reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nx::emu {

inline constexpr std::string_view kVendorChannelMarker = "NXUSBCTL";
inline constexpr std::string_view kVendorCapabilityPrefix = "Nox";

class VendorChannel {
 public:
  explicit VendorChannel(std::vector<std::uint8_t> capability) : capability_(std::move(capability)) {}
  // Bytes received after the marker; returns the answers to send, in order. A frame may arrive in
  // pieces: the rest is kept for the next call.
  std::string receive(std::string_view bytes, std::vector<std::string>& events);

 private:
  std::vector<std::uint8_t> capability_;
  std::string pending_;
  std::string command_;  // the last SET request
};

}  // namespace nx::emu
