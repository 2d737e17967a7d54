// The text form of ini files as Windows' private-profile functions read and write it: a reader
// that accepts any chunking of the file's bytes, and a document that finds and edits sections and
// keys while every line it does not touch is written back byte for byte.
//
// Encoding: a file starting with FF FE is UTF-16 little-endian, FE FF UTF-16 big-endian, EF BB BF
// UTF-8; anything else (also an empty file) is text in the ANSI code page. Lines end with CR, LF
// or CR LF. A line is
//   - blank,
//   - a comment: first non-blank character ';',
//   - a section header: first non-blank character '[', name up to the first ']' (or the end of the
//     line), blanks around the name ignored,
//   - an entry: key before the first '=', value after it, both without leading and trailing blanks;
//     a line without '=' is a key with an empty value.
// Names are compared without regard to case (ASCII letters: the names the deliverables use are
// ASCII), and the first matching section and the first matching key in it win, as on Windows.
//
// Damage is kept, never repaired behind the user's back: a line whose bytes are not valid in the
// file's encoding keeps its bytes (its text shows U+FFFD where a byte could not be read), and the
// dangling last byte of a UTF-16 file of odd size is kept as the tail. problem() describes both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nx {

enum class IniEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

struct IniLine {
  std::string raw;              // the line's bytes as stored, its line ending included
  std::u16string text;          // the decoded text without the line ending
  bool decoded = true;          // false: raw holds bytes the encoding cannot read
  std::size_t ending_size = 0;  // bytes of raw that are the line ending (0 on an unended last line)
};

enum class IniLineKind { Blank, Comment, Section, Entry };

struct IniParsedLine {
  IniLineKind kind = IniLineKind::Blank;
  std::u16string_view name;   // section name or key, trimmed
  std::u16string_view value;  // entry value, trimmed (quotes kept)
};

// Classifies one line of text (without its ending).
IniParsedLine parse_ini_line(std::u16string_view text);

// True when the two names are equal without regard to case.
bool ini_names_equal(std::u16string_view a, std::u16string_view b);

// Removes leading and trailing blanks (space, tab, vertical tab, form feed).
std::u16string_view ini_trim(std::u16string_view s);

enum class IniEdit {
  Changed,      // the document was changed
  Unchanged,    // nothing to do (same value, or nothing to remove)
  Unencodable,  // a new line holds a character the file's encoding cannot store; nothing changed
};

struct IniDocument {
  IniEncoding encoding = IniEncoding::Ansi;
  bool has_bom = false;
  std::vector<IniLine> lines;
  std::string tail;  // the dangling byte of a UTF-16 file of odd size

  // Empty when the file is sound; otherwise what is damaged and what to do about it.
  std::string problem() const;
  // False when a rewrite could not keep the current content (a dangling byte cannot be placed
  // in front of new UTF-16 lines).
  bool rewritable() const { return tail.empty(); }

  // The value of `key` in `section`, trimmed (surrounding quotes are kept).
  std::optional<std::u16string> value(std::u16string_view section, std::u16string_view key) const;
  // Names of all sections in file order.
  std::vector<std::u16string> section_names() const;
  // Keys of the section in file order; nullopt when the section does not exist.
  std::optional<std::vector<std::u16string>> section_keys(std::u16string_view section) const;
  // Entries of the section as "key=value" (or "key" for a line without '='), comments left out.
  std::optional<std::vector<std::u16string>> section_entries(std::u16string_view section) const;

  // Sets the value, creating the key at the end of its section and the section at the end of the
  // file when missing. An existing key keeps its spelling and its line ending.
  IniEdit set_value(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  IniEdit remove_key(std::u16string_view section, std::u16string_view key);
  // Removes the section header and every line up to the next header.
  IniEdit remove_section(std::u16string_view section);

  // The file's bytes: byte-order mark, the lines, the tail.
  std::string serialize() const;
};

// Turns the bytes of an ini file, fed in pieces of any size, into a document.
class IniReader {
 public:
  void feed(std::span<const std::uint8_t> bytes);
  IniDocument finish();

 private:
  bool decide(bool final);
  void consume(std::span<const std::uint8_t> bytes);
  void take_unit(char16_t unit, std::string_view raw);
  void end_line(std::string_view ending, bool cr);
  void decode_pending_line();

  std::string head_;  // first bytes while the byte-order mark is not yet known
  bool encoding_known_ = false;
  IniDocument doc_;
  std::string line_raw_;      // bytes of the line being read
  std::u16string line_text_;  // text of the line being read (UTF-16 files only)
  bool after_cr_ = false;     // the previous line ended with CR: an LF now belongs to it
  std::string pending_byte_;  // first byte of a UTF-16 unit split between two pieces
};

// Encodes text for a file of the given encoding (without byte-order mark). nullopt when a
// character cannot be stored in it (a character outside the ANSI code page, or a lone surrogate
// for UTF-8).
std::optional<std::string> ini_encode(IniEncoding encoding, std::u16string_view text);

}  // namespace nx
