// Decoding the capability answers of the USB vendor request and of the SNMP variable.
#include "nx/capability-reply.h"

#include <algorithm>
#include <cstdio>

#include "nx/status-record.h"

namespace nx {

// The USB request carries the capability query after three leading bytes, so the two cannot drift
// apart; any change to either query breaks this check at compile time.
static_assert(kUsbCapabilityRequest.substr(3) == kCapabilityQueryCommand &&
              kUsbCapabilityRequest.size() == 45);
// The USB reply buffer and the record reader's capability limit must agree, so a reply read in
// full is never longer than the record code expects.
static_assert(kUsbCapabilityReplyMax == kCapabilityReplyMax);

namespace {

using Bytes = std::span<const std::uint8_t>;

// Bit tables of the SNMP block: a set bit b of byte `first + row` appends table[row][b]; -1 marks
// a bit that carries nothing.
constexpr std::array<std::array<std::int16_t, 8>, 7> kPaperBits = {{
    {1, 2, 3, 4, 5, 6, 7, 8},
    {9, 10, 15, 16, 17, 12, 21, 23},
    {24, 0, 20, 142, 18, 25, 22, 32},
    {28, 29, 26, 27, 33, 34, 130, 134},
    {131, 30, 143, 156, 160, 31, 96, 142},
    {132, 133, 135, 136, 137, 138, 11, 13},
    {139, 140, 141, 19, 128, 40, -1, -1},
}};
// Two rows, one for each feature byte of the block starting at kFeatureFirst; the last bit of the
// second byte carries nothing.
constexpr std::array<std::array<std::int16_t, 8>, 2> kFeatureBits = {{
    {1, 2, 3, 4, 5, 7, 8, 9},
    {10, 12, 13, 11, 14, 15, 16, -1},
}};
// Byte positions in the SNMP block: paper bytes 0-6 (one per kPaperBits row), media bytes 7-10,
// then the tray, accessory, first feature and PPM bytes.
constexpr std::size_t kPaperFirst = 0, kMediaFirst = 7, kMediaBytes = 4, kMediaCodes = 28, kTrayByte = 12,
                      kAccessoryByte = 13, kFeatureFirst = 14, kPpmByte = 20;

// Walks each row from bit 0 upward, so codes come out in table order; for example a first byte of
// 0x05 gives 1 then 3. The caller must supply at least first + Rows bytes. A code listed twice
// (142) can appear twice.
template <std::size_t Rows>
std::vector<std::int32_t> bit_table(Bytes block, std::size_t first,
                                    const std::array<std::array<std::int16_t, 8>, Rows>& table) {
  std::vector<std::int32_t> out;
  for (std::size_t row = 0; row < Rows; ++row)
    for (int bit = 0; bit < 8; ++bit)
      if ((block[first + row] >> bit & 1) != 0 && table[row][static_cast<std::size_t>(bit)] >= 0)
        out.push_back(table[row][static_cast<std::size_t>(bit)]);
  return out;
}

}  // namespace

std::string format_capability_text(std::span<const std::int32_t> values) {
  std::string text;
  for (const std::int32_t v : values) {
    char field[16];
    const int n = std::snprintf(field, sizeof field, "%4d|", static_cast<int>(v));
    // Stops at the first value whose text would pass kCapabilityTextMax, so later values are
    // dropped rather than cut mid-field; 7 becomes "   7|".
    if (n <= 0 || text.size() + static_cast<std::size_t>(n) > kCapabilityTextMax) break;
    text.append(field, static_cast<std::size_t>(n));
  }
  return text;
}

UsbCapabilityItems decode_usb_capability_reply(Bytes reply) {
  UsbCapabilityItems out;
  // A reply no longer than the six-byte header is reported as Nothing; a longer one that fails the
  // record check keeps out's default kind.
  if (reply.size() <= kRecordHeaderSize) {
    out.kind = UsbCapabilityReply::Nothing;
    return out;
  }
  if (!status_record_accepted(reply, kCapabilityRecordTag)) return out;
  out.kind = UsbCapabilityReply::Items;
  // Only the first kCapabilityItemCount positions have names, so later entries are ignored.
  const int entries =
      std::min(status_record_entries(reply, kCapabilityRecordTag), static_cast<int>(kCapabilityItemCount));
  for (int i = 0; i < entries; ++i) {
    const auto e = status_record_entry(reply, i);
    std::vector<std::int32_t> values;
    // An unreadable entry still adds an empty list, keeping each list at the position of its name.
    if (e) {
      // Values past the longest text the printer data holds could never be stored.
      const int count = std::clamp<int>(e->count, 0, static_cast<int>(kCapabilityTextMax / 2));
      for (int k = 0; k < count; ++k)
        values.push_back(status_element_value(reply, e->type, e->count, e->value_or_offset, k));
    }
    out.items.push_back(std::move(values));
  }
  return out;
}

std::vector<std::int32_t> decode_snmp_capability_item(Bytes block, int item) {
  // bit_table and the byte reads below index up to kPpmByte without their own checks, so only a
  // block of exactly the expected size is read.
  if (block.size() != kSnmpCapabilityBlockSize) return {};
  switch (item) {
    case 7:  // PAPER
      return bit_table(block, kPaperFirst, kPaperBits);
    case 8: {  // MEDIATYPE: codes 0-27, the top nibble of the last byte carries nothing
      std::vector<std::int32_t> out;
      for (std::size_t i = 0; i < kMediaBytes; ++i)
        for (int bit = 0; bit < 8; ++bit) {
          // For example, bit 3 of byte 8 (i = 1) gives code 11.
          const auto code = static_cast<std::int32_t>(8 * i) + bit;
          if (code < static_cast<std::int32_t>(kMediaCodes) && (block[kMediaFirst + i] >> bit & 1) != 0)
            out.push_back(code);
        }
      return out;
    }
    case 1: {  // TRAY: the trays fitted, at least the one that is always there
      int trays = 0;
      // Counts bits 0-4 of the tray byte: 0x07 gives 3; a byte with none of them set still reports
      // one tray.
      for (int bit = 0; bit < 5; ++bit) trays += block[kTrayByte] >> bit & 1;
      return {std::max(trays, 1)};
    }
    case 2:  // ACCESSORY: 1 for a duplex unit, else no value
      return (block[kAccessoryByte] & 1) != 0 ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{};
    case 9:  // FEATURE
      return bit_table(block, kFeatureFirst, kFeatureBits);
    case 10:  // PPM
      return {static_cast<std::int32_t>(block[kPpmByte])};
    default:
      return {};
  }
}

namespace {

template <std::size_t Rows>
void set_bits(std::array<std::uint8_t, kSnmpCapabilityBlockSize>& block, std::size_t first,
              const std::array<std::array<std::int16_t, 8>, Rows>& table, std::int32_t code) {
  for (std::size_t row = 0; row < Rows; ++row)
    for (std::size_t bit = 0; bit < 8; ++bit)
      if (table[row][bit] == code)
        block[first + row] = static_cast<std::uint8_t>(block[first + row] | 1u << bit);
}

}  // namespace

std::array<std::uint8_t, kSnmpCapabilityBlockSize> encode_snmp_capability_block(
    const std::vector<std::vector<std::int32_t>>& items) {
  std::array<std::uint8_t, kSnmpCapabilityBlockSize> block{};
  auto item = [&](int i) -> std::span<const std::int32_t> {
    return static_cast<std::size_t>(i) < items.size()
               ? std::span<const std::int32_t>(items[static_cast<std::size_t>(i)])
               : std::span<const std::int32_t>();
  };
  // set_bits marks every position holding the code, so 142 sets two bits.
  for (const std::int32_t code : item(7)) set_bits(block, kPaperFirst, kPaperBits, code);
  for (const std::int32_t code : item(8))
    if (code >= 0 && code < static_cast<std::int32_t>(kMediaCodes))
      block[kMediaFirst + static_cast<std::size_t>(code) / 8] = static_cast<std::uint8_t>(
          block[kMediaFirst + static_cast<std::size_t>(code) / 8] | 1u << (code % 8));
  if (!item(1).empty())
    block[kTrayByte] = static_cast<std::uint8_t>((1u << std::clamp(item(1)[0], 0, 5)) - 1);
  for (const std::int32_t v : item(2))
    if (v == 1) block[kAccessoryByte] = 1;
  for (const std::int32_t code : item(9)) set_bits(block, kFeatureFirst, kFeatureBits, code);
  // Only the low byte of the PPM value is kept.
  if (!item(10).empty()) block[kPpmByte] = static_cast<std::uint8_t>(item(10)[0]);
  return block;
}

}  // namespace nx
