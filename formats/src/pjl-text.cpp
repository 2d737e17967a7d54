// Outside text made safe for PJL lines, and the names the job header derives from it.
#include "nx/pjl-text.h"

#include "nx/strings.h"

std::string nx::pjl_safe_text(std::string_view text, PjlTextKind kind) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // CR or LF would end the line early and ESC could start a UEL: the printer would take the
    // rest of the value as its own command.
    if (c < 0x20 || c == 0x7F) continue;
    // An apostrophe keeps the value readable; the printer has no escape for a quote inside quotes.
    if (kind == PjlTextKind::Quoted && c == '"') {
      out += '\'';
      continue;
    }
    out += ch;
  }
  return out;
}

bool nx::pjl_to_ansi(std::u16string_view text, std::string& out) {
  out.clear();
  if (text.empty()) return true;
  if (!utf16_to_ansi(text, out)) {
    out.clear();
    return false;
  }
  return true;
}

std::string nx::pjl_ansi_or_empty(std::u16string_view text) {
  std::string out;
  (void)pjl_to_ansi(text, out);
  return out;
}

std::string nx::pjl_utf8_or_empty(std::u16string_view text) {
  std::string out;
  if (!utf16_to_utf8(text, out)) out.clear();
  return out;
}

std::u16string_view nx::pjl_cut(std::u16string_view text, std::size_t count) {
  if (text.size() <= count) return text;
  // A high surrogate at the cut would leave half a character.
  if (count > 0 && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) --count;
  return text.substr(0, count);
}

std::u16string_view nx::pjl_document_base_name(std::u16string_view document) {
  if (const auto cut = document.find_last_of(u"\\/"); cut != std::u16string_view::npos)
    document.remove_prefix(cut + 1);
  if (const auto ms = document.find(u"Microsoft"); ms != std::u16string_view::npos) {
    if (const auto dash = document.find(u" - ", ms + 9); dash != std::u16string_view::npos)
      document.remove_prefix(dash + 3);
  }
  return document;
}

std::u16string nx::pjl_print_document_name(std::u16string_view document) {
  const std::u16string_view base = pjl_document_base_name(document);
  return std::u16string(base.size() >= 65 ? pjl_cut(base, 63) : base);
}

std::u16string nx::pjl_print_job_name(std::u16string_view user, std::u16string_view document) {
  std::u16string name(pjl_cut(user, 14));
  name += u':';
  name += pjl_cut(document, name.size() < 63 ? 63 - name.size() : 0);
  return name;
}

std::u16string nx::pjl_fax_job_name(std::u16string_view document) {
  const std::u16string_view base = pjl_document_base_name(document);
  return u"Fax-" + std::u16string(base.size() > 60 ? pjl_cut(base, 59) : base);
}
