/*
 * Reads, queries and edits INI-style profile text while keeping every byte of the file that is not
 * changed. IniReader takes bytes over any number of feed calls. It picks the encoding from a
 * byte-order mark in the first bytes, or ANSI when there is none, and splits lines at CR, LF or CR
 * LF. For each line it records the raw bytes, the decoded text and the length of the ending.
 * finish hands over the IniDocument and resets the reader. IniDocument answers lookups by
 * re-parsing each line's text with parse_ini_line. Its edits re-encode only the lines they touch,
 * so serialize returns the original bytes for everything else.
 */
#include "nx/profile-text.h"

#include <algorithm>

#include "nx/strings.h"

namespace nx {
namespace {

// U+FFFD, the Unicode replacement character, stands in for each byte the ANSI code page cannot
// read.
constexpr char16_t kReplacement = 0xFFFD;

// Line ends never reach line text, so only spaces, tabs, vertical tabs and form feeds are trimmed.
bool is_blank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

const char* encoding_name(IniEncoding e) {
  switch (e) {
    case IniEncoding::Ansi:
      return "ANSI code page";
    case IniEncoding::Utf8:
      return "UTF-8";
    case IniEncoding::Utf16LE:
      return "UTF-16LE";
    case IniEncoding::Utf16BE:
      return "UTF-16BE";
  }
  return "";
}

bool is_utf16(IniEncoding e) {
  return e == IniEncoding::Utf16LE || e == IniEncoding::Utf16BE;
}

std::string bom_of(IniEncoding e) {
  switch (e) {
    case IniEncoding::Utf16LE:
      return "\xFF\xFE";
    case IniEncoding::Utf16BE:
      return "\xFE\xFF";
    case IniEncoding::Utf8:
      return "\xEF\xBB\xBF";
    case IniEncoding::Ansi:
      return "";
  }
  return "";
}

// Decodes an ANSI line; when the whole line cannot be read, byte by byte so that one bad byte
// does not hide the rest of the line.
bool ansi_decode_line(std::string_view in, std::u16string& out) {
  if (in.empty() || ansi_to_utf16(in, out)) return true;
  out.clear();
  for (char b : in) {
    std::u16string one;
    if (ansi_to_utf16(std::string_view(&b, 1), one))
      out += one;
    else
      out += kReplacement;
  }
  // false marks the line as not cleanly decoded, which IniDocument::problem counts and reports.
  return false;
}

// Writes each UTF-16 unit as two bytes in the file's byte order; for example, u'A' (0x0041) gives
// 41 00 for UTF-16LE and 00 41 for UTF-16BE. This step cannot fail.
std::string units_to_bytes(std::u16string_view text, IniEncoding e) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t u : text) {
    char lo = static_cast<char>(u & 0xFF);
    char hi = static_cast<char>(u >> 8);
    if (e == IniEncoding::Utf16LE) {
      out += lo;
      out += hi;
    } else {
      out += hi;
      out += lo;
    }
  }
  return out;
}

// Index of the header line of `section`, or lines.size() when missing.
std::size_t find_section(const std::vector<IniLine>& lines, std::u16string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The first matching header wins, so a later duplicate section is neither read nor edited.
    IniParsedLine p = parse_ini_line(lines[i].text);
    if (p.kind == IniLineKind::Section && ini_names_equal(p.name, section)) return i;
  }
  return lines.size();
}

// One past the last line of the section whose header is at `header`.
std::size_t section_end(const std::vector<IniLine>& lines, std::size_t header) {
  for (std::size_t i = header + 1; i < lines.size(); ++i)
    if (parse_ini_line(lines[i].text).kind == IniLineKind::Section) return i;
  return lines.size();
}

