// The capability reply readers, fed arbitrary answers: the USB vendor reply (a capability record)
// and the SNMP capability block.
//
// Input: the reply. Checked: the USB reader reads nothing outside the reply (ASan watches an
// exactly-sized copy), takes at most eleven items, and every item's text stays within the length
// the printer data holds; a 64-byte prefix, read as an SNMP block, gives for every item a text of
// known codes only; any other size gives nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "nx/capability-reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const std::span<const std::uint8_t> reply(copy.get(), size);

  const nx::UsbCapabilityItems usb = nx::decode_usb_capability_reply(reply);
  if (usb.items.size() > 11) std::abort();
  if (usb.kind != nx::UsbCapabilityReply::Items && !usb.items.empty()) std::abort();
  for (const auto& values : usb.items)
    if (nx::format_capability_text(values).size() > nx::kCapabilityTextMax) std::abort();

  for (int item = -1; item <= 11; ++item) {
    const auto values = nx::decode_snmp_capability_item(reply, item);
    if (size != nx::kSnmpCapabilityBlockSize && !values.empty()) std::abort();
    for (const std::int32_t v : values)
      if (v < 0 || v > 255) std::abort();
    if (nx::format_capability_text(values).size() > nx::kCapabilityTextMax) std::abort();
  }
  if (size >= nx::kSnmpCapabilityBlockSize) {
    const auto block = reply.first(nx::kSnmpCapabilityBlockSize);
    for (const int item : nx::kSnmpCapabilityItems) {
      const auto values = nx::decode_snmp_capability_item(block, item);
      if (item == 1 && (values.size() != 1 || values[0] < 1 || values[0] > 5)) std::abort();
    }
  }
  return 0;
}
