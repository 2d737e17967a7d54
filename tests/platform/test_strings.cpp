/*
 * Checks the string conversions by round trips and by failures: UTF-16 to and from UTF-8, UTF-16
 * to and from the ANSI code page chosen by the registry, the Windows-named WideCharToMultiByte and
 * MultiByteToWideChar with their size protocol and error codes, bounded copies into fixed fields,
 * and ASCII-only case-insensitive comparisons. Strict conversions return false on bad input, while
 * to_utf8 and to_utf16 substitute U+FFFD; both are checked on the same inputs. The ANSI tests
 * reset the code page around each test, because the registry test changes which code page GetACP
 * reports.
 */
#include <gtest/gtest.h>

#include "nx/lasterror.h"
#include "nx/registry.h"
#include "nx/strings.h"
#include "nx_test_root.h"

namespace {

using nxtest::RootTest;

// Each case is converted both ways, so a pass shows the two directions agree, including on the
// empty string and on an embedded NUL that a length-taking conversion has to carry through.
TEST(Utf, RoundTripsIncludingSurrogatePairs) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"Report.pdf", "Report.pdf"},
      {u"Gr\u00FC\u00DFe \u20AC",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC"},
      {u"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {u"a\U0001F600b",
       "a\xF0\x9F\x98\x80"
       "b"},  // a surrogate pair becomes one 4-byte sequence
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {std::u16string(u"x\0y", 3), std::string("x\0y", 3)},
  };
  // ASSERT stops at the first case whose conversion reports failure, since comparing its output
  // would only add noise.
  for (const auto& c : cases) {
    std::string u8;
    std::u16string u16;
    ASSERT_TRUE(nx::utf16_to_utf8(c.utf16, u8));
    EXPECT_EQ(u8, c.utf8);
    ASSERT_TRUE(nx::utf8_to_utf16(c.utf8, u16));
    EXPECT_EQ(u16, c.utf16);
  }
}

// An unpaired surrogate, high or low, makes the strict conversion fail, while to_utf8 turns it
// into one replacement character and keeps the characters around it.
TEST(Utf, InvalidInputFailsStrictlyAndBecomesReplacementInLogs) {
  const std::u16string lone_high(
      u"a\xD83D"
      u"b");
  const std::u16string lone_low(u"\xDE00");
  std::string u8;
  EXPECT_FALSE(nx::utf16_to_utf8(lone_high, u8));
  EXPECT_FALSE(nx::utf16_to_utf8(lone_low, u8));
  EXPECT_EQ(nx::to_utf8(lone_high),
            "a\xEF\xBF\xBD"
            "b");
  // Each of these byte strings must make the strict decoder fail, and the lenient one must leave
  // at least one U+FFFD in its result; the size is streamed so a failing case can be told apart.
  const std::string bad_utf8[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"};
  for (const auto& s : bad_utf8) {
    std::u16string u16;
    EXPECT_FALSE(nx::utf8_to_utf16(s, u16)) << s.size();
    EXPECT_NE(nx::to_utf16(s).find(u'\xFFFD'), std::u16string::npos);
  }
  // A null WCHAR pointer converts to an empty string rather than failing.
  EXPECT_EQ(nx::to_utf8(static_cast<const WCHAR*>(nullptr)), "");
  // The Windows-named call replaces unless told to fail.
  char out[16] = {};
  // Without flags the lone low surrogate still converts and takes three bytes;
  // WC_ERR_INVALID_CHARS turns that same input into a failure with ERROR_NO_UNICODE_TRANSLATION.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone_low.c_str(), 1, out, sizeof out, nullptr, nullptr), 3);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone_low.c_str(), 1, out, sizeof out, nullptr,
                                nullptr),
            0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

// Resetting both before and after makes each test start from the code page the current settings
// give, and keeps a change one test makes out of the next.
class AnsiTest : public RootTest {
 protected:
  void SetUp() override { nx::reset_ansi_code_page(); }
  void TearDown() override { nx::reset_ansi_code_page(); }
};

TEST_F(AnsiTest, Windows1252IsTheDefaultAndMapsItsOwnCharacters) {
  // With no registry setting, GetACP reports 1252.
  EXPECT_EQ(GetACP(), 1252u);
  struct Case {
    std::u16string wide;
    std::string ansi;
  };
  const Case cases[] = {
      {u"\u20AC", "\x80"},  // euro sign
      {u"Gr\u00FC\u00DFe",
       "Gr\xFC\xDF"
       "e"},
      {u"\u201Cq\u201D \u2122", "\x93q\x94 \x99"},                  // curly quotes, trade mark
      {u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},  // unassigned bytes, as Windows maps them
  };
  for (const auto& c : cases) {
    std::string ansi;
    std::u16string wide;
    ASSERT_TRUE(nx::utf16_to_ansi(c.wide, ansi));
    EXPECT_EQ(ansi, c.ansi);
    ASSERT_TRUE(nx::ansi_to_utf16(c.ansi, wide));
    EXPECT_EQ(wide, c.wide);
  }
}

// Every text here holds at least one character outside the default code page, so the whole
// conversion fails instead of dropping or substituting that character.
TEST_F(AnsiTest, AnUnrepresentableCharacterFailsTheConversion) {
  const std::u16string texts[] = {u"\u65E5\u672C", u"abc\u0416", u"\U0001F600", u"\u0100"};
  for (const auto& t : texts) {
    // The output starts non-empty and the last error starts at 0, so the checks below show that
    // the failing call cleared the output and set the error itself.
    std::string ansi = "left over";
    SetLastError(0);
    EXPECT_FALSE(nx::utf16_to_ansi(t, ansi));
    EXPECT_TRUE(ansi.empty());
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // No default character either, whatever the caller asks for.
    char out[32];
    // used starts TRUE so the check afterwards proves the call reset it: even with "?" offered as
    // the default character, no substitution is made and the call returns 0.
    BOOL used = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, t.c_str(), static_cast<int>(t.size()), out,
                                  sizeof out, "?", &used),
              0);
    EXPECT_FALSE(used);
  }
}

