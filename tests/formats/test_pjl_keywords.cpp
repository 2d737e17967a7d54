// The PJL command table: every command written by the table is read back as itself.
#include <gtest/gtest.h>

#include "nx/pjl-keywords.h"

namespace {

// Tests the PJL command table: for each entry of kPjlCommands, pjl_line builds a line with a value
// of that entry's kind, and pjl_parse_line must recover the same command, value and quoting.
// Further tests pin the exact texts of header and trailer lines, including their irregular
// spacing. They also check that parsing picks the longest matching prefix, and that the JBIG,
// TOTAL and copies comment helpers build and parse structured comments.
TEST(PjlKeywords, EveryCommandRoundTrips) {
  for (const nx::PjlCommandInfo& c : nx::kPjlCommands) {
    std::string line;
    std::string value;
    switch (c.value) {
      case nx::PjlValue::None:
        line = nx::pjl_line(c.id);
        break;
      case nx::PjlValue::Number:
        value = "42";
        line = nx::pjl_line(c.id, 42);
        break;
      case nx::PjlValue::Quoted:
        // A space and an equals sign inside the value check that quoting keeps it as one value.
        value = "a b=c";
        line = nx::pjl_line(c.id, value);
        break;
      case nx::PjlValue::Word:
      case nx::PjlValue::Text:
        value = "VALUE";
        line = nx::pjl_line(c.id, value);
        break;
    }
    ASSERT_TRUE(line.ends_with("\r\n")) << c.prefix;
    // The parser takes a line without its CRLF, so the last two characters are cut off first.
    const auto parsed = nx::pjl_parse_line(std::string_view(line).substr(0, line.size() - 2));
    ASSERT_TRUE(parsed) << line;
    EXPECT_EQ(parsed->id, c.id) << line;
    EXPECT_EQ(parsed->value, value) << line;
    // The parse must report quoting only for commands whose value kind is Quoted.
    EXPECT_EQ(parsed->quoted, c.value == nx::PjlValue::Quoted) << line;
  }
}

TEST(PjlKeywords, ExactTextsOfTheHeaderAndTrailer) {
  // Exact texts, spaces included, as several lines below have irregular spacing around "=" or
  // trailing blanks.
  EXPECT_EQ(nx::pjl_line(nx::PjlCommand::EnterLanguage), "@PJL ENTER LANGUAGE=NXGDI\r\n");
  EXPECT_EQ(nx::pjl_line(nx::PjlCommand::EnterLanguage).size(), 27u);
  EXPECT_EQ(nx::pjl_line(nx::PjlCommand::Encryption, nx::kPjlEncryptionSsl), "@PJL SET ENCRYPTION = SSL\r\n");
  EXPECT_EQ(nx::pjl_line(nx::PjlCommand::JobName, "Report"), "@PJL SET JOBNAME=\"Report\"\r\n");
  EXPECT_EQ(nx::pjl_line(nx::PjlCommand::Timeout, 5), "@PJL SET TIMEOUT=5\r\n");
  EXPECT_EQ(nx::pjl_line(nx::PjlCommand::FaxJob), "@PJL JOB TYPE =PCFAX\r\n");
  EXPECT_EQ(nx::pjl_line(nx::PjlCommand::FaxEoj), "@PJL EOJ TYPE =  PCFAX\r\n");
  // The three trailing spaces after PCPRN are part of the expected line.
  EXPECT_EQ(nx::pjl_line(nx::PjlCommand::EojTyped, nx::kPjlEojTypePrint), "@PJL EOJ TYPE=PCPRN   \r\n");
  EXPECT_EQ(nx::pjl_line(nx::PjlCommand::Comment, nx::pjl_comment_jbig(0, 8)), "@PJL COMMENT JBIG,00,08\r\n");
  EXPECT_EQ(nx::pjl_line(nx::PjlCommand::Comment, nx::pjl_comment_total(3)),
            "@PJL COMMENT TOTAL,3,PAGES\r\n");
  // The literal is split after "\x1b" because a hex escape would otherwise also take the following
  // E as a hex digit.
  EXPECT_EQ(nx::pjl_cancel_sequence(),
            "\x1b"
            "E"
            "\x1b%-12345X@PJL CANCEL\r\n@PJL EOJ\r\n\x1b%-12345X");
  EXPECT_EQ(nx::pjl_cancel_sequence().size(), 43u);
}

TEST(PjlKeywords, LongestPrefixWins) {
  // A shorter command name that is a prefix of a longer one must not win: DUPLEXTYPE against
  // DUPLEX, HOLDKEY against HOLD, EOJ TYPE against EOJ.
  EXPECT_EQ(nx::pjl_parse_line("@PJL SET DUPLEXTYPE=BOOKLET")->id, nx::PjlCommand::DuplexType);
  EXPECT_EQ(nx::pjl_parse_line("@PJL SET DUPLEX=ON")->id, nx::PjlCommand::Duplex);
  EXPECT_EQ(nx::pjl_parse_line("@PJL SET HOLD=STORE")->id, nx::PjlCommand::Hold);
  EXPECT_EQ(nx::pjl_parse_line("@PJL SET HOLDKEY=\"1234\"")->id, nx::PjlCommand::HoldKey);
  EXPECT_EQ(nx::pjl_parse_line("@PJL EOJ")->id, nx::PjlCommand::Eoj);
  EXPECT_EQ(nx::pjl_parse_line("@PJL EOJ TYPE=STOREPRN")->id, nx::PjlCommand::EojTyped);
  EXPECT_EQ(nx::pjl_parse_line("@PJL JOB NAME=\"x\" TYPE=PCPRN")->id, nx::PjlCommand::Job);
  // An unknown SET name or a line that is not PJL gives an empty result rather than the nearest
  // command.
  EXPECT_FALSE(nx::pjl_parse_line("@PJL SET UNKNOWNTHING=1"));
  EXPECT_FALSE(nx::pjl_parse_line("hello"));
}

TEST(PjlKeywords, StructuredComments) {
  int a = -1, b = -1;
  EXPECT_TRUE(nx::pjl_parse_comment_jbig("JBIG,00,64", a, b));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 64);
  // Exactly three comma-separated parts with numeric values; a missing part or a trailing letter
  // is refused.
  EXPECT_FALSE(nx::pjl_parse_comment_jbig("JBIG,00", a, b));
  EXPECT_FALSE(nx::pjl_parse_comment_jbig("JBIG,00,08x", a, b));
  int n = 0;
  EXPECT_TRUE(nx::pjl_parse_comment_total("TOTAL,12,PAGES", n));
  EXPECT_EQ(n, 12);
  EXPECT_FALSE(nx::pjl_parse_comment_total("TOTAL,12", n));
  // The copies comment is checked only as a round trip of its own builder.
  EXPECT_TRUE(nx::pjl_parse_comment_copies(nx::pjl_comment_copies(3), n));
  EXPECT_EQ(n, 3);
}

}  // namespace
