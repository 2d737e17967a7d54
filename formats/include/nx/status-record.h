// The printer's status and capability records and the two queries that ask for them.
//
// Both records share one layout, little-endian:
//
//   bytes 0-1      not interpreted
//   bytes 2-3      record tag: 10 status record, 20 capability record
//   bytes 4-5      entry count N (signed)
//   6 + 8*i        entry tag (signed 16-bit; for a status record the status category)
//   8 + 8*i        element type (signed 16-bit)
//   10 + 8*i       element count (signed 16-bit)
//   12 + 8*i       value, or the offset of the values from the record start (signed 16-bit)
//   the rest       value arrays and zero-terminated texts the entries point at
//
// A record is outside input: it is read byte by byte, and every offset and size is checked against
// the bytes actually received. Nothing here reads past them, whatever the record says.
//
// The writer (StatusRecordWriter) builds records the way the printer does; the printer emulator
// and the tests use it, so reader and writer are tested against each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nx {

// ---- the queries ----
// The status query: 0x0B 0x05 0x31 0x00 0xBF and " LM 06/08/10" (a leading space). 17 bytes.
inline constexpr std::string_view kStatusQueryCommand{"\x0b\x05\x31\x00\xbf LM 06/08/10", 17};
// The capability query: UEL "@PJL" "@PJL INFO CONFIG" UEL. 42 bytes.
inline constexpr std::string_view kCapabilityQueryCommand =
    "\x1b%-12345X@PJL\r\n@PJL INFO CONFIG\r\n\x1b%-12345X";
static_assert(kStatusQueryCommand.size() == 17 && kCapabilityQueryCommand.size() == 42);

// ---- the records ----
inline constexpr std::int16_t kStatusRecordTag = 10;
inline constexpr std::int16_t kCapabilityRecordTag = 20;
inline constexpr std::size_t kStatusReplyMax = 96;       // bytes read for a status reply
inline constexpr std::size_t kCapabilityReplyMax = 512;  // bytes read for a capability reply
inline constexpr std::size_t kRecordHeaderSize = 6;      // up to the first entry
inline constexpr std::size_t kRecordEntrySize = 8;
inline constexpr std::size_t kRecordMinSize = 7;  // a shorter reply is no record

// Element types of an entry.
inline constexpr std::int16_t kElementByte = 1;   // unsigned bytes
inline constexpr std::int16_t kElementText = 2;   // bytes of a zero-terminated text
inline constexpr std::int16_t kElementShort = 3;  // signed 16-bit values
inline constexpr std::int16_t kElementLong = 4;   // signed 32-bit values

// The status category whose text entry names a job stored on the printer.
inline constexpr std::int16_t kStoreJobNameTag = 21;

struct StatusRecordEntry {
  std::int16_t tag = 0;              // the status category (status record) or unused (capability)
  std::int16_t type = 0;             // kElement*
  std::int16_t count = 0;            // elements
  std::int16_t value_or_offset = 0;  // the value itself when the elements fit in two bytes
};

// The record's tag (bytes 2-3), or nothing when fewer than 4 bytes arrived.
std::optional<std::int16_t> status_record_tag(std::span<const std::uint8_t> record);

// Whether the record is one of `expected_tag`: at least kRecordMinSize bytes, at least 8*N bytes
// for N entries (a negative N never passes), and the tag.
bool status_record_accepted(std::span<const std::uint8_t> record, std::int16_t expected_tag);

// The number of entries that lie wholly inside the received bytes: N of an accepted record, less
// when the record's end cuts an entry. 0 for a record that is not accepted.
int status_record_entries(std::span<const std::uint8_t> record, std::int16_t expected_tag);

// Entry `i` (0 <= i < status_record_entries). Nothing when it does not lie inside the record.
std::optional<StatusRecordEntry> status_record_entry(std::span<const std::uint8_t> record, int i);

// Bytes per element of a type: 1 for types 1 and 2, 2 for type 3, 4 for type 4, 2 for any other.
int status_element_size(std::int16_t type);

// Element `index` of an entry. When size * count is 2 or less the value field is the value of
// every element. Otherwise the field is the offset of an array from the record start: type 1 gives
// the unsigned byte at offset + index, type 3 the signed 16-bit value at offset + 2*index, type 4
// the signed 32-bit value at offset + 4*index; type 2 and other types give 0. A value that would
// lie outside the record (a negative offset, an index beyond the count, the record's end) is 0.
std::int32_t status_element_value(std::span<const std::uint8_t> record, std::int16_t type, std::int16_t count,
                                  std::int16_t value_or_offset, int index);

// The zero-terminated text at `offset` of the record, without its terminator. A text that reaches
// the record's end without a terminator ends there (the received record is taken as followed by a
// zero byte); an offset outside the record gives an empty text.
std::string_view status_record_text(std::span<const std::uint8_t> record, std::int16_t offset);

// ---- the capability items ----
// Position i of a capability record is stored under the i-th name; later positions are ignored.
// The same names as the printer data's (nx/capability.h, in UTF-16 there); a name of its own so
// that code using both headers sees no clash.
inline constexpr std::string_view kCapabilityRecordItemNames[] = {
    "MARGIN",   "TRAY",  "ACCESSORY", "RESOLUTION", "PERSONALITY", "COLORMODE",
    "BITDEPTH", "PAPER", "MEDIATYPE", "FEATURE",    "PPM"};
inline constexpr std::size_t kCapabilityItemCount = std::size(kCapabilityRecordItemNames);

// ---- building records (the printer's side) ----
class StatusRecordWriter {
 public:
  explicit StatusRecordWriter(std::int16_t record_tag) : tag_(record_tag) {}

  // An entry whose elements fit in its value field (size * count <= 2).
  void inline_entry(std::int16_t tag, std::int16_t type, std::int16_t count, std::int16_t value);
  // An entry of `values.size()` elements of `type` (1, 3 or 4) stored behind the entries. Elements
  // that fit in two bytes together go into the value field (the reader finds them there), so
  // they must all be equal then: the first one is written.
  void array_entry(std::int16_t tag, std::int16_t type, std::span<const std::int32_t> values);
  // A type-2 entry pointing at a zero-terminated text behind the entries; an empty text gives the
  // value 0 (no name).
  void text_entry(std::int16_t tag, std::string_view text);

  // The record (at least kRecordMinSize bytes: a record without entries gets a zero byte after
  // its head). Offsets are 16-bit: a record longer than 32767 bytes cannot be addressed and
  // yields an empty result.
  std::vector<std::uint8_t> bytes() const;

 private:
  struct Pending {
    StatusRecordEntry entry;
    std::vector<std::uint8_t> payload;  // stored behind the entries; empty for inline entries
  };
  std::int16_t tag_;
  std::vector<Pending> entries_;
};

}  // namespace nx
