// The printer profile reader and the typed value assignments of the command line.
#include "nx/printer-profile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "nx/bar-list.h"
#include "nx/strings.h"

namespace nx::profile {
namespace {

using nx::spool::PrinterDataValue;

// '\r' counts as a blank, so a file with CRLF line ends reads like one with LF ends; '\n' is not
// needed here because read() splits lines before any word is taken.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The next blank-separated word of `rest` (removed from it).
std::string_view next_word(std::string_view& rest) {
  rest = trim(rest);
  // Leading blanks are skipped first; on an empty or all-blank rest the word is empty and rest
  // ends empty.
  std::size_t end = 0;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  std::string_view word = rest.substr(0, end);
  // The blank after the word stays in rest, so callers trim or call next_word again before using
  // it.
  rest.remove_prefix(end);
  return word;
}

// Parses an unsigned 32-bit number, decimal or 0x-hexadecimal.
bool parse_dword(std::string_view text, DWORD& out) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (v > std::numeric_limits<DWORD>::max()) return false;
  out = static_cast<DWORD>(v);
  return true;
}

// A list number: decimal (with a sign), or 0x-hexadecimal for the model lists whose entries carry
// attribute bits above the low byte (a paper's trays and duplex, a tray's media), which read far
// better so. Hexadecimal numbers are at most 0x7FFFFFFF: the list holds signed numbers.
bool parse_list_number(std::string_view text, LONG& out) {
  // Hexadecimal goes through parse_dword and is capped at 0x7FFFFFFF, so "0x80000000" fits a DWORD
  // but is refused here because a list entry is a signed LONG.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    DWORD v = 0;
    if (!parse_dword(text, v) || v > 0x7FFFFFFFu) return false;
    out = static_cast<LONG>(v);
    return true;
  }
  // from_chars takes a leading '-' but no '+', so a '+' is removed by hand; a lone "+" leaves an
  // empty text, which the check on the next line refuses.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 10);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A text as the installation writes it: UTF-16LE, zero-filled to 520 bytes.
std::vector<BYTE> stored_text(std::u16string_view text) {
  // Precondition: text has at most kMaxTextChars (259) code units, checked by every caller, so at
  // most 518 bytes are written and the last two stay zero as the terminator. Example: "0.1" fills
  // 6 bytes, followed by 514 zero bytes.
  std::vector<BYTE> bytes(kStoredTextBytes, 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  return bytes;
}

// The text of a REG_SZ value: up to its first zero code unit.
std::u16string read_text(const std::vector<BYTE>& data) {
  std::u16string text;
  // Reads little-endian code units, ignores an odd last byte, and takes the whole data as text
  // when it holds no zero unit.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// Shared by the profile reader (through take_name), make_value and parse_assignment, so names from
// files and from the command line follow one rule; the length is counted in UTF-16 code units.
bool check_name(std::u16string_view name, std::string& error) {
  if (name.empty()) {
    error = "the value has no name";
    return false;
  }
  if (name.size() > kMaxNameChars) {
    error = "the value name is longer than " + std::to_string(kMaxNameChars) + " characters";
    return false;
  }
  for (char16_t c : name) {
    if (c < 0x20 || c == 0x7F) {
      error = "the value name contains a control character";
      return false;
    }
  }
  return true;
}

bool make_text_value(std::u16string_view name, std::string_view text, PrinterDataValue& out,
                     std::string& error) {
  std::u16string wide;
  if (!utf8_to_utf16(text, wide)) {
    error = "the text of " + to_utf8(name) + " is not valid UTF-8";
    return false;
  }
  // A zero unit would end the text early when read back by read_text, so it is refused rather than
  // stored.
  if (wide.find(u'\0') != std::u16string::npos) {
    error = "the text of " + to_utf8(name) + " contains a zero character";
    return false;
  }
  // The limit is counted after conversion, in UTF-16 code units, so a character outside the Basic
  // Multilingual Plane counts as two.
  if (wide.size() > kMaxTextChars) {
    error = "the text of " + to_utf8(name) + " is longer than " + std::to_string(kMaxTextChars) +
            " characters, more than the drivers read";
    return false;
  }
  out = PrinterDataValue{std::u16string(name), REG_SZ, stored_text(wide)};
  return true;
}

bool make_list_value(std::u16string_view name, std::string_view text, PrinterDataValue& out,
                     std::string& error) {
  std::vector<LONG> numbers;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (is_blank(text[i]) || text[i] == ',' || text[i] == '|')) ++i;
    std::size_t j = i;
    while (j < text.size() && !(is_blank(text[j]) || text[j] == ',' || text[j] == '|')) ++j;
    // Only trailing separators remain here; an empty or all-separator text yields an empty list,
    // which is allowed.
    if (j == i) break;
    LONG v = 0;
    if (!parse_list_number(text.substr(i, j - i), v)) {
      // numbers.size() + 1 is the position of the failing item, counted from 1.
      error = "item " + std::to_string(numbers.size() + 1) + " of the list " + to_utf8(name) +
              " is not a whole number: write decimal or 0x-hexadecimal numbers separated by blanks or commas";
      return false;
    }
    numbers.push_back(v);
    i = j;
  }
  const std::u16string list = format_bar_list(numbers);
  // The limit applies to the formatted text, not to what was typed, because the stored form is
  // what the drivers read.
  if (list.size() > kMaxTextChars) {
    error = "the list " + to_utf8(name) + " is longer than " + std::to_string(kMaxTextChars) +
            " characters in its stored form; the drivers would read only part of it";
    return false;
  }
  out = PrinterDataValue{std::u16string(name), REG_SZ, stored_text(list)};
  return true;
}

bool make_hex_value(std::u16string_view name, std::string_view text, PrinterDataValue& out,
                    std::string& error) {
  // An optional 0x prefix is dropped; "0x" alone leaves an empty text and fails the next check.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() % 2 != 0) {
    error = "the bytes of " + to_utf8(name) + " must be an even, non-zero number of hexadecimal digits";
    return false;
  }
  // The limit of 1024 bytes is 2048 digits; the length checks come before the digit check, so
  // "abc" is refused for its odd length.
  if (text.size() / 2 > kMaxBinaryBytes) {
    error = "the value " + to_utf8(name) + " is longer than " + std::to_string(kMaxBinaryBytes) + " bytes";
    return false;
  }
  std::vector<BYTE> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) {
      error = "the bytes of " + to_utf8(name) + " must be hexadecimal digits (0-9, a-f)";
      return false;
    }
    // Two digits make one byte, high digit first: "0a1B" gives 0x0A 0x1B.
    bytes.push_back(static_cast<BYTE>(hi * 16 + lo));
  }
  out = PrinterDataValue{std::u16string(name), REG_BINARY, std::move(bytes)};
  return true;
}