// Writes ANSICodePage under the product key, then resets so the code page is read again and picks
// up the new value.
TEST_F(AnsiTest, TheRegistrySettingChoosesTheCodePage) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"software\\nxprint", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                           nullptr),
            ERROR_SUCCESS);
  DWORD cp = 1251;
  ASSERT_EQ(RegSetValueEx(key, u"ANSICodePage", 0, REG_DWORD, reinterpret_cast<BYTE*>(&cp), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);
  nx::reset_ansi_code_page();
  EXPECT_EQ(GetACP(), 1251u);
  std::string ansi;
  ASSERT_TRUE(nx::utf16_to_ansi(u"\u0416\u20AC", ansi));
  EXPECT_EQ(ansi, "\xC6\x88");
  // The same call now fails for a character the default code page had, which shows the conversion
  // follows the chosen page.
  EXPECT_FALSE(nx::utf16_to_ansi(u"\u00FC", ansi));  // in 1252, not in 1251
}

// Worked sizes: "Job " is 4 bytes and the euro sign 3 in UTF-8, plus the terminator counted by -1,
// so 8; a 7-byte buffer fails with ERROR_INSUFFICIENT_BUFFER and a zero source length is refused
// as invalid. The wide side counts 4 + 1 + 1 = 6 units.
TEST(WinConversions, FollowTheSizeProtocol) {
  const char16_t text[] = u"Job \u20AC";
  // -1: the terminator is converted and counted.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), 8);
  char out[8];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, out, 8, nullptr, nullptr), 8);
  EXPECT_STREQ(out, "Job \xE2\x82\xAC");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, out, 7, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, 0, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  WCHAR wide[8];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "Job \xE2\x82\xAC", -1, nullptr, 0), 6);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "Job \xE2\x82\xAC", -1, wide, 8), 6);
  EXPECT_EQ(std::u16string(wide), u"Job \u20AC");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

// Capacity counts the terminator. "abcd" in 4 keeps "abc" and reports false; "ab" plus a surrogate
// pair needs a, b, two units and a terminator, so 4 cuts it back to "ab" and 5 fits it whole.
TEST(Fields, BoundedCopiesAreTerminatedAndCutCleanly) {
  struct Case {
    std::u16string src;
    size_t capacity;
    std::u16string expected;
    bool fit;
  };
  const Case cases[] = {
      {u"abc", 4, u"abc", true},
      {u"abcd", 4, u"abc", false},
      {u"", 1, u"", true},
      {u"ab\U0001F600", 4, u"ab", false},  // the pair is not split
      {u"ab\U0001F600", 5, u"ab\U0001F600", true},
  };
  for (const auto& c : cases) {
    WCHAR field[8];
    // The field is filled with '#' first, so a result that matches can only come from a terminator
    // the copy wrote itself.
    std::fill(std::begin(field), std::end(field), u'#');
    EXPECT_EQ(nx::copy_to_field(field, c.capacity, c.src), c.fit);
    EXPECT_EQ(std::u16string(field), c.expected);
  }
  // These calls give no capacity; the results ("Offi" in 5 units, "abc" in 4 chars) match the
  // length of each array with one place kept for the terminator.
  WCHAR device[5];
  EXPECT_FALSE(nx::copy_to_field(device, u"Office Laser"));
  EXPECT_EQ(std::u16string(device), u"Offi");
  char name[4];
  EXPECT_FALSE(nx::copy_to_field(name, "abcdef"));
  EXPECT_STREQ(name, "abc");
}

TEST(Fields, LengthsAndCaseInsensitiveComparisons) {
  EXPECT_EQ(nx::u16len(nullptr), 0u);
  EXPECT_EQ(nx::u16len(u"USB001"), 6u);
  EXPECT_TRUE(nx::u16eq_ci(u"PreHeat", u"PREHEAT"));
  EXPECT_FALSE(nx::u16eq_ci(u"PreHeat", u"PreHeat2"));
  EXPECT_TRUE(nx::u16starts_with_ci(u"usb001", u"USB"));
  EXPECT_FALSE(nx::u16starts_with_ci(u"US", u"USB"));
  EXPECT_LT(nx::u16cmp_ci(u"abc", u"ABD"), 0);
  EXPECT_GT(nx::u16cmp_ci(u"abcd", u"ABC"), 0);
  // Only ASCII letters fold, so an a-umlaut and its capital compare unequal.
  EXPECT_NE(nx::u16cmp_ci(u"\u00E4", u"\u00C4"), 0);  // only ASCII folds
}

}  // namespace