std::size_t find_key(const std::vector<IniLine>& lines, std::size_t header, std::size_t end,
                     std::u16string_view key) {
  for (std::size_t i = header + 1; i < end; ++i) {
    IniParsedLine p = parse_ini_line(lines[i].text);
    // The first matching entry in the section is used, so a duplicated key reads as its first
    // value.
    if (p.kind == IniLineKind::Entry && ini_names_equal(p.name, key)) return i;
  }
  return end;
}

}  // namespace

std::u16string_view ini_trim(std::u16string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool ini_names_equal(std::u16string_view a, std::u16string_view b) {
  return u16eq_ci(a, b);
}

IniParsedLine parse_ini_line(std::u16string_view text) {
  IniParsedLine p;
  std::u16string_view t = ini_trim(text);
  if (t.empty()) return p;
  if (t.front() == u';') {
    p.kind = IniLineKind::Comment;
    return p;
  }
  if (t.front() == u'[') {
    p.kind = IniLineKind::Section;
    std::u16string_view rest = t.substr(1);
    // The name ends at the first ']', or at the line's end when there is none, and any text after
    // ']' is ignored; for example, "[ Ports ] x" names Ports.
    p.name = ini_trim(rest.substr(0, rest.find(u']')));
    return p;
  }
  p.kind = IniLineKind::Entry;
  std::size_t eq = t.find(u'=');
  // A line with no '=' is still an entry: its whole trimmed text is the name, and no value is set.
  if (eq == std::u16string_view::npos) {
    p.name = t;
    return p;
  }
  p.name = ini_trim(t.substr(0, eq));
  p.value = ini_trim(t.substr(eq + 1));
  return p;
}

std::optional<std::string> ini_encode(IniEncoding encoding, std::u16string_view text) {
  switch (encoding) {
    case IniEncoding::Utf16LE:
    case IniEncoding::Utf16BE:
      return units_to_bytes(text, encoding);
    case IniEncoding::Utf8: {
      std::string out;
      if (!utf16_to_utf8(text, out)) return std::nullopt;
      return out;
    }
    case IniEncoding::Ansi: {
      std::string out;
      // Empty text skips the converter and encodes as no bytes.
      if (!text.empty() && !utf16_to_ansi(text, out)) return std::nullopt;
      return out;
    }
  }
  return std::nullopt;
}

// ---- reader ---------------------------------------------------------------------------------

void IniReader::feed(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  if (!encoding_known_) {
    while (i < bytes.size() && head_.size() < 3) head_ += static_cast<char>(bytes[i++]);
    // decide stays undecided only when head_ holds fewer than 3 bytes, which means this chunk was
    // used up, so returning here loses nothing.
    if (!decide(false)) return;
  }
  consume(bytes.subspan(i));
}

bool IniReader::decide(bool final) {
  auto starts = [&](std::string_view bom) {
    std::size_t n = std::min(head_.size(), bom.size());
    return head_.compare(0, n, bom.substr(0, n)) == 0;
  };
  // Wait while the first bytes can still become a byte-order mark.
  bool undecided = (head_.size() < 2 && (starts("\xFF\xFE") || starts("\xFE\xFF"))) ||
                   (head_.size() < 3 && starts("\xEF\xBB\xBF"));
  if (undecided && !final) return false;
  std::size_t skip = 0;
  if (head_.size() >= 2 && head_.compare(0, 2, "\xFF\xFE") == 0) {
    doc_.encoding = IniEncoding::Utf16LE, skip = 2;
  } else if (head_.size() >= 2 && head_.compare(0, 2, "\xFE\xFF") == 0) {
    doc_.encoding = IniEncoding::Utf16BE, skip = 2;
  } else if (head_.size() >= 3 && head_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    doc_.encoding = IniEncoding::Utf8, skip = 3;
  } else {
    doc_.encoding = IniEncoding::Ansi;
  }
  doc_.has_bom = skip > 0;
  encoding_known_ = true;
  // The bytes after the mark were held back in head_ and now go through the same line splitting as
  // later chunks.
  std::string rest = head_.substr(skip);
  head_.clear();
  consume(std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()));
  return true;
}

