// The fax files: the destination list's rules (limit, lengths, characters, duplicates), deleting
// with renumbering, the sender's limits and the cover-page message. A refused operation leaves
// "str.ini" byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "nx/fax-files.h"
#include "nx/misc-native.h"
#include "nx/strings.h"
#include "nx_test_root.h"

namespace {

namespace fs = std::filesystem;
using nx::fax::FaxResult;
using nx::fax::NumberSource;
using nx::fax::Recipient;

// Raw bytes, so refused operations can be checked against the file exactly as it was.
std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FaxFiles : public nxtest::RootTest {
 protected:
  // The root test setup must run first: file_path(0) resolves the str.ini path under it, and
  // ensure_str_ini creates the file before each test.
  void SetUp() override {
    RootTest::SetUp();
    ini_ = nx::fax::file_path(0);
    ASSERT_FALSE(ini_.empty());
    ASSERT_TRUE(nx::fax::ensure_str_ini(ini_));
  }
  // Maps the product path to a host path for direct byte reads.
  fs::path native() const { return nx::misc::native_path(ini_); }
  // Every recipient added this way has the same company, department and name; only the number and
  // the options vary.
  FaxResult add(std::u16string number, NumberSource source = NumberSource::typed, bool overwrite = false,
                int* index = nullptr) {
    return nx::fax::add_recipient(ini_, Recipient{std::move(number), u"Co", u"Dep", u"Name"}, source,
                                  overwrite, index);
  }
  std::u16string ini_;
};

TEST_F(FaxFiles, StrIniIsMadeUnicode) {
  // The file starts with the UTF-16 little-endian byte order mark and holds no recipients.
  EXPECT_EQ(bytes_of(native()).substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(nx::fax::recipient_count(ini_), 0);
}

TEST_F(FaxFiles, RefusedNumbersLeaveTheListAsItWas) {
  ASSERT_EQ(add(u"0301111"), FaxResult::ok);
  struct Row {
    const char* what;
    std::u16string number;
    NumberSource source;
    FaxResult expected;
  };
  // One character over: the 64-character number accepted below is the longest allowed.
  const std::u16string long65(65, u'1');
  const Row rows[] = {
      {"empty", u"", NumberSource::typed, FaxResult::empty_number},
      {"65 characters", long65, NumberSource::typed, FaxResult::number_too_long},
      {"65 characters from the book", long65, NumberSource::address_book, FaxResult::number_too_long},
      {"a comma typed", u"030,1234", NumberSource::typed, FaxResult::invalid_format},
      {"a plus", u"+49301234", NumberSource::typed, FaxResult::invalid_format},
      {"a letter", u"0301234x", NumberSource::typed, FaxResult::invalid_format},
      {"a blank", u"030 1234", NumberSource::typed, FaxResult::invalid_format},
      {"# from the book", u"030#1234", NumberSource::address_book, FaxResult::invalid_format},
      {"P from the book", u"9P0301234", NumberSource::address_book, FaxResult::invalid_format},
      {"a listed number", u"0301111", NumberSource::typed, FaxResult::duplicate},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Snapshotted before each refused add, so even a partial write would show up as a changed
    // file.
    const std::string before = bytes_of(native());
    int index = -1;
    EXPECT_EQ(add(r.number, r.source, false, &index), r.expected);
    EXPECT_EQ(bytes_of(native()), before) << "str.ini changed";
    // A duplicate also reports the index of the listed number, so the caller can offer an
    // overwrite.
    if (r.expected == FaxResult::duplicate) {
      EXPECT_EQ(index, 0) << "offered for overwrite: entry 0";
    }
  }
  // Accepted: every typed character, and the comma of an address-book number.
  EXPECT_EQ(add(u"9!#*Pp0301234"), FaxResult::ok);
  EXPECT_EQ(add(u"030,1234!", NumberSource::address_book), FaxResult::ok);
  EXPECT_EQ(add(std::u16string(64, u'2')), FaxResult::ok);
  // The first number plus the three accepted above.
  EXPECT_EQ(nx::fax::recipient_count(ini_), 4);
}

TEST_F(FaxFiles, DuplicateIsOverwrittenOnlyWhenAsked) {
  ASSERT_EQ(add(u"0301111"), FaxResult::ok);
  int index = -1;
  // With overwrite set, the listed entry is replaced in place, and its index comes back as 0.
  ASSERT_EQ(
      nx::fax::add_recipient(ini_, {u"0301111", u"New Co", u"", u"Eve"}, NumberSource::typed, true, &index),
      FaxResult::ok);
  EXPECT_EQ(index, 0);
  const auto list = nx::fax::read_recipients(ini_);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].company, u"New Co");
  EXPECT_EQ(list[0].department, u"Wrong") << "a missing detail is stored as the pages store it";
  EXPECT_EQ(list[0].name, u"Eve");
  // Details beyond their limits are refused before anything is written.
  const std::string before = bytes_of(native());
  // A company of 65 characters, a name of 33, and a line break are each refused.
  EXPECT_EQ(nx::fax::add_recipient(ini_, {u"0302222", std::u16string(65, u'c'), u"", u""},
                                   NumberSource::typed, false),
            FaxResult::field_too_long);
  EXPECT_EQ(nx::fax::add_recipient(ini_, {u"0302222", u"", u"", std::u16string(33, u'n')},
                                   NumberSource::typed, false),
            FaxResult::field_too_long);
  EXPECT_EQ(nx::fax::add_recipient(ini_, {u"0302222", u"line\nbreak", u"", u""}, NumberSource::typed, false),
            FaxResult::field_too_long);
  EXPECT_EQ(bytes_of(native()), before);
}

