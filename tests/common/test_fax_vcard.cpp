// The fax address book: vCard files of the user's folder and files given become "WabGet.ini";
// damaged entries are refused one by one and the others kept.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "nx/fax-files.h"
#include "nx/fax-wab.h"
#include "nx/profile.h"
#include "nx/strings.h"
#include "nx_test_root.h"

namespace {

namespace fs = std::filesystem;
using nx::fax::AddressBook;

// Each test gets a fresh root from RootTest with a contacts folder inside it, which is the folder
// load_address_book scans here.
class FaxBook : public nxtest::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    folder_ = root() / "contacts";
    fs::create_directories(folder_);
  }
  void write(const std::string& name, const std::string& text) {
    // Binary mode writes the text byte for byte, so the CRLF endings of kPeople reach the reader
    // unchanged; the temporary stream is flushed and closed at the end of the statement.
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  fs::path folder_;
};

// Four cards: two readable ones, a damaged third whose BEGIN is followed by another BEGIN before
// any END, and a fourth whose name is folded onto a line starting with one blank.
constexpr const char* kPeople =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:ada\r\nFN:Ada Byron\r\nORG:Harlow Ltd;Sales\r\n"
    "TEL;TYPE=work,fax:+49 (30) 123-456\r\nTEL;TYPE=home,fax:030 999\r\nEND:VCARD\r\n"
    // vCard 3 with bare 2.1-style types, a folded name and only a home fax
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob\r\nN:Stone;Bob;;;\r\nTEL;HOME;FAX:0301,234!\r\n"
    "ORG:Stone\\, Sons\r\nEND:VCARD\r\n"
    // damaged: a new entry begins before this one ends
    "BEGIN:VCARD\r\nFN:Broken\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:cy\r\nFN:Cy\r\n "
    "Young\r\nTEL;TYPE=fax:0302222\r\nTEL;TYPE=voice:111\r\nEND:VCARD\r\n";

// Uses LF endings only: a group card whose MEMBER values name UIDs, one of them matching no card,
// followed by three cards, each refused for a different reason.
constexpr const char* kGroup =
    "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nFN:Team\nMEMBER:urn:uuid:ada\nMEMBER:urn:uuid:cy\n"
    "MEMBER:urn:uuid:nobody\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:4.0\nEND:VCARD\n"      // no name
    "BEGIN:VCARD\nFN:\xff\xfe bad\nEND:VCARD\n"  // not UTF-8
    "BEGIN:VCARD\nFN:Never ended\n";