void IniReader::consume(std::span<const std::uint8_t> bytes) {
  if (is_utf16(doc_.encoding)) {
    // Files are read whole for every call of the profile functions: the units are taken two
    // bytes at a time, without a string per unit.
    const auto take_pair = [this](char b0, char b1) {
      const auto lo = static_cast<unsigned char>(b0), hi = static_cast<unsigned char>(b1);
      const auto unit =
          static_cast<char16_t>(doc_.encoding == IniEncoding::Utf16LE ? (lo | (hi << 8)) : ((lo << 8) | hi));
      const char raw[2] = {b0, b1};
      take_unit(unit, std::string_view(raw, 2));
    };
    std::size_t i = 0;
    // A byte left over from the previous chunk pairs with this chunk's first byte, so a unit split
    // across feed calls is rebuilt.
    if (!pending_byte_.empty() && !bytes.empty()) {
      const char first = pending_byte_[0];
      pending_byte_.clear();
      take_pair(first, static_cast<char>(bytes[0]));
      i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2)
      take_pair(static_cast<char>(bytes[i]), static_cast<char>(bytes[i + 1]));
    // An odd byte waits for the next chunk; if none comes, finish keeps it as the document's tail.
    if (i < bytes.size()) pending_byte_ = std::string(1, static_cast<char>(bytes[i]));
  } else {
    for (std::uint8_t byte : bytes) {
      char b = static_cast<char>(byte);
      // In 8-bit encodings each byte is passed as a unit only to find CR and LF; the text is
      // decoded later, per line, from the raw bytes.
      take_unit(static_cast<char16_t>(byte), std::string_view(&b, 1));
    }
  }
}

void IniReader::take_unit(char16_t unit, std::string_view raw) {
  // An LF right after a CR joins the CR's line as one CR LF ending instead of starting an empty
  // line; any other unit clears the flag and is handled normally.
  if (after_cr_) {
    after_cr_ = false;
    if (unit == u'\n') {
      doc_.lines.back().raw += raw;
      doc_.lines.back().ending_size += raw.size();
      return;
    }
  }
  if (unit == u'\r' || unit == u'\n') {
    end_line(raw, unit == u'\r');
    return;
  }
  line_raw_ += raw;
  // Only UTF-16 builds the text unit by unit; other encodings decode line_raw_ in
  // decode_pending_line.
  if (is_utf16(doc_.encoding)) line_text_ += unit;
}

void IniReader::decode_pending_line() {
  IniLine line;
  if (is_utf16(doc_.encoding)) {
    line.text = std::move(line_text_);
  } else if (doc_.encoding == IniEncoding::Utf8) {
    // A UTF-8 line that fails to decode still gets text from to_utf16 and is flagged as undecoded,
    // while its raw bytes stay untouched.
    line.decoded = line_raw_.empty() || utf8_to_utf16(line_raw_, line.text);
    if (!line.decoded) line.text = to_utf16(line_raw_);
  } else {
    line.decoded = ansi_decode_line(line_raw_, line.text);
  }
  // raw keeps the exact bytes, so an unedited line serialises back unchanged even when its text is
  // a lossy decoding.
  line.raw = std::move(line_raw_);
  // Clearing after the move leaves both strings empty for the next line, whatever state the move
  // left them in.
  line_raw_.clear();
  line_text_.clear();
  doc_.lines.push_back(std::move(line));
}

void IniReader::end_line(std::string_view ending, bool cr) {
  decode_pending_line();
  doc_.lines.back().raw += ending;
  doc_.lines.back().ending_size = ending.size();
  after_cr_ = cr;
}

IniDocument IniReader::finish() {
  // A file shorter than a byte-order mark is decided here; for example, a single byte that begins
  // the UTF-8 mark then reads as ANSI.
  if (!encoding_known_) (void)decide(true);
  // A last line with no ending is still added, with no ending bytes in raw.
  if (!line_raw_.empty()) decode_pending_line();
  doc_.tail = std::move(pending_byte_);
  IniDocument doc = std::move(doc_);
  *this = IniReader();
  return doc;
}

