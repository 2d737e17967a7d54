// The pay-print answer reader: which answers it takes, what each key sets, and its limits.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "nx/page-jobhooks.h"
#include "nx/pdev.h"

namespace {

// Outcome is a copy of the PDEV fields the parser may set, taken after the call, so tests compare
// plain values.
struct Outcome {
  BOOL ok = FALSE;
  std::string auth, order, app_ip, print_type, dump;
  DWORD copies = 0, c_copies = 0, collate = 0;
  WORD duplex = 0, settings_duplex = 0, duplex_mode = 0;
};

// parse gives the parser a fresh PDEV with cCopies set to 1, so a test can tell whether the parser
// changed it. By default the size counts the terminating zero of c_str: "{}" is passed as 3 bytes.
// An explicit size lets a test end the text early.
Outcome parse(const std::string& text, std::size_t size = std::string::npos) {
  auto d = std::make_unique<PDEV>();
  d->cCopies = 1;
  Outcome o;
  o.ok = Page_ParseJason(d.get(), text.c_str(), size == std::string::npos ? text.size() + 1 : size);
  o.auth = d->AtmAuthCode;
  o.order = d->AtmOrderNo;
  o.app_ip = d->AtmAppIP;
  o.print_type = d->AtmPrintType;
  o.dump = d->AtmDumpName;
  o.copies = d->ATM_COPIES;
  o.c_copies = d->cCopies;
  o.collate = d->epPageCollate;
  o.duplex = d->DuplexEnable;
  o.settings_duplex = d->dm.pdm.DuplexEnable;
  o.duplex_mode = d->DuplexMode;
  return o;
}

// quoted_strings(3) gives "s0","s1","s2". 48 of these plus "authCode" and "Z" make 50 strings, and
// 49 push "Z" to the 51st.
std::string quoted_strings(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string("\"s") + std::to_string(i) + "\"";
  return s;
}

struct Case {
  const char* what;
  std::string text;
  BOOL ok;
  std::string auth, order;
  DWORD copies;  // ATM_COPIES (0: unchanged)
};

// PrintTo lets gtest show a failing row by its description instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

class ParseJasonTable : public ::testing::TestWithParam<Case> {};

TEST_P(ParseJasonTable, TakesWhatTheAnswerSays) {
  const Case& c = GetParam();
  const Outcome o = parse(c.text);
  EXPECT_EQ(o.ok, c.ok) << c.what;
  EXPECT_EQ(o.auth, c.auth) << c.what;
  EXPECT_EQ(o.order, c.order) << c.what;
  EXPECT_EQ(o.copies, c.copies) << c.what;
  // When a row expects no copies, cCopies must keep the 1 that parse set. Otherwise both fields
  // carry the same number: "3" gives 3 and 3.
  EXPECT_EQ(o.c_copies, c.copies ? c.copies : 1u) << c.what;
}

// Both strings are used for values and for keys: 259 characters are kept and 300 are skipped.
const std::string k259(259, 'a');
const std::string k300(300, 'b');

// Cases are named "case" plus their index, so names stay valid whatever the descriptions contain.
INSTANTIATE_TEST_SUITE_P(
    Answers, ParseJasonTable,
    ::testing::Values(
        Case{"codes", R"({"authCode":"AC1","printOrderNo":"ON2"})", TRUE, "AC1", "ON2", 0},
        Case{"keys in any case", R"({"AUTHCODE":"x","acctpass":"y"})", TRUE, "x", "y", 0},
        Case{"text before the brace", R"(junk "authCode":"no" {"authCode":"yes"})", TRUE, "yes", "", 0},
        Case{"text after the first closing brace", R"({"authCode":"a"} "printOrderNo":"b"})", TRUE, "a", "",
             0},
        Case{"copies as text", R"({"COPIES":"3"})", TRUE, "", "", 3},
        Case{"a bare number is ignored", R"({"COPIES":3})", TRUE, "", "", 0},
        Case{"copies out of range", R"({"COPIES":"1000"})", TRUE, "", "", 0},
        Case{"copies zero", R"({"COPIES":"0"})", TRUE, "", "", 0},
        Case{"copies not a number", R"({"COPIES":"3x"})", TRUE, "", "", 0},
        Case{"a bare number before a key", R"({"COPIES":3,"authCode":"A"})", TRUE, "A", "", 0},
        Case{"no opening brace", R"("authCode":"A"})", FALSE, "", "", 0},
        Case{"no closing brace", R"({"authCode":"A")", FALSE, "", "", 0},
        Case{"closing brace before the opening one", R"(}{"authCode":"A")", FALSE, "", "", 0},
        Case{"empty text", "", FALSE, "", "", 0}, Case{"empty object", "{}", TRUE, "", "", 0},
        Case{"a key without its value", R"({"authCode"})", TRUE, "", "", 0},
        Case{"50 strings: the 50th is still read", "{" + quoted_strings(48) + R"(,"authCode","Z"})", TRUE,
             "Z", "", 0},
        Case{"51 strings: the 51st is never stored", "{" + quoted_strings(49) + R"(,"authCode","Z"})", TRUE,
             "", "", 0},
        Case{"a 259-character value is kept", R"({"authCode":")" + k259 + R"("})", TRUE, k259, "", 0},
        Case{"a 300-character value is ignored", R"({"authCode":")" + k300 + R"(","printOrderNo":"O"})", TRUE,
             "", "O", 0},
        Case{"a 300-character key matches nothing", R"({")" + k300 + R"(":"X","printOrderNo":"O"})", TRUE, "",
             "O", 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

// Besides codes and copies, the full answer sets collation to 1, the duplex flag in both the PDEV
// and its settings copy, and DuplexMode 172 for "calendar".
TEST(ParseJason, TheFullAnswerSetsCodesCopiesAndDuplex) {
  const Outcome o = parse(
      R"({"authCode":"AUTH42","printOrderNo":"ORDER7","COPIES":"3","DUPLEX":"on","DUPLEXTYPE":"calendar"})");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.auth, "AUTH42");
  EXPECT_EQ(o.order, "ORDER7");
  EXPECT_EQ(o.copies, 3u);
  EXPECT_EQ(o.c_copies, 3u);
  EXPECT_EQ(o.collate, 1u);
  EXPECT_EQ(o.duplex, 1);
  EXPECT_EQ(o.settings_duplex, 1);
  EXPECT_EQ(o.duplex_mode, 172);
}

// Only "on" enables duplex, so "yes" leaves it 0. "book" gives 171 where "calendar" gave 172.
TEST(ParseJason, DuplexWordsOtherThanOnAndCalendar) {
  const Outcome o = parse(R"({"DUPLEX":"yes","DUPLEXTYPE":"book"})");
  EXPECT_EQ(o.duplex, 0);
  EXPECT_EQ(o.duplex_mode, 171);
}

TEST(ParseJason, ReadsNoFurtherThanTheBlockOrTheSizeGiven) {
  // The closing brace lies beyond the block: the answer is refused, not read past the block.
  std::string text = R"({"authCode":"A")";
  // Spaces pad the text to exactly ATM_BLOCK_BYTES, so the brace appended next is the first byte
  // past the block.
  text.resize(ATM_BLOCK_BYTES, ' ');
  text += "}";
  EXPECT_FALSE(parse(text, text.size()).ok);
  // A size shorter than the text ends it there.
  const std::string whole = R"({"authCode":"A"})";
  // whole is 16 characters, and a size of 15 drops the closing brace.
  EXPECT_FALSE(parse(whole, whole.size() - 1).ok);
  // A zero byte ends it too.
  std::string zero = R"({"authCode":"A")";
  zero += '\0';
  zero += "}";
  EXPECT_FALSE(parse(zero, zero.size()).ok);
}

// These keys fill AtmAppIP, AtmPrintType and AtmDumpName as text; printType "2" stays a string.
TEST(ParseJason, OtherKeysReachTheirFields) {
  const Outcome o = parse(R"({"appIp":"10.0.0.9","printType":"2","PATHNAME":"dumpfile"})");
  EXPECT_EQ(o.app_ip, "10.0.0.9");
  EXPECT_EQ(o.print_type, "2");
  EXPECT_EQ(o.dump, "dumpfile");
}

}  // namespace