// The NAME field of a profile line: one word or a double-quoted text.
bool take_name(std::string_view& rest, std::u16string& name, std::string& error) {
  rest = trim(rest);
  std::string_view word;
  if (!rest.empty() && rest.front() == '"') {
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) {
      error = "the quoted name has no closing '\"'";
      return false;
    }
    word = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    // The closing quote must be followed by a blank or by the end of the line, so "\"A\"B 1" is
    // refused instead of being read as name A with value B 1.
    if (!rest.empty() && !is_blank(rest.front())) {
      error = "put a blank between the quoted name and the value";
      return false;
    }
  } else {
    word = next_word(rest);
  }
  if (word.empty()) {
    error = "the entry has no name: write TYPE NAME VALUE";
    return false;
  }
  if (!utf8_to_utf16(word, name)) {
    error = "the name is not valid UTF-8";
    return false;
  }
  return check_name(name, error);
}

// Fills the referenced profile line by line and stops at the first error, which leaves the values
// of earlier lines in out_; parse_profile clears only the two lists beforehand.
class ProfileReader {
 public:
  ProfileReader(std::string_view source, PrinterProfile& out) : source_(source), out_(out) {}

  bool read(std::string_view text, std::string& error) {
    if (text.size() > kMaxProfileBytes) {
      // kMaxProfileBytes >> 10 gives 1024 for 1 MiB.
      error = std::string(source_) + ": the file is larger than " + std::to_string(kMaxProfileBytes >> 10) +
              " KiB; is it a printer profile?";
      return false;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte order mark some editors add
    int number = 0;
    // Lines are numbered from 1. A last line without '\n' is still read, and a final '\n' adds no
    // empty line, because the text is empty after it.
    while (!text.empty()) {
      ++number;
      const std::size_t nl = text.find('\n');
      const std::string_view line = text.substr(0, nl);
      text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
      std::string why;
      if (!read_line(line, number, why)) {
        error = std::string(source_) + ", line " + std::to_string(number) + ": " + why;
        return false;
      }
    }
    return true;
  }

 private:
  bool read_line(std::string_view line, int number, std::string& error) {
    if (line.size() > kMaxLineBytes) {
      error = "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes";
      return false;
    }
    if (line.find('\0') != std::string_view::npos) {
      error = "the line contains a zero byte; is this a text file?";
      return false;
    }
    std::string_view rest = trim(line);
    // Blank and comment lines are checked only after the length and zero-byte checks, so those two
    // rules hold for comment lines too.
    if (rest.empty() || rest.front() == '#') return true;
    const std::string_view type = next_word(rest);
    // "printer" and "required" are tried before parse_value_type, which knows only the four value
    // types.
    if (type == "printer") return read_printer_key(rest, error);
    if (type == "required") return read_required(rest, number, error);
    ValueType vt;
    if (!parse_value_type(type, vt)) {
      error = "unknown type \"" + printable(type) + "\": use dword, sz, list, hex, required or printer";
      return false;
    }
    std::u16string name;
    if (!take_name(rest, name, error)) return false;
    const std::string_view value = trim(rest);
    // Only a list may be empty, as "list ACCESSORY" in the built-in profile is.
    if (value.empty() && vt != ValueType::List) {
      error = "the " + std::string(value_type_name(vt)) + " value " + to_utf8(name) + " has no value";
      return false;
    }
    // Uniqueness is checked before the value is made, so a repeated name is reported even when its
    // value is also malformed.
    if (!unique(name, error)) return false;
    PrinterDataValue v;
    if (!make_value(vt, name, value, v, error)) return false;
    out_.values.push_back(std::move(v));
    return true;
  }

  bool read_printer_key(std::string_view rest, std::string& error) {
    const std::string_view key = next_word(rest);
    const std::string_view value = trim(rest);
    // The value is the rest of the line, blanks inside kept, so a description or location may hold
    // several words.
    if (key.empty() || value.empty()) {
      error = "write printer KEY VALUE (keys: description, driver, comment, location, attributes)";
      return false;
    }
    std::u16string wide;
    if (!utf8_to_utf16(value, wide)) {
      error = "the " + std::string(key) + " is not valid UTF-8";
      return false;
    }
    // Keys compare case-sensitively and are not checked for repeats: a later line for the same key
    // replaces the earlier one. The UTF-8 check above applies to every key, including description
    // and attributes.
    if (key == "description") {
      out_.description = std::string(value);
    } else if (key == "driver") {
      out_.driver = wide;
    } else if (key == "comment") {
      out_.comment = wide;
    } else if (key == "location") {
      out_.location = wide;
    } else if (key == "attributes") {
      if (!parse_dword(value, out_.attributes)) {
        error = "the attributes must be a number (decimal or 0x-hexadecimal)";
        return false;
      }
    } else {
      error = "unknown printer key \"" + printable(key) +
              "\": use description, driver, comment, location or attributes";
      return false;
    }
    return true;
  }

  // The order is NAME, then TYPE, then the free text. Required names share one namespace with the
  // values, so a profile cannot both set a value and require it.
  bool read_required(std::string_view rest, int number, std::string& error) {
    RequiredValue r;
    r.line = number;
    if (!take_name(rest, r.name, error)) return false;
    const std::string_view type = next_word(rest);
    if (!parse_value_type(type, r.type)) {
      error = "write required NAME TYPE DESCRIPTION with TYPE dword, sz, list or hex";
      return false;
    }
    r.what = std::string(trim(rest));
    if (r.what.empty()) {
      error = "say what the required value " + to_utf8(r.name) + " is, after its type";
      return false;
    }
    if (!unique(r.name, error)) return false;
    out_.required.push_back(std::move(r));
    return true;
  }

  bool unique(std::u16string_view name, std::string& error) {
    // Names compare case-insensitively, so "NetPort" after "netport" is a repeat; both lists are
    // scanned for each new entry.
    const auto same = [&](std::u16string_view other) { return u16eq_ci(other, name); };
    const bool taken =
        std::any_of(out_.values.begin(), out_.values.end(), [&](const auto& v) { return same(v.name); }) ||
        std::any_of(out_.required.begin(), out_.required.end(), [&](const auto& r) { return same(r.name); });
    if (taken) {
      error = "the value " + to_utf8(name) + " is given twice (names ignore case)";
      return false;
    }
    return true;
  }

  // A word from the file for a message: at most 32 printable ASCII characters.
  static std::string printable(std::string_view word) {
    std::string s;
    // Every byte outside printable ASCII becomes one '?', so a UTF-8 character of several bytes
    // shows as several marks.
    for (char c : word.substr(0, 32)) s.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    return s;
  }

  // A view of the caller's source name; it must outlive the reader, which parse_profile keeps to
  // one call.
  std::string_view source_;
  PrinterProfile& out_;
};

}  // namespace

