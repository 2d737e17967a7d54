// Printer profiles and the typed printer data assignments: what they write, and errors that name
// the line and say what to do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "nx/bar-list.h"
#include "nx/printer-profile.h"
#include "nx/strings.h"

namespace {

using nx::profile::PrinterProfile;
using nx::spool::PrinterDataValue;

// Decodes the value's bytes as little-endian UTF-16, two bytes per character, and stops at the
// first zero character; an odd last byte is ignored. For example, the bytes 41 00 42 00 00 00 give
// u"AB".
std::u16string text_of(const PrinterDataValue& v) {
  std::u16string t;
  for (std::size_t i = 0; i + 1 < v.data.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(v.data[i] | (v.data[i + 1] << 8));
    if (c == 0) break;
    t.push_back(c);
  }
  return t;
}

// Linear search that returns the first value whose name matches exactly, or nullptr. The pointer
// points into p.values, so it stays usable only while that vector is left unchanged.
const PrinterDataValue* find(const PrinterProfile& p, std::u16string_view name) {
  for (const auto& v : p.values)
    if (v.name == name) return &v;
  return nullptr;
}

// Reads the first four bytes as a little-endian DWORD, so it expects data to hold at least four
// bytes. 0x09004000 is stored as 00 40 00 09. The top byte is cast before its shift because a
// promoted int shifted by 24 would overflow for bytes of 0x80 and above.
DWORD dword_of(const PrinterDataValue& v) {
  return v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<DWORD>(v.data[3]) << 24);
}

