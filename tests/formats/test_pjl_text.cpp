// Outside text in PJL lines: nothing can end a line or a quoted value; the names the header derives.
#include <gtest/gtest.h>

#include <string>

#include "nx/pjl-text.h"

using nx::PjlTextKind;

// Every case runs one string through pjl_safe_text. CR, LF, ESC, NUL, tab and DEL are dropped in
// both kinds. Only the Quoted kind turns a double quote into a single quote. So "\"\r\n@PJL
// EOJ\r\n\"" loses both line breaks and becomes "'@PJL EOJ'". Bytes of 0x80 and above pass through
// untouched.
TEST(OutputPjlText, ControlBytesAndQuotesAreNeutralised) {
  struct Case {
    std::string in;
    PjlTextKind kind;
    std::string out;
  };
  const Case cases[] = {
      {"Report.docx", PjlTextKind::Bare, "Report.docx"},
      {"a\r\n@PJL SET COPIES=99", PjlTextKind::Bare, "a@PJL SET COPIES=99"},
      {"x\x1b%-12345Xy", PjlTextKind::Bare, "x%-12345Xy"},
      {std::string("nul\0tab\tdel\x7f", sizeof "nul\0tab\tdel\x7f" - 1), PjlTextKind::Bare, "nultabdel"},
      {"say \"hi\"", PjlTextKind::Quoted, "say 'hi'"},
      {"say \"hi\"", PjlTextKind::Bare, "say \"hi\""},
      {"\"\r\n@PJL EOJ\r\n\"", PjlTextKind::Quoted, "'@PJL EOJ'"},
      {"caf\xe9 \xc3\xa9", PjlTextKind::Quoted, "caf\xe9 \xc3\xa9"},  // ANSI and UTF-8 bytes stay
      {"", PjlTextKind::Quoted, ""},
  };
  // Streaming c.in names the case that failed.
  for (const Case& c : cases) EXPECT_EQ(nx::pjl_safe_text(c.in, c.kind), c.out) << c.in;
}

TEST(OutputPjlText, DocumentAndJobNames) {
  // The directory and everything up to and including "Microsoft Word - " are removed; the later "
  // - " stays.
  EXPECT_EQ(nx::pjl_print_document_name(u"C:\\Users\\x\\Microsoft Word - Budget - 2024.docx"),
            u"Budget - 2024.docx");
  EXPECT_EQ(nx::pjl_print_document_name(u"/home/x/plain.pdf"), u"plain.pdf");
  EXPECT_EQ(nx::pjl_print_document_name(u"Word - Microsoft.txt"), u"Word - Microsoft.txt");
  // The three sizes show the rule: a name of 64 units or fewer stays whole, and a longer one is
  // cut to 63 units.
  EXPECT_EQ(nx::pjl_print_document_name(std::u16string(70, u'a')).size(), 63u);
  EXPECT_EQ(nx::pjl_print_document_name(std::u16string(64, u'a')).size(), 64u);
  EXPECT_EQ(nx::pjl_print_document_name(std::u16string(65, u'a')).size(), 63u);
  EXPECT_EQ(nx::pjl_fax_job_name(std::u16string(60, u'f')), u"Fax-" + std::u16string(60, u'f'));
  // The name is "Fax-" plus the text. At 64 units in all it stays whole; at 65 it is cut to 63,
  // leaving 59 'f'.
  EXPECT_EQ(nx::pjl_fax_job_name(std::u16string(61, u'f')), u"Fax-" + std::u16string(59, u'f'));
  // The user part is cut to 14 characters, "averyveryveryl", before the colon.
  EXPECT_EQ(nx::pjl_print_job_name(u"averyveryverylonguser", u"doc"), u"averyveryveryl:doc");
  EXPECT_EQ(nx::pjl_print_job_name(u"u", std::u16string(80, u'd')).size(), 63u);
  // A cut never leaves half of a surrogate pair.
  const std::u16string emoji = std::u16string(62, u'a') + u"\U0001F600" + u"zz";
  // Sixty-six units are cut to 63, which would end on the high surrogate; it is dropped too,
  // leaving the 62 'a'.
  EXPECT_EQ(nx::pjl_print_document_name(emoji), std::u16string(62, u'a'));
}
