// Printer profiles: what the installation of one printer model writes into a new printer's data
// (its feature bits, the model's paper, tray and media lists, the capability items, the default
// settings string, ...), kept as a small text file per model, and the typed "TYPE:NAME=VALUE"
// assignments with which a user adds or changes single values.
//
// Profile file format (UTF-8 text, one entry per line):
//
//   # a comment; blank lines are ignored
//   TYPE  NAME  VALUE
//
// NAME is one word, or a double-quoted text for names with blanks ("Job Build"). VALUE is the
// rest of the line with the blanks around it removed. The types:
//
//   dword    NAME  N             REG_DWORD; N decimal or 0x-hexadecimal, 0 .. 4294967295
//   sz       NAME  TEXT          REG_SZ; at most 259 characters (what every reader reads)
//   list     NAME  N N N ...     REG_SZ in the "%4d|" list form ("   1|   5| 142|"); numbers are
//                                decimal or 0x-hexadecimal (stored as decimal), separated by
//                                blanks or commas; an empty list is allowed
//   hex      NAME  HEXDIGITS     REG_BINARY; an even number of hexadecimal digits
//   required NAME  TYPE TEXT     a value the user must give when adding the printer
//                                (--set TYPE:NAME=...); TEXT says what it is
//   printer  KEY   VALUE         the queue itself: "description" (shown in the profile list),
//                                "driver" (driver name), "comment", "location",
//                                "attributes" (PRINTER_ATTRIBUTE_* bits as a number)
//
// Like the installation, texts and lists are written as REG_SZ of 520 bytes (the text zero-filled
// to 260 characters). A name appears at most once (names are case-insensitive, as printer data
// names are). Every error names the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "nx/spool-admin.h"
#include "nx/wintypes.h"

namespace nx::profile {

enum class ValueType { Dword, Sz, List, Hex };

inline constexpr std::size_t kMaxProfileBytes = 1u << 20;  // a profile file
inline constexpr std::size_t kMaxLineBytes = 4096;         // one line
inline constexpr std::size_t kMaxTextChars = 259;          // sz and list values, terminator excluded
inline constexpr std::size_t kStoredTextBytes = 520;       // how texts are written
inline constexpr std::size_t kMaxBinaryBytes = 1024;       // hex values
inline constexpr std::size_t kMaxNameChars = 255;          // value names

struct RequiredValue {
  std::u16string name;
  ValueType type = ValueType::Sz;
  std::string what;  // what the value is, for the message that asks for it
  int line = 0;
};

struct PrinterProfile {
  std::string name;         // the profile's name (file name without ".profile")
  std::string description;  // one line for people
  std::u16string driver;
  std::u16string comment;
  std::u16string location;
  DWORD attributes = 0x40;  // PRINTER_ATTRIBUTE_LOCAL
  std::vector<nx::spool::PrinterDataValue> values;
  std::vector<RequiredValue> required;
};

// Parses a profile. `source` names the file in messages. False with `error` as
// "<source>, line <n>: <what is wrong>: <what to do>" for the first error found.
[[nodiscard]] bool parse_profile(std::string_view text, std::string_view source, PrinterProfile& out,
                                 std::string& error);

// "dword", "sz", "list", "hex" -> the type; false for anything else.
[[nodiscard]] bool parse_value_type(std::string_view word, ValueType& out);
std::string_view value_type_name(ValueType type);
// The registry type a value of this type is stored as.
DWORD registry_type(ValueType type);

// Makes the printer data value NAME of `type` from its text (rules of the profile format).
// False with `error` saying what is wrong with the value (never quoting it, since it may be a key).
[[nodiscard]] bool make_value(ValueType type, std::u16string_view name, std::string_view text,
                              nx::spool::PrinterDataValue& out, std::string& error);

// A "TYPE:NAME=VALUE" or "NAME=VALUE" assignment as given on the command line.
struct Assignment {
  bool typed = false;  // a TYPE: prefix was given
  ValueType type = ValueType::Sz;
  std::u16string name;
  std::string value;
};
// Splits an assignment; the value is taken as it is (no trimming). False with `error` when there
// is no "=", no name, or an unknown type prefix.
[[nodiscard]] bool parse_assignment(std::string_view text, Assignment& out, std::string& error);

// The type a stored value reads as: REG_DWORD -> dword, REG_BINARY -> hex, REG_SZ -> list when its
// text is a non-empty "%4d|" list, else sz. False for other registry types.
[[nodiscard]] bool stored_value_type(const nx::spool::PrinterDataValue& value, ValueType& out);

// The text of a REG_SZ value up to its terminator, as UTF-8 (invalid parts become U+FFFD).
std::string value_text(const nx::spool::PrinterDataValue& value);

// A stored value as text for people: dword "9101 (0x238d)", sz its text, list its numbers
// separated by blanks, hex its digits.
std::string describe_value(const nx::spool::PrinterDataValue& value);

// The built-in profile of the default printer: a laser printer of the raster page-language class
// with one tray, no duplex unit, A4/Letter and the usual media.
inline constexpr std::string_view kDefaultProfileName = "default";
std::string_view builtin_default_profile();

}  // namespace nx::profile