TEST_F(FaxFiles, TheHundredthIsAddedTheHundredAndFirstRefused) {
  std::vector<Recipient> list;
  // 99 entries, numbered "03000" to "030098", leave room for exactly one more.
  for (int i = 0; i < 99; ++i) list.push_back({nx::to_utf16("0300" + std::to_string(i)), u"", u"", u""});
  ASSERT_EQ(nx::fax::set_recipients(ini_, list), FaxResult::ok);
  EXPECT_EQ(add(u"0309999"), FaxResult::ok);
  EXPECT_EQ(nx::fax::recipient_count(ini_), 100);
  const std::string before = bytes_of(native());
  EXPECT_EQ(add(u"0308888"), FaxResult::too_many);
  EXPECT_EQ(bytes_of(native()), before);
  // A listed number's details may still be replaced.
  EXPECT_EQ(add(u"0309999", NumberSource::typed, true), FaxResult::ok);
  // The stored list keeps its 100 entries when the whole replacement list is too long.
  list.resize(101, Recipient{u"1", u"", u"", u""});
  EXPECT_EQ(nx::fax::set_recipients(ini_, list), FaxResult::too_many);
  EXPECT_EQ(nx::fax::recipient_count(ini_), 100);
}

TEST_F(FaxFiles, DeletingMovesTheLaterEntriesDown) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(add(nx::to_utf16("030" + std::to_string(i))), FaxResult::ok);
  // With entries "0300" to "0304", deleting index 3 moves "0304" down into index 3.
  ASSERT_EQ(nx::fax::DelReciInVersIni(ini_, 3), FaxResult::ok);
  const auto list = nx::fax::read_recipients(ini_);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3].number, u"0304") << "entry 4 became 3";
  EXPECT_EQ(list[2].number, u"0302");
  // The number is gone, and -1 means it was not found.
  EXPECT_EQ(nx::fax::CompareFaxNum(ini_, u"0303"), -1);
  const std::string before = bytes_of(native());
  // Index 4 is now past the end, and the file is left as it was.
  EXPECT_EQ(nx::fax::DelReciInVersIni(ini_, 4), FaxResult::no_such_entry);
  EXPECT_EQ(bytes_of(native()), before);
  ASSERT_EQ(nx::fax::delete_all_recipients(ini_), FaxResult::ok);
  EXPECT_EQ(nx::fax::recipient_count(ini_), 0);
}

TEST_F(FaxFiles, SenderLimitsAndCoverMessage) {
  const std::string before = bytes_of(native());
  // A 33-character name is refused, and so is a 21-character number below; neither write changes
  // the file.
  nx::fax::Sender s{u"Co", u"Dep", std::u16string(33, u'n'), u"1", u"2"};
  EXPECT_EQ(nx::fax::write_sender(ini_, s), FaxResult::field_too_long);
  s.name = u"Ada";
  s.number = std::u16string(21, u'3');
  EXPECT_EQ(nx::fax::write_sender(ini_, s), FaxResult::field_too_long);
  EXPECT_EQ(bytes_of(native()), before);
  s.number = u"0305678";
  ASSERT_EQ(nx::fax::write_sender(ini_, s), FaxResult::ok);
  EXPECT_EQ(nx::fax::read_sender(ini_).name, u"Ada");

  const std::u16string cover = nx::fax::file_path(2);
  ASSERT_TRUE(nx::fax::write_cover_message(cover, std::u16string(500, u'm')));
  // 500 characters give a 1002-byte file; 501 are refused, and the file keeps its size.
  EXPECT_EQ(fs::file_size(nx::misc::native_path(cover)), 1002u);
  EXPECT_FALSE(nx::fax::write_cover_message(cover, std::u16string(501, u'm')));
  EXPECT_EQ(fs::file_size(nx::misc::native_path(cover)), 1002u);
  // Line breaks survive a round trip unchanged.
  ASSERT_TRUE(nx::fax::write_cover_message(cover, u"Hi\r\nthere"));
  EXPECT_EQ(nx::fax::read_cover_message(cover), u"Hi\r\nthere");
}

}  // namespace
