// Writing and matching PJL lines through the one command table.
#include "nx/pjl-keywords.h"

#include <cassert>
#include <charconv>
#include <cstdio>

std::string nx::pjl_line(PjlCommand id) {
  const PjlCommandInfo& c = pjl_command_info(id);
  // Each overload asserts the table entry takes its kind of value; with NDEBUG defined the asserts
  // vanish and the line is built anyway.
  assert(c.value == PjlValue::None);
  std::string line(c.prefix);
  line += kPjlLineEnd;
  return line;
}

std::string nx::pjl_line(PjlCommand id, std::string_view value) {
  const PjlCommandInfo& c = pjl_command_info(id);
  assert(c.value != PjlValue::None && c.value != PjlValue::Number);
  std::string line(c.prefix);
  // Quoted entries get the value between double quotes, others get it bare; the value goes in as
  // given, with nothing removed or escaped.
  if (c.value == PjlValue::Quoted) {
    line += '"';
    line += value;
    line += '"';
  } else {
    line += value;
  }
  line += kPjlLineEnd;
  return line;
}

std::string nx::pjl_line(PjlCommand id, long long number) {
  const PjlCommandInfo& c = pjl_command_info(id);
  assert(c.value == PjlValue::Number);
  std::string line(c.prefix);
  line += std::to_string(number);
  line += kPjlLineEnd;
  return line;
}

// The order is kEscE, kUel, the Cancel and Eoj lines, then kUel again.
std::string nx::pjl_cancel_sequence() {
  std::string s;
  s += kEscE;
  s += kUel;
  s += pjl_line(PjlCommand::Cancel);
  s += pjl_line(PjlCommand::Eoj);
  s += kUel;
  return s;
}

std::optional<nx::PjlParsedLine> nx::pjl_parse_line(std::string_view line) {
  const PjlCommandInfo* best = nullptr;
  for (const PjlCommandInfo& c : kPjlCommands) {
    // No-value commands must match the whole line, the others only their prefix; among several
    // fits the longest prefix wins, so a shorter prefix never captures a longer command's lines.
    const bool fits = c.value == PjlValue::None ? line == c.prefix : line.starts_with(c.prefix);
    if (fits && (best == nullptr || c.prefix.size() > best->prefix.size())) best = &c;
  }
  if (best == nullptr) return std::nullopt;
  PjlParsedLine parsed;
  parsed.id = best->id;
  std::string_view value = line.substr(best->prefix.size());
  // Quotes are stripped only when both ends are quotes and there are at least two characters, so a
  // lone '"' stays; a no-value command gets an empty value.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    parsed.quoted = true;
    value = value.substr(1, value.size() - 2);
  }
  parsed.value = std::string(value);
  return parsed;
}

namespace {

// Reads a decimal number at the front of `text` into `out` and drops it from `text`.
bool take_number(std::string_view& text, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars takes an optional minus sign but no plus or space and fails outside int range; text
  // is shortened only on success.
  if (ec != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool take(std::string_view& text, std::string_view word) {
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

constexpr std::string_view kJbigComment = "JBIG,";
constexpr std::string_view kCopiesComment = "Copies,";
constexpr std::string_view kTotalComment = "TOTAL,";
constexpr std::string_view kTotalCommentEnd = ",PAGES";

}  // namespace

std::string nx::pjl_comment_jbig(int order, int options) {
  char text[40];
  // %02d pads to two digits: order 3 and options 8 give "JBIG,03,08", which the parser reads back
  // as 3 and 8.
  std::snprintf(text, sizeof(text), "%.*s%02d,%02d", static_cast<int>(kJbigComment.size()),
                kJbigComment.data(), order, options);
  return text;
}

std::string nx::pjl_comment_copies(int copies) {
  return std::string(kCopiesComment) + std::to_string(copies);
}

std::string nx::pjl_comment_total(int pages) {
  return std::string(kTotalComment) + std::to_string(pages) + std::string(kTotalCommentEnd);
}

bool nx::pjl_parse_comment_jbig(std::string_view text, int& order, int& options) {
  int o = 0, p = 0;
  // Every parser here needs the whole text used up, and writes its outputs only on success.
  if (!take(text, kJbigComment) || !take_number(text, o) || !take(text, ",") || !take_number(text, p) ||
      !text.empty()) {
    return false;
  }
  order = o;
  options = p;
  return true;
}

bool nx::pjl_parse_comment_copies(std::string_view text, int& copies) {
  int c = 0;
  if (!take(text, kCopiesComment) || !take_number(text, c) || !text.empty()) return false;
  copies = c;
  return true;
}

bool nx::pjl_parse_comment_total(std::string_view text, int& pages) {
  int n = 0;
  if (!take(text, kTotalComment) || !take_number(text, n) || !take(text, kTotalCommentEnd) || !text.empty()) {
    return false;
  }
  pages = n;
  return true;
}