bool parse_value_type(std::string_view word, ValueType& out) {
  // The words are case-sensitive: "DWORD" is not a type.
  if (word == "dword") {
    out = ValueType::Dword;
  } else if (word == "sz") {
    out = ValueType::Sz;
  } else if (word == "list") {
    out = ValueType::List;
  } else if (word == "hex") {
    out = ValueType::Hex;
  } else {
    return false;
  }
  return true;
}

std::string_view value_type_name(ValueType type) {
  switch (type) {
    case ValueType::Dword:
      return "dword";
    case ValueType::Sz:
      return "sz";
    case ValueType::List:
      return "list";
    case ValueType::Hex:
      return "hex";
  }
  // Reached only by a value outside the enumeration; it names it as sz.
  return "sz";
}

DWORD registry_type(ValueType type) {
  switch (type) {
    case ValueType::Dword:
      return REG_DWORD;
    case ValueType::Hex:
      return REG_BINARY;
    case ValueType::Sz:
    case ValueType::List:
      return REG_SZ;
  }
  return REG_SZ;
}

bool make_value(ValueType type, std::u16string_view name, std::string_view text, PrinterDataValue& out,
                std::string& error) {
  // The name is checked again here because command-line assignments reach make_value without
  // take_name.
  if (!check_name(name, error)) return false;
  switch (type) {
    case ValueType::Dword: {
      DWORD v = 0;
      if (!parse_dword(trim(text), v)) {
        error = "the value of " + to_utf8(name) +
                " is not a number from 0 to 4294967295 (decimal or 0x-hexadecimal)";
        return false;
      }
      out = nx::spool::dword_value(name, v);
      return true;
    }
    case ValueType::Sz:
      // sz text is passed untrimmed, so the blanks of an assignment value are kept; dword and hex
      // are trimmed, and list skips blanks anyway.
      return make_text_value(name, text, out, error);
    case ValueType::List:
      return make_list_value(name, text, out, error);
    case ValueType::Hex:
      return make_hex_value(name, trim(text), out, error);
  }
  return false;
}

