// Text that reaches a PJL line from outside the driver (document, user, machine and device names,
// job names, secure-print and accounting values, pay-print values, fax numbers), made safe for
// the line it goes into, and the document and job names the job header derives from it.
#pragma once

#include <string>
#include <string_view>

#include "nx/wintypes.h"

namespace nx {

// How a value sits in its PJL line.
enum class PjlTextKind {
  Bare,    // the rest of the line (comments) or a bare word
  Quoted,  // between double quotes
};

// The text as it may stand in a PJL line: every control byte (0x00..0x1F, 0x7F) is dropped, so no
// value can end its line or start an escape sequence; in a quoted value a double quote becomes an
// apostrophe, so the value cannot end its quotes early. Bytes 0x80 and above (ANSI or UTF-8 text)
// are kept as they are.
std::string pjl_safe_text(std::string_view text, PjlTextKind kind);

// UTF-16 text in the ANSI code page; a text that cannot be converted gives false and leaves `out`
// empty.
[[nodiscard]] bool pjl_to_ansi(std::u16string_view text, std::string& out);
// Same, but a failed conversion simply yields "" (what most header values do).
std::string pjl_ansi_or_empty(std::u16string_view text);
// UTF-16 text in UTF-8 ("" when the text is not valid UTF-16).
std::string pjl_utf8_or_empty(std::u16string_view text);

// The first `count` characters of `text`, never splitting a surrogate pair.
std::u16string_view pjl_cut(std::u16string_view text, std::size_t count);

// The document name as the job shows it: without any folder part (text after the last backslash
// or slash); when it contains "Microsoft" followed later by " - ", only the text after the first
// such " - ".
std::u16string_view pjl_document_base_name(std::u16string_view document);

// The document comment of a print job: the base name, cut to its first 63 characters when it has
// 65 or more.
std::u16string pjl_print_document_name(std::u16string_view document);

// The job name of a print job without secure print: the user name cut to 14 characters, ":" and
// the document name cut so that the whole is at most 63 characters.
std::u16string pjl_print_job_name(std::u16string_view user, std::u16string_view document);

// The job name of a fax job: "Fax-" and the base name, cut to its first 59 characters when it has
// more than 60.
std::u16string pjl_fax_job_name(std::u16string_view document);

}  // namespace nx