// One profile uses every kind of entry: printer keys, comments, a blank line, each value type, a
// quoted name and a required value. The test then checks what each entry became.
TEST(PrinterProfile, EntriesBecomeThePrinterDataAnInstallationWrites) {
  PrinterProfile p;
  std::string error;
  ASSERT_TRUE(
      nx::profile::parse_profile("# a model\n"
                                 "printer description  A test model\n"
                                 "printer driver       Test GDI\n"
                                 "printer attributes   0x840\n"
                                 "\n"
                                 "dword DriverFeature 0x09004000\n"
                                 "dword NetPort       9101\n"
                                 "sz    DriverVersion 1.2 beta\n"
                                 "list  PAPER  1, 5 142\n"
                                 "list  ACCESSORY\n"
                                 "hex   MacAddr 0x001122AABBcc\n"
                                 "sz    \"Job Build\"  /tmp/job build.dat  \n"
                                 "required AESKey sz the key of the printer\n",
                                 "test.profile", p, error))
      << error;
  EXPECT_EQ(p.description, "A test model");
  EXPECT_EQ(p.driver, u"Test GDI");
  EXPECT_EQ(p.attributes, 0x840u);

  const PrinterDataValue* feature = find(p, u"DriverFeature");
  ASSERT_NE(feature, nullptr);
  EXPECT_EQ(feature->type, REG_DWORD);
  EXPECT_EQ(dword_of(*feature), 0x09004000u);

  // Texts and lists are stored as the installation stores them: REG_SZ of 520 bytes.
  const PrinterDataValue* version = find(p, u"DriverVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->type, REG_SZ);
  // 520 bytes are 260 UTF-16 units, so the text is zero-padded well past its 8 characters.
  EXPECT_EQ(version->data.size(), 520u);
  EXPECT_EQ(text_of(*version), u"1.2 beta");

  const PrinterDataValue* paper = find(p, u"PAPER");
  ASSERT_NE(paper, nullptr);
  // Commas and spaces both separate list items. Each number is right-aligned in four characters
  // and followed by '|', so 1 becomes "   1|" and 142 becomes " 142|".
  EXPECT_EQ(text_of(*paper), u"   1|   5| 142|");
  const PrinterDataValue* accessory = find(p, u"ACCESSORY");
  ASSERT_NE(accessory, nullptr);
  EXPECT_EQ(text_of(*accessory), u"") << "an item reported without values";

  const PrinterDataValue* mac = find(p, u"MacAddr");
  ASSERT_NE(mac, nullptr);
  EXPECT_EQ(mac->type, REG_BINARY);
  // The 0x prefix is accepted, the digits may be upper or lower case, and the bytes keep the order
  // in which they were written.
  EXPECT_EQ(mac->data, (std::vector<BYTE>{0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}));

  const PrinterDataValue* build = find(p, u"Job Build");
  ASSERT_NE(build, nullptr);
  // Quotes let the name hold a space. The value keeps its inner space but loses the trailing
  // spaces.
  EXPECT_EQ(text_of(*build), u"/tmp/job build.dat");

  // A required entry goes into p.required instead of p.values.
  ASSERT_EQ(p.required.size(), 1u);
  EXPECT_EQ(p.required[0].name, u"AESKey");
  EXPECT_EQ(p.required[0].type, nx::profile::ValueType::Sz);
  EXPECT_EQ(p.required[0].what, "the key of the printer");
}

TEST(PrinterProfile, ErrorsNameTheLineAndWhatIsWrong) {
  struct Case {
    const char* text;
    const char* expected;  // part of the message after "x.profile, line N: "
    int line;
  };
  // Among these cases, 4294967296 is one past the largest DWORD. "a" and "A" clash, so duplicate
  // names are matched without regard to case, and a required entry counts as a duplicate too.
  const Case cases[] = {
      {"dwrod DriverFeature 1\n", "unknown type \"dwrod\"", 1},
      {"# ok\n\ndword DriverFeature\n", "has no value", 3},
      {"dword NetPort 65536x\n", "is not a number", 1},
      {"dword NetPort 4294967296\n", "is not a number", 1},
      {"dword NetPort -1\n", "is not a number", 1},
      {"list PAPER 1 two 3\n", "item 2 of the list PAPER", 1},
      {"hex MacAddr 00112\n", "even", 1},
      {"hex MacAddr 0011zz\n", "hexadecimal", 1},
      {"sz Name\n", "has no value", 1},
      {"sz \"Job Build /tmp/x\n", "closing", 1},
      {"dword a 1\ndword A 2\n", "given twice", 2},
      {"dword a 1\nrequired A sz key\n", "given twice", 2},
      {"required AESKey text the key\n", "TYPE dword, sz, list or hex", 1},
      {"required AESKey sz\n", "say what the required value AESKey is", 1},
      {"printer colour red\n", "unknown printer key \"colour\"", 1},
      {"printer attributes lots\n", "attributes must be a number", 1},
      {"dword\n", "no name", 1},
      {"sz Name \xff\xfe\n", "not valid UTF-8", 1},
      {"ok\n", "unknown type", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PrinterProfile p;
    std::string error;
    EXPECT_FALSE(nx::profile::parse_profile(c.text, "x.profile", p, error));
    const std::string prefix = "x.profile, line " + std::to_string(c.line) + ": ";
    // rfind with position 0 can only match at the start, so this is a starts-with check on the
    // message.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST(PrinterProfile, LimitsThatKeepValuesReadableHaveTheirOwnMessages) {
  PrinterProfile p;
  std::string error;
  // A text of 259 characters is the longest every reader takes whole.
  EXPECT_TRUE(nx::profile::parse_profile("sz Long " + std::string(259, 'x') + "\n", "x", p, error)) << error;
  // The same p and error are reused; only the result and the message are checked after a failed
  // parse.
  EXPECT_FALSE(nx::profile::parse_profile("sz Long " + std::string(260, 'x') + "\n", "x", p, error));
  EXPECT_NE(error.find("longer than 259 characters"), std::string::npos) << error;
  // 52 numbers of 5 characters are 260: one too many for the stored list.
  std::string numbers;
  // Each " 1" adds one item, and every item takes five stored characters.
  for (int i = 0; i < 52; ++i) numbers += " 1";
  EXPECT_FALSE(nx::profile::parse_profile("list PAPER" + numbers + "\n", "x", p, error));
  EXPECT_NE(error.find("stored form"), std::string::npos) << error;
  EXPECT_FALSE(nx::profile::parse_profile("sz A " + std::string(5000, 'x') + "\n", "x", p, error));
  EXPECT_NE(error.find("line 1: the line is longer than 4096 bytes"), std::string::npos) << error;
  // The length 9 keeps the embedded zero byte; building the string from the literal alone would
  // stop at "\0".
  EXPECT_FALSE(nx::profile::parse_profile(std::string("sz A x\0y\n", 9), "x", p, error));
  EXPECT_NE(error.find("zero byte"), std::string::npos) << error;
  EXPECT_FALSE(
      nx::profile::parse_profile(std::string(nx::profile::kMaxProfileBytes + 1, '#'), "x", p, error));
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

TEST(PrinterProfile, WindowsLineEndsAndAByteOrderMarkAreRead) {
  PrinterProfile p;
  std::string error;
  // The byte order mark and the "\r" before each "\n" are dropped, so the text read is "hello"
  // with no trailing carriage return.
  ASSERT_TRUE(nx::profile::parse_profile("\xEF\xBB\xBFsz A hello\r\ndword B 2\r\n", "x", p, error)) << error;
  ASSERT_EQ(p.values.size(), 2u);
  EXPECT_EQ(text_of(p.values[0]), u"hello");
}

// The built-in profile and every shipped profile file must parse. Each shipped file needs a
// description and the four listed names.
TEST(PrinterProfile, ShippedProfilesAndTheBuiltInOneParse) {
  PrinterProfile p;
  std::string error;
  ASSERT_TRUE(nx::profile::parse_profile(nx::profile::builtin_default_profile(), "built-in", p, error))
      << error;
  EXPECT_NE(find(p, u"DriverPaperFormat"), nullptr);
  EXPECT_TRUE(p.required.empty()) << "the default printer is installed without asking anything";

  const char* source = std::getenv("NXPRINT_SOURCE_DIR");
  // An unset or empty NXPRINT_SOURCE_DIR falls back to the default compiled into the test.
  if (source == nullptr || *source == '\0') source = NXPRINT_DEFAULT_SOURCE_DIR;
  int count = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(source) / "tools/nxprint/profiles")) {
    SCOPED_TRACE(entry.path().string());
    // The whole file is copied into a string through rdbuf, so parse_profile sees the bytes
    // unchanged.
    std::ifstream in(entry.path());
    std::stringstream ss;
    ss << in.rdbuf();
    PrinterProfile shipped;
    EXPECT_TRUE(nx::profile::parse_profile(ss.str(), entry.path().string(), shipped, error)) << error;
    EXPECT_FALSE(shipped.description.empty());
    for (const char16_t* name : {u"DriverFeature", u"DriverPaperFormat", u"FEATURE", u"PAPER"})
      EXPECT_NE(find(shipped, name), nullptr) << nx::to_utf8(name);
    ++count;
  }
  // Exactly three files must be present, so adding or removing a profile means updating this
  // count.
  EXPECT_EQ(count, 3);
}

// Assignments take the form "type:name=value" or the untyped form "name=value". Only the first '='
// separates the name from the value.
TEST(PrinterProfile, Assignments) {
  nx::profile::Assignment a;
  std::string error;
  ASSERT_TRUE(nx::profile::parse_assignment("dword:NetPort=9100", a, error)) << error;
  EXPECT_TRUE(a.typed);
  EXPECT_EQ(a.type, nx::profile::ValueType::Dword);
  EXPECT_EQ(a.name, u"NetPort");
  EXPECT_EQ(a.value, "9100");
  ASSERT_TRUE(nx::profile::parse_assignment("AESKey=a=b c", a, error)) << error;
  EXPECT_FALSE(a.typed);
  EXPECT_EQ(a.value, "a=b c") << "the value is everything after the first '='";

  EXPECT_FALSE(nx::profile::parse_assignment("word:NetPort=1", a, error));
  EXPECT_NE(error.find("unknown type \"word\""), std::string::npos) << error;
  // An empty name after the type is rejected.
  EXPECT_FALSE(nx::profile::parse_assignment("sz:=1", a, error));
  // A mistyped separator must not echo what may be a key.
  EXPECT_FALSE(nx::profile::parse_assignment("sz:AESKey:Secret-Key-12345", a, error));
  EXPECT_EQ(error.find("Secret"), std::string::npos) << error;

  PrinterDataValue v;
  // "0x80000000" is one past the 0x7FFFFFFF accepted later. "0x" has no digits, "0x1G" has a bad
  // digit and "12a" has trailing letters.
  for (const char* list : {"0x80000000", "0x", "0x1G", "12a"}) {
    EXPECT_FALSE(nx::profile::make_value(nx::profile::ValueType::List, u"L", list, v, error)) << list;
    EXPECT_NE(error.find("item 1 of the list L is not a whole number"), std::string::npos) << error;
  }
  // A bad dword is rejected without its text appearing in the message.
  EXPECT_FALSE(nx::profile::make_value(nx::profile::ValueType::Dword, u"X", "Secret123", v, error));
  EXPECT_EQ(error.find("Secret"), std::string::npos) << error;
}

// Each value is built, its stored type is recovered, and it is described. For example, 0x238d is
// shown as 9101 with its hex beside it, and list items become decimal separated by spaces, so
// 0x1E02 is 7682.
TEST(PrinterProfile, StoredValuesReadBackWithTheirType) {
  const struct {
    nx::profile::ValueType type;
    const char* text;
    const char* shown;
  } cases[] = {
      {nx::profile::ValueType::Dword, "0x238d", "9101 (0x238d)"},
      {nx::profile::ValueType::Sz, "hello world", "hello world"},
      {nx::profile::ValueType::List, "250 0 1", "250 0 1"},
      // Model lists carry attribute bits above the printer's own number; they are stored decimal.
      {nx::profile::ValueType::List, "0x1E02, -3 0x7FFFFFFF", "7682 -3 2147483647"},
      {nx::profile::ValueType::Hex, "00ff10", "00ff10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PrinterDataValue v;
    std::string error;
    ASSERT_TRUE(nx::profile::make_value(c.type, u"Name", c.text, v, error)) << error;
    nx::profile::ValueType back;
    ASSERT_TRUE(nx::profile::stored_value_type(v, back));
    EXPECT_EQ(back, c.type);
    EXPECT_EQ(nx::profile::describe_value(v), c.shown);
  }
}

}  // namespace