bool parse_assignment(std::string_view text, Assignment& out, std::string& error) {
  // out is reset first, so a failed parse leaves default fields rather than parts of an earlier
  // assignment.
  out = Assignment{};
  // The split is at the first '=', so the value may itself contain '='.
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    // The text is not quoted back: it may hold a key typed with the wrong separator.
    error = "an assignment needs \"=\": write TYPE:NAME=VALUE, e.g. dword:NetPort=9100";
    return false;
  }
  std::string_view left = text.substr(0, eq);
  // The colon is sought only left of '=', and the first colon ends the type. So "sz:a:b=1" sets
  // the name "a:b", while "a:b=1" fails as the unknown type "a".
  if (const std::size_t colon = left.find(':'); colon != std::string_view::npos) {
    if (!parse_value_type(left.substr(0, colon), out.type)) {
      // Only the part before '=' is quoted in the message, never the value.
      error = "unknown type \"" + std::string(left.substr(0, colon)) + "\" in \"" + std::string(left) +
              "=...\": use dword:, sz:, list: or hex:";
      return false;
    }
    out.typed = true;
    left.remove_prefix(colon + 1);
  }
  if (!utf8_to_utf16(left, out.name)) {
    error = "the value name is not valid UTF-8";
    return false;
  }
  if (!check_name(out.name, error)) {
    // The usage hint is appended to check_name's message.
    error += ": write TYPE:NAME=VALUE";
    return false;
  }
  out.value = std::string(text.substr(eq + 1));
  return true;
}

