// The standard TCP/IP port's configuration record as a configuration call receives it: arbitrary
// bytes. Checked: only exactly-sized records with a known version, size and protocol are taken;
// every text field of a taken record is read within its field, whether or not it is terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "nx/port-config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const std::span<const std::uint8_t> bytes(copy.get(), size);
  (void)nx::is_config_info_request(bytes);
  const auto record = nx::read_port_data(bytes);
  if (!record) return 0;
  if (size != nx::kPortDataSize || record->cbSize != nx::kPortDataSize) std::abort();
  if (nx::field_text(record->sztPortName).size() > 64 || nx::field_text(record->sztHostAddress).size() > 49 ||
      nx::field_text(record->sztSNMPCommunity).size() > 33 || nx::field_text(record->sztQueue).size() > 33 ||
      nx::field_text(record->sztIPAddress).size() > 16)
    std::abort();
  PORT_DATA_1 again;
  if (nx::make_port_data(nx::field_text(record->sztPortName), nx::field_text(record->sztHostAddress),
                         record->dwProtocol, record->dwPortNumber, again) &&
      nx::field_text(again.sztHostAddress) != nx::field_text(record->sztHostAddress))
    std::abort();
  return 0;
}