// ---- document -------------------------------------------------------------------------------

std::string IniDocument::problem() const {
  std::string msg;
  // tail can be non-empty only for a UTF-16 file with an odd byte count.
  if (!tail.empty())
    msg =
        "the file is UTF-16 but its size is odd (its last character is cut off): the readable part "
        "is used and writes are refused so that nothing is lost; repair or delete the file";
  std::size_t bad = 0, first = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].decoded && bad++ == 0) first = i + 1;
  if (bad > 0) {
    if (!msg.empty()) msg += "; ";
    msg += std::to_string(bad) + " line(s) (the first is line " + std::to_string(first) +
           ") hold bytes that are not valid " + encoding_name(encoding) +
           " text: they are kept unchanged, unreadable characters read as U+FFFD";
  }
  return msg;
}

std::optional<std::u16string> IniDocument::value(std::u16string_view section, std::u16string_view key) const {
  std::size_t header = find_section(lines, section);
  if (header == lines.size()) return std::nullopt;
  std::size_t end = section_end(lines, header);
  std::size_t at = find_key(lines, header, end, key);
  if (at == end) return std::nullopt;
  return std::u16string(parse_ini_line(lines[at].text).value);
}

std::vector<std::u16string> IniDocument::section_names() const {
  std::vector<std::u16string> names;
  for (const IniLine& line : lines) {
    IniParsedLine p = parse_ini_line(line.text);
    if (p.kind == IniLineKind::Section) names.emplace_back(p.name);
  }
  return names;
}

std::optional<std::vector<std::u16string>> IniDocument::section_keys(std::u16string_view section) const {
  std::size_t header = find_section(lines, section);
  if (header == lines.size()) return std::nullopt;
  std::vector<std::u16string> keys;
  std::size_t end = section_end(lines, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    IniParsedLine p = parse_ini_line(lines[i].text);
    if (p.kind == IniLineKind::Entry) keys.emplace_back(p.name);
  }
  return keys;
}

std::optional<std::vector<std::u16string>> IniDocument::section_entries(std::u16string_view section) const {
  std::size_t header = find_section(lines, section);
  if (header == lines.size()) return std::nullopt;
  std::vector<std::u16string> entries;
  std::size_t end = section_end(lines, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    IniParsedLine p = parse_ini_line(lines[i].text);
    if (p.kind != IniLineKind::Entry) continue;
    std::u16string_view t = ini_trim(lines[i].text);
    // For example, "Key = v" comes back as "Key=v" with the spaces around '=' dropped, while a
    // line without '=' gives just its name.
    entries.emplace_back(t.find(u'=') == std::u16string_view::npos
                             ? std::u16string(p.name)
                             : std::u16string(p.name) + u"=" + std::u16string(p.value));
  }
  return entries;
}

namespace {

// A new line in the document's encoding with a CR LF ending; nullopt when it cannot be stored.
std::optional<IniLine> make_line(IniEncoding encoding, std::u16string text) {
  auto bytes = ini_encode(encoding, text + u"\r\n");
  if (!bytes) return std::nullopt;
  IniLine line;
  line.raw = std::move(*bytes);
  // The CR LF ending is 4 bytes in UTF-16 and 2 otherwise. It must match the bytes appended above,
  // because set_value splits raw into text and ending by this size.
  line.ending_size = is_utf16(encoding) ? 4 : 2;
  line.text = std::move(text);
  return line;
}

// Gives the last line a line ending before something is appended after it.
bool end_last_line(std::vector<IniLine>& lines, IniEncoding encoding) {
  // Nothing is needed when there are no lines or the last line already ends.
  if (lines.empty() || lines.back().ending_size != 0) return true;
  auto crlf = ini_encode(encoding, u"\r\n");
  if (!crlf) return false;
  lines.back().raw += *crlf;
  lines.back().ending_size = crlf->size();
  return true;
}

}  // namespace

