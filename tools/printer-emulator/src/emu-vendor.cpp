// The vendor request channel of the USB test socket.
#include "nx/emu-vendor.h"

#include "nx/status-record.h"

namespace nx::emu {

// Splits the bytes received so far into frames of one kind byte, a little-endian 16-bit length and
// that many bytes, and keeps an unfinished frame in pending_ for the next call. An 'S' frame
// stores its bytes as command_ and gets no answer. Every other frame gets an answer of a two-byte
// little-endian length and a reply. That reply is the capability block only for 'G' after the
// capability command was set, and empty otherwise. Example: 'S', 0x05, 0x00 and five bytes set a
// five-byte command.
std::string VendorChannel::receive(std::string_view bytes, std::vector<std::string>& events) {
  std::string answers;
  pending_.append(bytes);
  while (pending_.size() >= 3) {
    const auto length = static_cast<std::size_t>(static_cast<unsigned char>(pending_[1]) |
                                                 static_cast<unsigned char>(pending_[2]) << 8);
    if (pending_.size() < 3 + length) break;
    const char kind = pending_[0];
    const std::string request = pending_.substr(3, length);
    pending_.erase(0, 3 + length);
    if (kind == 'S') {
      command_ = request;
      events.push_back("vendor request: set command of " + std::to_string(length) + " bytes");
      continue;
    }
    std::string reply;
    const std::string capability_command =
        std::string(kVendorCapabilityPrefix) + std::string(kCapabilityQueryCommand);
    if (kind == 'G' && command_ == capability_command) {
      reply.assign(capability_.begin(), capability_.end());
      events.push_back("vendor request: capability answered");
    } else {
      events.push_back(kind == 'G' ? "vendor request: get without a known command, empty reply"
                                   : "vendor request: unknown frame kind, empty reply");
    }
    answers += static_cast<char>(reply.size() & 0xFF);
    answers += static_cast<char>(reply.size() >> 8 & 0xFF);
    answers += reply;
  }
  return answers;
}

}  // namespace nx::emu
