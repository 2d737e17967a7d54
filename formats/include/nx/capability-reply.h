// The printer's two answers to "what can you do": the capability record read over USB with the
// vendor requests, and the 64-byte block of the SNMP capability variable. Both are outside input;
// they are turned into the numbers of each capability item here, and into the "%4d|" text the
// printer data holds, without ever reading past the bytes received.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nx {

// The longest item text the printer data holds (characters, without the terminator). A number
// that would make the text longer is left out, and so is everything after it.
inline constexpr std::size_t kCapabilityTextMax = 259;

// `values` as "%4d|" fields, cut before the first field that would pass kCapabilityTextMax.
[[nodiscard]] std::string format_capability_text(std::span<const std::int32_t> values);

// ---- the USB capability reply ----
// The vendor request that asks for it: "Nox", then the capability query of the job channel.
inline constexpr std::string_view kUsbCapabilityRequest =
    "Nox\x1b%-12345X@PJL\r\n@PJL INFO CONFIG\r\n\x1b%-12345X";
// The most the reply may hold (the capability record's size limit).
inline constexpr std::size_t kUsbCapabilityReplyMax = 512;

enum class UsbCapabilityReply {
  Nothing,   // 6 bytes or fewer: accepted, but there is nothing to store
  Rejected,  // not a capability record (tag), or shorter than its entry count says
  Items,     // `items` holds the first min(N, 11) items, by position
};
struct UsbCapabilityItems {
  UsbCapabilityReply kind = UsbCapabilityReply::Rejected;
  std::vector<std::vector<std::int32_t>> items;  // items[i] belongs to capability item i
};
// Entry i of the record describes capability item i whatever its entry tag; a value that is not
// decoded (a text, an unknown type when not inline) or lies outside the reply is 0.
[[nodiscard]] UsbCapabilityItems decode_usb_capability_reply(std::span<const std::uint8_t> reply);

// ---- the SNMP capability block ----
inline constexpr std::size_t kSnmpCapabilityBlockSize = 64;
// The items the block carries, in the order they are stored: PAPER, MEDIATYPE, TRAY, ACCESSORY,
// FEATURE, PPM.
inline constexpr std::array<int, 6> kSnmpCapabilityItems = {7, 8, 1, 2, 9, 10};
// The numbers of capability item `item` in a 64-byte block (nothing for an item the block does
// not carry, or a block of another size).
[[nodiscard]] std::vector<std::int32_t> decode_snmp_capability_item(std::span<const std::uint8_t> block,
                                                                    int item);

// The printer's side: the block that carries `items` (items[i] for capability item i; missing
// items are empty). Codes the block has no bit for are left out; a TRAY value above 5 sets all
// five tray bits; a PPM value is cut to one byte.
[[nodiscard]] std::array<std::uint8_t, kSnmpCapabilityBlockSize> encode_snmp_capability_block(
    const std::vector<std::vector<std::int32_t>>& items);

}  // namespace nx