IniEdit IniDocument::set_value(std::u16string_view section, std::u16string_view key,
                               std::u16string_view value) {
  std::size_t header = find_section(lines, section);
  if (header == lines.size()) {
    // A missing section is appended at the end with its one entry. Both lines are encoded before
    // anything changes, so a failure leaves the document as it was.
    auto head = make_line(encoding, u"[" + std::u16string(section) + u"]");
    auto entry = make_line(encoding, std::u16string(key) + u"=" + std::u16string(value));
    if (!head || !entry) return IniEdit::Unencodable;
    if (!end_last_line(lines, encoding)) return IniEdit::Unencodable;
    lines.push_back(std::move(*head));
    lines.push_back(std::move(*entry));
    return IniEdit::Changed;
  }
  std::size_t end = section_end(lines, header);
  std::size_t at = find_key(lines, header, end, key);
  if (at != end) {
    IniLine& old = lines[at];
    // The key keeps its spelling from the file; the line is rewritten as "name=value" without the
    // old spacing.
    std::u16string text = std::u16string(parse_ini_line(old.text).name) + u"=" + std::u16string(value);
    // An undecoded line is rewritten even when its text matches, because its raw bytes differ from
    // what the text encodes to.
    if (text == old.text && old.decoded) return IniEdit::Unchanged;
    auto bytes = ini_encode(encoding, text);
    if (!bytes) return IniEdit::Unencodable;
    // The old ending (CR, LF, CR LF, or nothing on an unended last line) is kept as it was.
    std::string ending = old.raw.substr(old.raw.size() - old.ending_size);
    old.raw = *bytes + ending;
    old.text = std::move(text);
    old.decoded = true;
    return IniEdit::Changed;
  }
  auto entry = make_line(encoding, std::u16string(key) + u"=" + std::u16string(value));
  if (!entry) return IniEdit::Unencodable;
  // After the section's last non-blank line, so that blank separators stay before the next one.
  std::size_t pos = end;
  while (pos > header + 1 && parse_ini_line(lines[pos - 1].text).kind == IniLineKind::Blank) --pos;
  // The line before the insert point may be the file's unended last line; it gets CR LF first so
  // the new entry does not join it.
  if (lines[pos - 1].ending_size == 0) {
    auto crlf = ini_encode(encoding, u"\r\n");
    if (!crlf) return IniEdit::Unencodable;
    lines[pos - 1].raw += *crlf;
    lines[pos - 1].ending_size = crlf->size();
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pos), std::move(*entry));
  return IniEdit::Changed;
}

IniEdit IniDocument::remove_key(std::u16string_view section, std::u16string_view key) {
  std::size_t header = find_section(lines, section);
  if (header == lines.size()) return IniEdit::Unchanged;
  std::size_t end = section_end(lines, header);
  std::size_t at = find_key(lines, header, end, key);
  if (at == end) return IniEdit::Unchanged;
  // Only the first matching entry is removed, so a duplicate key below it becomes the one read.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
  return IniEdit::Changed;
}

IniEdit IniDocument::remove_section(std::u16string_view section) {
  std::size_t header = find_section(lines, section);
  if (header == lines.size()) return IniEdit::Unchanged;
  std::size_t end = section_end(lines, header);
  // Removes the header and every line up to the next header, including comments and blank lines.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header),
              lines.begin() + static_cast<std::ptrdiff_t>(end));
  return IniEdit::Changed;
}

std::string IniDocument::serialize() const {
  // The byte-order mark is written again only if the file had one.
  std::string out = has_bom ? bom_of(encoding) : std::string();
  for (const IniLine& line : lines) out += line.raw;
  // An odd trailing UTF-16 byte is written back, so a rewrite loses nothing.
  out += tail;
  return out;
}

}  // namespace nx
