// Text members of the job settings record, copied code unit by code unit through bytes because
// several members start at odd offsets and records from outside may sit at any address.
#include <cstring>

#include "nx/settings-record.h"
#include "nx/strings.h"

namespace nx {
namespace {

WCHAR unit_at(const BYTE* p, std::size_t i) {
  // Little-endian, as stored.
  return static_cast<WCHAR>(p[2 * i] | (p[2 * i + 1] << 8));
}

bool is_high_surrogate(WCHAR c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

}  // namespace

std::size_t text_field_length(const void* record, TextField f) {
  const BYTE* p = static_cast<const BYTE*>(record) + f.offset;
  for (std::size_t i = 0; i < f.chars; ++i) {
    if (unit_at(p, i) == 0) return i;
  }
  return f.chars;
}

std::u16string read_text_field(const void* record, TextField f) {
  const BYTE* p = static_cast<const BYTE*>(record) + f.offset;
  std::u16string text;
  const std::size_t n = text_field_length(record, f);
  text.reserve(n);
  for (std::size_t i = 0; i < n; ++i) text.push_back(unit_at(p, i));
  return text;
}

void write_text_field(void* record, TextField f, std::u16string_view text) {
  if (f.chars == 0) return;
  BYTE* p = static_cast<BYTE*>(record) + f.offset;
  std::size_t n = text.size();
  if (const std::size_t nul = text.find(u'\0'); nul != std::u16string_view::npos) n = nul;
  if (n > f.chars - 1) {
    n = f.chars - 1;
    // A cut between the halves of a surrogate pair would leave half a character behind.
    if (n > 0 && is_high_surrogate(text[n - 1])) --n;
  }
  std::memset(p, 0, f.chars * sizeof(WCHAR));
  for (std::size_t i = 0; i < n; ++i) {
    p[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
    p[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
}

std::string text_field_utf8(const void* record, TextField f) {
  return to_utf8(read_text_field(record, f));
}

}  // namespace nx