TEST_F(FaxBook, FilesBecomeWabGetIniEntryByEntry) {
  write("people.vcf", kPeople);
  // The upper-case extension is still read as a vCard, while notes.txt below is passed over; the
  // five entries expected come only from the two .vcf files and the extra file.
  write("team.VCF", kGroup);
  write("notes.txt", "BEGIN:VCARD\nFN:Not read\nEND:VCARD\n");
  const fs::path extra = root() / "extra.vcf";
  std::ofstream(extra, std::ios::binary)
      << "BEGIN:VCARD\nFN:Dee\nTEL;TYPE=FAX,WORK;PREF=1:0303333\nEND:VCARD\n";
  // Expected order here: the three entries of people.vcf, the group of team.VCF, then the entry of
  // the extra file; entries are numbered across the whole book.
  const AddressBook book = nx::fax::load_address_book(folder_, {extra});
  ASSERT_EQ(book.entries.size(), 5u);
  const auto& ada = book.entries[0];
  EXPECT_EQ(ada.name, u"Ada Byron");
  EXPECT_EQ(ada.business_fax, u"+4930123456") << "the marks between digits are left out, the rest kept";
  EXPECT_EQ(ada.home_fax, u"030999");
  EXPECT_EQ(ada.company, u"Harlow Ltd");
  EXPECT_EQ(ada.department, u"Sales");
  // Without FN the name is built from N, given name first and then family name.
  EXPECT_EQ(book.entries[1].name, u"Bob Stone");
  // 0301,234! comes through unchanged, so not every mark between digits is dropped.
  EXPECT_EQ(book.entries[1].home_fax, u"0301,234!");
  EXPECT_EQ(book.entries[1].business_fax, u"");
  // The backslash before the comma is removed as an escape.
  EXPECT_EQ(book.entries[1].company, u"Stone, Sons");
  EXPECT_EQ(book.entries[2].name, u"CyYoung") << "a folded line is joined without its first blank";
  EXPECT_EQ(book.entries[2].business_fax, u"0302222");
  EXPECT_TRUE(book.entries[3].group);
  // Members are indexes into book.entries; the UID that matches no card is left out of the list
  // rather than refusing the group.
  EXPECT_EQ(book.entries[3].members, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(book.entries[4].name, u"Dee");
  // There is one note per refused card, in file order; the damaged card of kPeople is the third
  // card of its file.
  ASSERT_EQ(book.notes.size(), 4u);
  EXPECT_NE(book.notes[0].find("entry 3: refused, a new entry begins before it ends"), std::string::npos)
      << book.notes[0];
  EXPECT_NE(book.notes[1].find("no name"), std::string::npos) << book.notes[1];
  EXPECT_NE(book.notes[2].find("not UTF-8"), std::string::npos) << book.notes[2];
  EXPECT_NE(book.notes[3].find("it has no END"), std::string::npos) << book.notes[3];

  const std::u16string ini = nx::fax::file_path(1);
  ASSERT_TRUE(nx::fax::write_wabget(ini, book));
  // Reads one key back through the profile API; the default "-" tells a missing key apart from an
  // empty value.
  const auto get = [&](const char16_t* section, const char16_t* key) {
    WCHAR buf[128] = {};
    GetPrivateProfileString(section, key, u"-", buf, 128, ini.c_str());
    return std::u16string(nx::u16view(buf));
  };
  // Number counts all five entries, the group included.
  EXPECT_EQ(get(u"Edit Number", u"Number"), u"5");
  EXPECT_EQ(get(u"Edit Recipient0", u"Recipient"), u"Ada Byron");
  EXPECT_EQ(get(u"Edit Recipient0", u"Business FaxNum"), u"+4930123456");
  EXPECT_EQ(get(u"Edit Recipient0", u"Home FaxNum"), u"030999");
  EXPECT_EQ(get(u"Edit Recipient0", u"Com"), u"Harlow Ltd");
  EXPECT_EQ(get(u"Edit Recipient0", u"Dep"), u"Sales");
  EXPECT_EQ(get(u"Edit Recipient0", u"Group"), u"0");
  EXPECT_EQ(get(u"Edit Recipient3", u"Recipient"), u"Team");
  EXPECT_EQ(get(u"Edit Recipient3", u"Group"), u"1");
  // read_wabget turns the sections back into entries.
  const auto back = nx::fax::read_wabget(ini);
  ASSERT_EQ(back.size(), 5u);
  EXPECT_EQ(back[1].home_fax, u"0301,234!");
  // The invalid number reaches the list; adding it is what refuses it.
  EXPECT_EQ(nx::fax::check_number(back[0].business_fax, nx::fax::NumberSource::address_book),
            nx::fax::FaxResult::invalid_format);
  EXPECT_EQ(nx::fax::check_number(back[1].home_fax, nx::fax::NumberSource::address_book),
            nx::fax::FaxResult::ok);
}

// A line over kMaxVcardLineBytes refuses only its card, a file over kMaxVcardFileBytes refuses the
// whole file, and a value over its key's limit is cut.
TEST_F(FaxBook, OversizedInputIsRefusedNotRead) {
  std::string big = "BEGIN:VCARD\nFN:Big\nNOTE:" + std::string(nx::fax::kMaxVcardLineBytes + 1, 'x') +
                    "\nEND:VCARD\n" + "BEGIN:VCARD\nFN:Small\nEND:VCARD\n";
  AddressBook book;
  // read_vcards parses text already in memory and adds its entries and notes to the book it is
  // given.
  nx::fax::read_vcards(big, "big.vcf", book);
  ASSERT_EQ(book.entries.size(), 1u);
  EXPECT_EQ(book.entries[0].name, u"Small");
  EXPECT_NE(book.notes.at(0).find("longer than 4096"), std::string::npos);
  // The file holds only newlines, one byte past the limit; it is refused whole, leaving no entry
  // and a single note.
  write("huge.vcf", std::string(nx::fax::kMaxVcardFileBytes + 1, '\n'));
  const AddressBook none = nx::fax::load_address_book(folder_, {});
  EXPECT_TRUE(none.entries.empty());
  ASSERT_EQ(none.notes.size(), 1u);
  EXPECT_NE(none.notes[0].find("larger than 1 MiB"), std::string::npos);
  // Long values are cut to their keys' limits.
  AddressBook cut;
  // A 40-character name and a 70-character company come back as 32 and 64 characters, the limits
  // of their keys.
  nx::fax::read_vcards(
      "BEGIN:VCARD\nFN:" + std::string(40, 'n') + "\nORG:" + std::string(70, 'c') + "\nEND:VCARD\n",
      "cut.vcf", cut);
  ASSERT_EQ(cut.entries.size(), 1u);
  EXPECT_EQ(cut.entries[0].name.size(), 32u);
  EXPECT_EQ(cut.entries[0].company.size(), 64u);
}

// The component the fax pages load: its one export fills "WabGet.ini" from the folder the user chose,
// and a damaged file in that folder does not stop the others.
TEST_F(FaxBook, TheAddressBookComponentExportsTheUsersFolder) {
  // people.vcf yields three entries; broken.vcf has no END and yields only a note.
  write("people.vcf", kPeople);
  write("broken.vcf", "BEGIN:VCARD\nFN:Never ended\n");
  // The component reads the folder stored here, not folder_ itself.
  ASSERT_TRUE(nx::fax::set_address_book_folder(folder_));
  // RTLD_NOW resolves every symbol at load, so a component with an unresolved symbol fails here
  // rather than at the call.
  void* module = dlopen(NX_HARLOW_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using Wab = BOOL (*)();
  const auto wab = reinterpret_cast<Wab>(dlsym(module, "WAB"));
  ASSERT_NE(wab, nullptr) << "the component exports WAB";
  // Notes on refused cards go to standard error, which is captured so that the note of broken.vcf
  // can be checked.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(wab());
  const std::string said = testing::internal::GetCapturedStderr();
  dlclose(module);
  EXPECT_NE(said.find("it has no END"), std::string::npos) << said;
  // Only people.vcf contributes entries; the third is the card with the folded name.
  const auto entries = nx::fax::read_wabget(nx::fax::file_path(1));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, u"Ada Byron");
  EXPECT_EQ(entries[2].business_fax, u"0302222");
}

// The path with a blank and a semicolon stays one argument, neither split nor quoted.
TEST_F(FaxBook, TheEditCommandIsAnArgumentVector) {
  const auto argv = nx::fax::edit_command("/tmp/a b;rm -rf x");
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_EQ(argv[0], "xdg-open");
  EXPECT_EQ(argv[1], "/tmp/a b;rm -rf x");
}

}  // namespace
