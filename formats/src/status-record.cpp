// Reading and building the printer's status and capability records, byte by byte.
#include "nx/status-record.h"

#include <algorithm>
#include <cstring>

namespace nx {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The signed 16-bit value at `offset`, or nothing when its two bytes are not both inside.
std::optional<std::int16_t> s16_at(Bytes b, std::size_t offset) {
  if (offset > b.size() || b.size() - offset < 2) return std::nullopt;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[offset] | (b[offset + 1] << 8)));
}

std::optional<std::int32_t> s32_at(Bytes b, std::size_t offset) {
  if (offset > b.size() || b.size() - offset < 4) return std::nullopt;
  const std::uint32_t u =
      static_cast<std::uint32_t>(b[offset]) | (static_cast<std::uint32_t>(b[offset + 1]) << 8) |
      (static_cast<std::uint32_t>(b[offset + 2]) << 16) | (static_cast<std::uint32_t>(b[offset + 3]) << 24);
  return static_cast<std::int32_t>(u);
}

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  out[at] = static_cast<std::uint8_t>(u & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

}  // namespace

std::optional<std::int16_t> status_record_tag(Bytes record) {
  return s16_at(record, 2);
}

bool status_record_accepted(Bytes record, std::int16_t expected_tag) {
  if (record.size() < kRecordMinSize) return false;
  const std::int16_t n = *s16_at(record, 4);
  if (n < 0 || record.size() < kRecordEntrySize * static_cast<std::size_t>(n)) return false;
  return *status_record_tag(record) == expected_tag;
}

// The acceptance rule counts 8 bytes per entry from the record start, while the entries begin at
// byte 6: an accepted record may still end inside its last entry. Such an entry is not read,
// rather than read with the bytes that never arrived.
int status_record_entries(Bytes record, std::int16_t expected_tag) {
  if (!status_record_accepted(record, expected_tag)) return 0;
  const auto n = static_cast<std::size_t>(*s16_at(record, 4));
  const std::size_t whole = (record.size() - kRecordHeaderSize) / kRecordEntrySize;
  return static_cast<int>(n < whole ? n : whole);
}

std::optional<StatusRecordEntry> status_record_entry(Bytes record, int i) {
  if (i < 0) return std::nullopt;
  const std::size_t at = kRecordHeaderSize + kRecordEntrySize * static_cast<std::size_t>(i);
  auto tag = s16_at(record, at), type = s16_at(record, at + 2), count = s16_at(record, at + 4),
       value = s16_at(record, at + 6);
  if (!tag || !type || !count || !value) return std::nullopt;
  return StatusRecordEntry{*tag, *type, *count, *value};
}

int status_element_size(std::int16_t type) {
  switch (type) {
    case kElementByte:
    case kElementText:
      return 1;
    case kElementShort:
      return 2;
    case kElementLong:
      return 4;
    default:
      return 2;
  }
}

std::int32_t status_element_value(Bytes record, std::int16_t type, std::int16_t count,
                                  std::int16_t value_or_offset, int index) {
  const int size = status_element_size(type);
  if (size * count <= 2) return value_or_offset;  // also a count of 0 or less: nothing to address
  if (index < 0 || index >= count || value_or_offset < 0) return 0;
  const std::size_t at = static_cast<std::size_t>(value_or_offset) + static_cast<std::size_t>(size) * index;
  switch (type) {
    case kElementByte:
      return at < record.size() ? record[at] : 0;
    case kElementShort:
      return s16_at(record, at).value_or(0);
    case kElementLong:
      return s32_at(record, at).value_or(0);
    default:
      return 0;
  }
}

std::string_view status_record_text(Bytes record, std::int16_t offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= record.size()) return {};
  const auto* start = reinterpret_cast<const char*>(record.data()) + offset;
  const std::size_t room = record.size() - static_cast<std::size_t>(offset);
  const void* zero = std::memchr(start, 0, room);
  return {start, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : room};
}

void StatusRecordWriter::inline_entry(std::int16_t tag, std::int16_t type, std::int16_t count,
                                      std::int16_t value) {
  entries_.push_back({{tag, type, count, value}, {}});
}

void StatusRecordWriter::array_entry(std::int16_t tag, std::int16_t type,
                                     std::span<const std::int32_t> values) {
  const int size = status_element_size(type);
  // Elements that fit in two bytes are read from the value field, so they are written there.
  if (size * static_cast<int>(values.size()) <= 2) {
    inline_entry(tag, type, static_cast<std::int16_t>(values.size()),
                 static_cast<std::int16_t>(values.empty() ? 0 : values[0]));
    return;
  }
  Pending p{{tag, type, static_cast<std::int16_t>(values.size()), 0}, {}};
  for (std::int32_t v : values) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int b = 0; b < size; ++b) p.payload.push_back(static_cast<std::uint8_t>((u >> (8 * b)) & 0xFF));
  }
  entries_.push_back(std::move(p));
}

void StatusRecordWriter::text_entry(std::int16_t tag, std::string_view text) {
  Pending p{{tag, kElementText, static_cast<std::int16_t>(text.size() + 1), 0}, {}};
  if (!text.empty()) {
    p.payload.assign(text.begin(), text.end());
    p.payload.push_back(0);
  }
  entries_.push_back(std::move(p));
}

std::vector<std::uint8_t> StatusRecordWriter::bytes() const {
  std::size_t size = kRecordHeaderSize + kRecordEntrySize * entries_.size();
  for (const auto& p : entries_) size += p.payload.size();
  if (size > 32767 || entries_.size() > 32767) return {};
  // A record without entries is padded with a zero byte to the shortest length a reader accepts.
  std::vector<std::uint8_t> out(std::max(size, kRecordMinSize), 0);
  put16(out, 2, tag_);
  put16(out, 4, static_cast<std::int32_t>(entries_.size()));
  std::size_t tail = kRecordHeaderSize + kRecordEntrySize * entries_.size();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto& p = entries_[i];
    const std::size_t at = kRecordHeaderSize + kRecordEntrySize * i;
    put16(out, at, p.entry.tag);
    put16(out, at + 2, p.entry.type);
    put16(out, at + 4, p.entry.count);
    if (p.payload.empty()) {
      put16(out, at + 6, p.entry.value_or_offset);
    } else {
      put16(out, at + 6, static_cast<std::int32_t>(tail));
      std::memcpy(out.data() + tail, p.payload.data(), p.payload.size());
      tail += p.payload.size();
    }
  }
  return out;
}

}  // namespace nx
