// Reading vCard text (versions 2.1, 3.0 and 4.0) into the fax address book, entry by entry.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "nx/fax-files.h"
#include "nx/fax-wab.h"
#include "nx/strings.h"

namespace {

using nx::fax::AddressBook;
using nx::fax::BookEntry;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The lines of the text with folded lines joined (a line that starts with a blank or a tab goes
// on the one before it). A line beyond the limit is kept as an empty marker line "\x01", so that
// the entry holding it is refused and the others are not.
std::vector<std::string> unfold(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
      std::string& last = lines.back();
      if (last != "\x01") {
        if (last.size() + line.size() - 1 > nx::fax::kMaxVcardLineBytes)
          last = "\x01";
        else
          last.append(line.substr(1));
      }
      continue;
    }
    lines.emplace_back(line.size() > nx::fax::kMaxVcardLineBytes ? std::string("\x01") : std::string(line));
  }
  return lines;
}

// Text value escapes: "\n" "\N" a line break (made a blank: a profile value is one line), "\," ";"
// "\\" themselves.
std::string unescape(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char n = v[++i];
      out += (n == 'n' || n == 'N') ? ' ' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

// Splits at unescaped ";".
std::vector<std::string> components(std::string_view v) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      parts.back() += v.substr(i, 2);
      ++i;
    } else if (v[i] == ';') {
      parts.emplace_back();
    } else {
      parts.back() += v[i];
    }
  }
  for (auto& p : parts) p = unescape(p);
  return parts;
}

// A value as profile text: control characters become blanks, cut to `limit` characters. False when
// the bytes are not UTF-8.
bool to_field(std::string_view v, std::size_t limit, std::u16string& out) {
  std::u16string text;
  if (!nx::utf8_to_utf16(v, text)) return false;
  for (char16_t& c : text)
    if (c < 32 || c == 127) c = u' ';
  const auto first = text.find_first_not_of(u' ');
  text = first == std::u16string::npos ? std::u16string() : text.substr(first);
  while (!text.empty() && text.back() == u' ') text.pop_back();
  if (text.size() > limit) text.resize(limit);
  out = std::move(text);
  return true;
}

// A fax number as the book writes it: the blanks and marks people put between digits ("-", "(",
// ")", ".", "/") are left out; every other character is kept, and the selection checks it.
std::string number_of(std::string_view v) {
  if (lower(v.substr(0, 4)) == "tel:") v.remove_prefix(4);
  std::string out;
  for (const char c : v)
    if (std::string_view(" -()./\t").find(c) == std::string_view::npos) out += c;
  return out;
}

struct Property {
  std::string name;                // upper-case, without a group prefix
  std::vector<std::string> types;  // lower-case TYPE values, bare 2.1 parameters included
  std::string value;
};

bool parse_property(const std::string& line, Property& p) {
  // The value starts after the first ":" that is not inside a quoted parameter value.
  bool quoted = false;
  std::size_t colon = std::string::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string::npos || colon == 0) return false;
  std::string_view head(line.data(), colon);
  p.value = line.substr(colon + 1);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= head.size(); ++i)
    if (i == head.size() || head[i] == ';') {
      parts.emplace_back(head.substr(start, i - start));
      start = i + 1;
    }
  std::string name = parts[0];
  if (const auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
  p.name.clear();
  for (const char c : name) p.name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string param = lower(parts[i]);
    std::string values = param;
    if (const auto eq = param.find('='); eq != std::string::npos) {
      if (param.substr(0, eq) != "type") continue;
      values = param.substr(eq + 1);
    }
    values.erase(std::remove(values.begin(), values.end(), '"'), values.end());
    std::size_t s = 0;
    for (std::size_t k = 0; k <= values.size(); ++k)
      if (k == values.size() || values[k] == ',') {
        p.types.push_back(values.substr(s, k - s));
        s = k + 1;
      }
  }
  return true;
}

bool has(const std::vector<std::string>& v, std::string_view what) {
  return std::find(v.begin(), v.end(), what) != v.end();
}