bool stored_value_type(const PrinterDataValue& value, ValueType& out) {
  switch (value.type) {
    case REG_DWORD:
      out = ValueType::Dword;
      // out is set to Dword even when the size is not 4; callers use out only on true, so
      // describe_value can read four bytes.
      return value.data.size() == 4;
    case REG_BINARY:
      out = ValueType::Hex;
      return true;
    case REG_SZ: {
      const std::u16string text = read_text(value.data);
      int stopped = 0;
      const std::vector<LONG> numbers = parse_bar_list(text, &stopped);
      // A text is a list only when it ends in '|', parse_bar_list reports a negative stopped, and
      // at least one number results; an empty list therefore reads back as sz.
      const bool whole = !text.empty() && text.back() == u'|' && stopped < 0;
      out = whole && !numbers.empty() ? ValueType::List : ValueType::Sz;
      return true;
    }
    default:
      return false;
  }
}

std::string describe_value(const PrinterDataValue& value) {
  ValueType type;
  // Registry types other than the three known ones are described by their type number and size
  // only.
  if (!stored_value_type(value, type)) {
    return "(type " + std::to_string(value.type) + ", " + std::to_string(value.data.size()) + " bytes)";
  }
  switch (type) {
    case ValueType::Dword: {
      // The bytes are little-endian. Example: 9101 is shown as "9101 (0x238d)"; 16 bytes hold
      // "0x", eight digits and the terminator.
      const DWORD v = static_cast<DWORD>(value.data[0]) | (static_cast<DWORD>(value.data[1]) << 8) |
                      (static_cast<DWORD>(value.data[2]) << 16) | (static_cast<DWORD>(value.data[3]) << 24);
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%x", v);
      return std::to_string(v) + " (" + hex + ")";
    }
    case ValueType::Sz:
      return to_utf8(read_text(value.data));
    case ValueType::List: {
      std::string s;
      for (LONG n : parse_bar_list(read_text(value.data))) s += (s.empty() ? "" : " ") + std::to_string(n);
      return s;
    }
    case ValueType::Hex: {
      std::string s;
      char b[3];
      for (BYTE byte : value.data) {
        std::snprintf(b, sizeof b, "%02x", byte);
        s += b;
      }
      return s;
    }
  }
  return {};
}

// No type check is made: any value's bytes are read as UTF-16 up to the first zero unit.
std::string value_text(const PrinterDataValue& value) {
  return to_utf8(read_text(value.data));
}

bool parse_profile(std::string_view text, std::string_view source, PrinterProfile& out, std::string& error) {
  out.values.clear();
  out.required.clear();
  ProfileReader reader(source, out);
  return reader.read(text, error);
}

}  // namespace nx::profile
