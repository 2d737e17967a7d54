// The status and capability record readers, fed arbitrary replies.
//
// Input: byte 0 picks the record tag the reader expects (status or capability); the rest is the
// reply. Checked: the entries counted lie inside the reply; every element value of every entry,
// at every index up to the entry's count and a few outside it, is read without touching a byte
// outside the reply (ASan watches an exactly-sized copy); a text ends inside the reply. Then the
// status code list is walked for its tokens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "nx/status-list.h"
#include "nx/status-record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::int16_t tag = (data[0] & 1) ? nx::kCapabilityRecordTag : nx::kStatusRecordTag;
  // An exact copy, so that a read one byte past the reply is caught.
  const std::size_t n = size - 1;
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[n == 0 ? 1 : n]);
  if (n > 0) std::memcpy(copy.get(), data + 1, n);
  const std::span<const std::uint8_t> record(copy.get(), n);

  const int entries = nx::status_record_entries(record, tag);
  if (entries < 0 ||
      (entries > 0 && nx::kRecordHeaderSize + nx::kRecordEntrySize * static_cast<std::size_t>(entries) > n))
    std::abort();
  if (entries > 0 && !nx::status_record_accepted(record, tag)) std::abort();
  for (int i = 0; i < entries; ++i) {
    const auto e = nx::status_record_entry(record, i);
    if (!e) std::abort();
    const int last = e->count < 0 ? 2 : (e->count > 300 ? 300 : e->count) + 2;
    for (int index = -2; index < last; ++index)
      (void)nx::status_element_value(record, e->type, e->count, e->value_or_offset, index);
    const std::string_view text = nx::status_record_text(record, e->value_or_offset);
    if (!text.empty() && (text.data() < reinterpret_cast<const char*>(copy.get()) ||
                          text.data() + text.size() > reinterpret_cast<const char*>(copy.get()) + n))
      std::abort();
  }
  // The same bytes read as a status code list.
  std::u16string list;
  for (std::size_t i = 0; i + 1 < n; i += 2)
    list.push_back(static_cast<char16_t>(copy[i] | (copy[i + 1] << 8)));
  const auto tokens = nx::split_status_list(list);
  (void)tokens;
  return 0;
}