// One entry from the lines between BEGIN and END; the reason when it is refused.
bool read_entry(const std::vector<std::string>& lines, BookEntry& e, std::vector<std::string>& member_uids,
                std::string& why) {
  std::string n_name;
  for (const std::string& line : lines) {
    if (line == "\x01") return why = "a line longer than 4096 bytes", false;
    if (line.empty()) continue;
    Property p;
    if (!parse_property(line, p))
      return why = "a line that is no property (" + line.substr(0, 40) + ")", false;
    bool ok = true;
    if (p.name == "FN") {
      ok = to_field(unescape(p.value), nx::fax::kMaxRecipientLength, e.name);
    } else if (p.name == "N") {
      const auto c = components(p.value);
      std::string given = c.size() > 1 ? c[1] : "", family = c[0];
      n_name = given.empty() ? family : family.empty() ? given : given + " " + family;
    } else if (p.name == "ORG") {
      const auto c = components(p.value);
      ok = to_field(c[0], nx::fax::kMaxCompanyLength, e.company) &&
           to_field(c.size() > 1 ? c[1] : "", nx::fax::kMaxDepartmentLength, e.department);
    } else if (p.name == "TEL" && has(p.types, "fax")) {
      std::u16string number;
      ok = to_field(number_of(p.value), nx::fax::kMaxNumberLength + 1, number);
      // One number per kind: the first one (or the preferred one) wins.
      std::u16string& slot = has(p.types, "home") ? e.home_fax : e.business_fax;
      if (ok && (slot.empty() || has(p.types, "pref"))) slot = number;
    } else if ((p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") && lower(p.value) == "group") {
      e.group = true;
    } else if (p.name == "MEMBER" || p.name == "X-ADDRESSBOOKSERVER-MEMBER") {
      std::string v = p.value;
      if (lower(v.substr(0, 9)) == "urn:uuid:") v = v.substr(9);
      if (member_uids.size() < nx::fax::kMaxVcardEntries) member_uids.push_back(v);
    } else if (p.name == "UID") {
      e.uid = p.value.substr(0, 256);
      if (lower(e.uid.substr(0, 9)) == "urn:uuid:") e.uid = e.uid.substr(9);
    }
    if (!ok) return why = "text that is not UTF-8 in " + p.name, false;
  }
  if (e.name.empty() && !n_name.empty() && !to_field(n_name, nx::fax::kMaxRecipientLength, e.name))
    return why = "text that is not UTF-8 in N", false;
  if (e.name.empty()) return why = "no name (FN or N)", false;
  return true;
}

}  // namespace

namespace nx::fax {

void read_vcards(std::string_view text, const std::string& origin, AddressBook& book) {
  if (text.size() > kMaxVcardFileBytes) {
    book.notes.push_back(origin + ": refused, larger than 1 MiB");
    return;
  }
  const std::vector<std::string> lines = unfold(text);
  int ordinal = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lower(lines[i]) != "begin:vcard") continue;
    ++ordinal;
    std::vector<std::string> body;
    std::size_t j = i + 1;
    bool ended = false, nested = false;
    for (; j < lines.size(); ++j) {
      const std::string l = lower(lines[j]);
      if (l == "end:vcard") {
        ended = true;
        break;
      }
      if (l == "begin:vcard") {
        nested = true;
        break;
      }
      body.push_back(lines[j]);
    }
    const std::string where = origin + ", entry " + std::to_string(ordinal);
    if (!ended) {
      book.notes.push_back(where + ": refused, " +
                           (nested ? "a new entry begins before it ends" : "it has no END"));
      i = j - 1;  // the next BEGIN (or the end) is looked at again
      continue;
    }
    i = j;
    if (book.entries.size() >= kMaxVcardEntries) {
      book.notes.push_back(where + ": left out, the book holds 1000 entries already");
      continue;
    }
    BookEntry e;
    std::vector<std::string> members;
    std::string why;
    if (!read_entry(body, e, members, why)) {
      book.notes.push_back(where + ": refused, " + why);
      continue;
    }
    if (e.group) e.member_uids = std::move(members);
    book.entries.push_back(std::move(e));
  }
}

void resolve_groups(AddressBook& book) {
  std::unordered_map<std::string, std::size_t> by_uid;
  for (std::size_t k = 0; k < book.entries.size(); ++k)
    if (!book.entries[k].group && !book.entries[k].uid.empty()) by_uid.emplace(book.entries[k].uid, k);
  for (BookEntry& group : book.entries) {
    if (!group.group) continue;
    std::unordered_set<std::size_t> seen;
    for (const std::string& uid : group.member_uids)
      if (const auto it = by_uid.find(uid); it != by_uid.end() && seen.insert(it->second).second)
        group.members.push_back(it->second);
    group.member_uids.clear();
  }
}

}  // namespace nx::fax
