// Members of the settings record by name, as text.
#include "nx/settings-fields.h"

#include <cstring>
#include <limits>

#include "ascii-private.h"
#include "nx/strings.h"

namespace nx {
namespace {

using ascii::equal_ci;

// Byte views of the record, to which a field's offset is added. Members are read and written byte
// by byte because their offsets need not be aligned.
const BYTE* bytes_of(const ENVIRONMENT& pdm) {
  return reinterpret_cast<const BYTE*>(&pdm);
}
BYTE* bytes_of(ENVIRONMENT& pdm) {
  return reinterpret_cast<BYTE*>(&pdm);
}

// Assembles size bytes, least significant first. Size must be 8 or less.
unsigned long long read_le(const BYTE* p, std::size_t size) {
  unsigned long long v = 0;
  for (std::size_t i = 0; i < size; ++i) v |= static_cast<unsigned long long>(p[i]) << (8 * i);
  return v;
}

// Keeps only the low size bytes of v, so a negative value is stored in two's complement.
void write_le(BYTE* p, std::size_t size, unsigned long long v) {
  for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Flips and subtracts the sign bit. For size 2, 0xFFFE gives 0x7FFE - 0x8000 = -2, and 0x7FFE
// stays 32766.
long long sign_extend(unsigned long long v, std::size_t size) {
  const unsigned bits = static_cast<unsigned>(8 * size);
  const unsigned long long sign = 1ULL << (bits - 1);
  return static_cast<long long>((v ^ sign) - sign);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal or 0x-hexadecimal integer with an optional sign, at most 64 bits of magnitude.
bool parse_integer(std::string_view text, long long& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  // The prefix needs a digit after it, so a lone "0x" stays decimal and is then rejected at the
  // 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  unsigned long long v = 0;
  for (char c : text) {
    const int d = hex_digit(c);
    // A letter digit is refused in decimal because its value is not below the base.
    if (d < 0 || static_cast<unsigned>(d) >= base) return false;
    // Rejects the digit that would overflow 64 bits before the multiply is done.
    if (v > (std::numeric_limits<unsigned long long>::max() - static_cast<unsigned>(d)) / base) return false;
    v = v * base + static_cast<unsigned>(d);
  }
  // The magnitude must fit long long, so the most negative long long cannot be parsed.
  if (v > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return false;
  value = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
  return true;
}

std::string quoted(std::string_view s) {
  return "'" + std::string(s) + "'";
}

}  // namespace

// The exact spelling is tried first, so a name wins over another that differs from it only in
// case. Then a case-insensitive match is taken.
const SettingsField* find_settings_field(std::string_view name) {
  for (const SettingsField& f : kSettingsFields) {
    if (f.name == name) return &f;
  }
  for (const SettingsField& f : kSettingsFields) {
    if (equal_ci(f.name, name)) return &f;
  }
  return nullptr;
}

bool get_settings_field(const ENVIRONMENT& pdm, std::string_view name, std::string& value,
                        std::string& error) {
  const SettingsField* f = find_settings_field(name);
  if (f == nullptr) {
    error =
        "unknown settings field " + quoted(name) + " (names are those of the settings record, e.g. dmCopies)";
    return false;
  }
  const BYTE* p = bytes_of(pdm) + f->offset;
  switch (f->kind) {
    case FieldKind::Signed:
      // The bytes are read unsigned and then sign-extended to the field's width.
      value = std::to_string(sign_extend(read_le(p, f->size), f->size));
      break;
    case FieldKind::Unsigned:
      value = std::to_string(read_le(p, f->size));
      break;
    case FieldKind::Text:
      // Text fields hold UTF-16 units, so size is halved into a character count.
      value = text_field_utf8(&pdm, TextField{f->offset, f->size / 2});
      break;
    case FieldKind::Bytes: {
      static constexpr char kHex[] = "0123456789abcdef";
      value.clear();
      for (std::size_t i = 0; i < f->size; ++i) {
        // Each byte becomes two lowercase hex digits, in memory order.
        value.push_back(kHex[p[i] >> 4]);
        value.push_back(kHex[p[i] & 0xF]);
      }
      break;
    }
  }
  return true;
}

bool set_settings_field(ENVIRONMENT& pdm, std::string_view name, std::string_view value, std::string& error) {
  const SettingsField* f = find_settings_field(name);
  if (f == nullptr) {
    error =
        "unknown settings field " + quoted(name) + " (names are those of the settings record, e.g. dmCopies)";
    return false;
  }
  BYTE* p = bytes_of(pdm) + f->offset;
  switch (f->kind) {
    case FieldKind::Signed:
    case FieldKind::Unsigned: {
      long long v = 0;
      if (!parse_integer(value, v)) {
        error = std::string(f->name) + ": " + quoted(value) + " is not a whole number";
        return false;
      }
      const unsigned bits = static_cast<unsigned>(8 * f->size);
      // Limits follow the field's width. A 2-byte signed field takes -32768..32767, and a 2-byte
      // unsigned one takes 0..65535.
      const long long lo = f->kind == FieldKind::Signed ? -(1LL << (bits - 1)) : 0;
      const long long hi = f->kind == FieldKind::Signed ? (1LL << (bits - 1)) - 1 : (1LL << bits) - 1;
      if (v < lo || v > hi) {
        error = std::string(f->name) + ": " + std::to_string(v) + " does not fit the field (" +
                (f->kind == FieldKind::Signed ? "signed " : "unsigned ") + std::to_string(bits) + "-bit, " +
                std::to_string(lo) + ".." + std::to_string(hi) + ")";
        return false;
      }
      write_le(p, f->size, static_cast<unsigned long long>(v));
      return true;
    }
    case FieldKind::Text: {
      std::u16string text;
      if (!utf8_to_utf16(value, text)) {
        error = std::string(f->name) + ": the text is not valid UTF-8";
        return false;
      }
      const std::size_t chars = f->size / 2;
      if (text.find(u'\0') != std::u16string::npos) {
        error = std::string(f->name) + ": the text holds a NUL character";
        return false;
      }
      // One unit is kept for the terminating zero, so a 64-byte field holds at most 31 units. Too
      // long a text is refused rather than cut.
      if (text.size() >= chars) {
        error = std::string(f->name) + ": the text has " + std::to_string(text.size()) +
                " UTF-16 units but the field holds at most " + std::to_string(chars - 1);
        return false;
      }
      write_text_field(&pdm, TextField{f->offset, chars}, text);
      return true;
    }
    case FieldKind::Bytes: {
      // Fewer pairs than the field holds are allowed: the bytes after them stay zero from the
      // initialiser and are written too.
      if (value.size() % 2 != 0 || value.size() / 2 > f->size) {
        error = std::string(f->name) + ": give at most " + std::to_string(f->size) +
                " bytes as pairs of hexadecimal digits";
        return false;
      }
      BYTE bytes[64] = {};
      static_assert(sizeof(PRIVDEVMODE::reserved1) <= sizeof(bytes));
      for (std::size_t i = 0; i < value.size() / 2; ++i) {
        const int hi = hex_digit(value[2 * i]);
        const int lo = hex_digit(value[2 * i + 1]);
        if (hi < 0 || lo < 0) {
          error = std::string(f->name) + ": " + quoted(value) + " is not hexadecimal";
          return false;
        }
        bytes[i] = static_cast<BYTE>(hi << 4 | lo);
      }
      // The full field width is always written, so any earlier bytes beyond the given pairs are
      // cleared.
      std::memcpy(p, bytes, f->size);
      return true;
    }
  }
  error = std::string(f->name) + ": field of unknown kind";
  return false;
}

// The text is split at the first '=', so the value may itself contain '='. An empty name fails the
// field lookup.
bool set_settings_field(ENVIRONMENT& pdm, std::string_view assignment, std::string& error) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string_view::npos) {
    error = quoted(assignment) + " is not of the form name=value";
    return false;
  }
  return set_settings_field(pdm, assignment.substr(0, eq), assignment.substr(eq + 1), error);
}

}  // namespace nx
