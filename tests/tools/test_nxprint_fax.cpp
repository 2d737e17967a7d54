// PC fax end to end: nxprint fax on a printer of the fax profile, the job stream decoded: the fax
// header with its recipients, the cover page first (sender and message at their places), the
// document's pages, the trailer; the destination list's rules through the command line, the
// address book, and a fax cancelled through "FaxCancel".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nx/fax-files.h"
#include "nx/misc-native.h"
#include "nx/misc-printerdata.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nxprint_fixture.h"

namespace {

namespace fs = std::filesystem;
using nxtest::contains;
using nxtest::Outcome;

// A decoded page as a 1-bit bitmap. Each row takes line_bytes bytes, a set bit means black, and
// the leftmost pixel of each byte is its highest bit.
struct Sheet {
  std::uint32_t width = 0, height = 0, line_bytes = 0;
  std::vector<BYTE> bits;  // 1 = black
  // Counts black pixels in the half-open box [x0,x1) by [y0,y1), clipped to the sheet, so a box
  // past an edge counts only its visible part. Pixel x=9 of row y is bit 0x80>>1 = 0x40 of byte
  // y*line_bytes+1.
  int count(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min<int>(static_cast<int>(height), y1); ++y)
      for (int x = std::max(0, x0); x < std::min<int>(static_cast<int>(width), x1); ++x)
        n += (bits[static_cast<std::size_t>(y) * line_bytes + static_cast<std::size_t>(x / 8)] &
              (0x80 >> (x % 8))) != 0;
    return n;
  }
};

// dx and dy scale a coordinate on a 600 grid to the page's 204 columns and 196 rows per the same
// length, rounding down: dx(200) = 40800/600 = 68, dy(200) = 39200/600 = 65.
constexpr int dx(int x) {
  return x * 204 / 600;
}
constexpr int dy(int y) {
  return y * 196 / 600;
}

class NxprintFax : public nxtest::NxprintTest {
 protected:
  // Every test starts with a printer named "fax" of the fax profile. Each printer that add_printer
  // makes writes to its own .prn file in the work folder.
  void SetUp() override {
    NxprintTest::SetUp();
    add_printer("fax", {});
  }
  // Extra options follow the profile, so a test can set printer values when the printer is
  // created. A failing add stops the test through ASSERT.
  void add_printer(const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args{
        "printer", "add", name, "--port", "FILE:" + (work_ / (name + ".prn")).string(), "--profile", "fax"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome added = run(args);
    ASSERT_EQ(added.exit_code, 0) << added.err;
  }
  // Writes doc<pages>.pdf only when it is absent, so every request for the same page count reuses
  // one file.
  std::string pdf(int pages) const {
    const fs::path p = work_ / ("doc" + std::to_string(pages) + ".pdf");
    if (!fs::exists(p)) std::ofstream(p, std::ios::binary) << nxtest::make_pdf(pages);
    return p.string();
  }
  // Faxes and decodes; the stream's text in *stream.
  std::vector<Sheet> fax(std::vector<std::string> options, std::string* stream = nullptr) {
    // The counter persists across calls and tests, so each fax gets its own output file and no
    // earlier stream is decoded again.
    static int n = 0;
    const fs::path out = work_ / ("fax" + std::to_string(++n) + ".prn");
    std::vector<std::string> args{"fax", "-q", "--output", out.string()};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome sent = run(args);
    EXPECT_EQ(sent.exit_code, 0) << sent.err;
    std::vector<Sheet> sheets;
    // Each page the reader decodes becomes a Sheet, in stream order. Its bitmap is copied into the
    // Sheet's own vector.
    nx::StreamReader reader({}, [&](const nx::DecodedPage& p) {
      sheets.push_back(
          Sheet{p.width, p.height, p.line_bytes, std::vector<BYTE>(p.bitmap.begin(), p.bitmap.end())});
    });
    const std::string bytes = nxtest::read_file(out);
    reader.feed(bytes);
    reader.finish();
    // A clean decode is required even when a test only inspects the stream's text.
    EXPECT_EQ(reader.summary().errors, 0u);
    if (stream) *stream = bytes;
    return sheets;
  }
  fs::path str_ini() const { return root() / "CommonDocuments" / "str.ini"; }
  // An absent file reads as empty, so before-and-after comparisons also work when no recipient was
  // ever written.
  std::string str_ini_bytes() const {
    return fs::exists(str_ini()) ? nxtest::read_file(str_ini()) : std::string();
  }
  // These details are what the cover page prints as the sender, so tests set them before faxing
  // with a cover.
  void set_sender() {
    const Outcome s = run({"fax", "sender", "--name", "Ada Byron", "--company", "Harlow Ltd", "--department",
                           "Sales", "--tel", "0301234", "--fax", "0305678"});
    ASSERT_EQ(s.exit_code, 0) << s.err;
  }
  // The cover page's checks: the title, the first rule, the sender's name, the message lines.
  void expect_cover(const Sheet& s, int title_y, int rule_y, int name_x, int name_y, int message_step) {
    // Positions are on the 600 grid and go through dx and dy. Widths and pixel thresholds are in
    // page pixels, so with title_y 200 the title box starts at column 68, row 65.
    EXPECT_GT(s.count(dx(200), dy(title_y), dx(200) + 250, dy(title_y) + 170), 500) << "title";
    // Nothing is inked left of the title's column, so the title has not moved left.
    EXPECT_EQ(s.count(0, dy(title_y), dx(200) - 2, dy(title_y) + 150), 0);
    // The rule is read at row 2*rule_y in a seven-row band: rule_y 120 gives rows 237 to 243,
    // where a wide rule puts more than 3000 black pixels.
    EXPECT_GT(s.count(100, 2 * rule_y - 3, 1600, 2 * rule_y + 4), 3000) << "rule";
    EXPECT_GT(s.count(dx(name_x), dy(name_y), dx(name_x) + 400, dy(name_y) + 90), 300) << "sender";
    EXPECT_GT(s.count(dx(350), dy(2560), dx(350) + 400, dy(2560) + 60), 150) << "message line 0";
    EXPECT_GT(s.count(dx(350), dy(2560 + message_step), dx(350) + 400, dy(2560 + message_step) + 60), 150)
        << "message line 1";
    // From where a third message line would begin down to the page's bottom, nothing is black, so
    // only two message lines were drawn.
    EXPECT_EQ(s.count(0, dy(2560 + 2 * message_step), static_cast<int>(s.width), static_cast<int>(s.height)),
              0);
  }
};

// Three numbers, a two-line cover message, a delayed send and a title, over a two-page document.
TEST_F(NxprintFax, TwoPagesToThreeRecipientsWithACoverPage) {
  set_sender();
  std::string stream;
  const auto sheets =
      fax({"-P", "fax", "--to", "0301111", "--to", "9!0302222", "--to", "*31#P3333", "--cover",
           "Please call back\nThanks", "--send-at", "21:30", "--title", "Quarterly report.pdf", pdf(2)},
          &stream);
  // The header: a PCFAX job, its name, the delay, the fax resolution and the three numbers in order.
  EXPECT_TRUE(contains(stream, "@PJL JOB TYPE =PCFAX\r\n")) << stream.substr(0, 400);
  EXPECT_TRUE(contains(stream, "@PJL SET JOBNAME=\"Fax-Quarterly report.pdf\"\r\n"));
  // The delay is the send time in seconds after midnight: 21:30 gives 21*3600 + 30*60 = 77400.
  EXPECT_TRUE(contains(stream, "@PJL SET FAXDELAY=77400\r\n"));
  EXPECT_TRUE(contains(stream, "@PJL SET FAXRESX=203\r\n@PJL SET FAXRESY=196\r\n"));
  // The numbers appear as typed, in the order of the --to options, and the language switch follows
  // the last one directly.
  EXPECT_TRUE(
      contains(stream,
               "@PJL SET FAXPHONE=\"0301111\"\r\n@PJL SET FAXPHONE=\"9!0302222\"\r\n"
               "@PJL SET FAXPHONE=\"*31#P3333\"\r\n@PJL SET BIDICOMM=OFF\r\n@PJL ENTER LANGUAGE=NXGDI\r\n"));
  EXPECT_TRUE(contains(stream, "@PJL EOJ TYPE =  PCFAX\r\n"));
  // The cover page, then the two pages.
  ASSERT_EQ(sheets.size(), 3u);
  // The cover page comes first, ahead of the document's pages.
  const Sheet& cover = sheets[0];
  EXPECT_EQ(cover.width, 1728u);
  EXPECT_EQ(cover.height, 2208u);
  expect_cover(cover, 200, 120, 1000, 805, 200);
  for (std::size_t p = 1; p < 3; ++p) {
    const Sheet& page = sheets[p];
    EXPECT_EQ(page.width, 1728u);
    EXPECT_EQ(page.height, 2208u);
    EXPECT_GT(page.count(0, 0, 1728, 2208), 1000) << "page " << p << " carries the document";
    // The document pages have under 1000 black pixels in the cover's rule band, which tells them
    // apart from the cover.
    EXPECT_LT(page.count(100, 2 * 120 - 3, 1600, 2 * 120 + 4), 1000) << "page " << p << " has no cover rule";
  }
  // The destination list is what was sent to; the driver reset the fax values.
  const Outcome list = run({"fax", "recipients", "list"});
  // The destination list takes 100 entries, so three sent numbers leave 97.
  EXPECT_TRUE(contains(list.out, "3 Items / Remaining 97 Items")) << list.out;
  // After the job, FaxNumber is empty and FaxCancel is 0 again.
  const Outcome shown = run({"printer", "show", "fax", "FaxNumber", "FaxCancel"});
  EXPECT_TRUE(contains(shown.out, "FaxNumber sz 0")) << shown.out;
  EXPECT_TRUE(contains(shown.out, "FaxCancel dword 0 (0x0)")) << shown.out;
}

TEST_F(NxprintFax, ACoverPageOnA3AndASenderLineOnEveryPage) {
  // A printer that also takes A3 (the printer's paper number 1).
  add_printer("fax3", {"--set", "list:DriverPaperFormat=0xC02 0xC01", "--set", "list:PAPER=2 1"});
  set_sender();
  const auto a3 = fax(
      {"-P", "fax3", "--to", "0301111", "--paper", "A3", "--cover", "Please call back\r\nThanks", pdf(1)});
  ASSERT_EQ(a3.size(), 2u);
  // On A3 the title, rule, sender and message sit elsewhere, and the message lines are 275 apart
  // instead of 200.
  expect_cover(a3[0], 205, 115, 1200, 800, 275);
  // Without a cover page every page carries the "From:" line at the top left, and only that.
  const auto lined = fax({"-P", "fax", "--to", "0301111", "--no-cover", pdf(2)});
  ASSERT_EQ(lined.size(), 2u);
  for (const Sheet& s : lined) {
    // The From line's box starts at column 6 and row 6, that is dx(20) and dy(20).
    EXPECT_GT(s.count(dx(20), dy(20), dx(20) + 300, dy(20) + 50), 100);
    // Rows 65 to 227 (dy(200) to dy(700)) of the left 600 columns, where a cover's title and rules
    // would be, stay blank.
    EXPECT_EQ(s.count(0, dy(200), 600, dy(700)), 0) << "no cover page title or rules";
  }
}

TEST_F(NxprintFax, NumbersAreCheckedBeforeAnythingIsWritten) {
  // One recipient exists from the start, so the duplicate row and the later count have something
  // to meet.
  ASSERT_EQ(run({"fax", "recipients", "add", "0301111", "--name", "Ada"}).exit_code, 0);
  const std::string before = str_ini_bytes();
  struct Row {
    std::vector<std::string> args;
    std::string message;
  };
  // One character beyond the 64-character limit.
  const std::string long65(65, '1');
  // Each row pairs a command with part of the error it must print. The refused inputs are a comma,
  // a plus sign, an empty number, an over-long number, name or message, a bad time, an existing
  // number and an unknown one.
  const std::vector<Row> rows = {
      {{"fax", "-P", "fax", "--to", "030,1111", pdf(1)},
       "\"030,1111\" is refused: Invalid Format! (a typed number"},
      {{"fax", "-P", "fax", "--to", long65, pdf(1)},
       "Maximum Fax Number Length = 64! (at most 64 characters"},
      {{"fax", "-P", "fax", "--to", "0301234", "--send-at", "25:70", pdf(1)},
       "--send-at 25:70: give the time as HH:MM"},
      {{"fax", "recipients", "add", "+49301234"}, "\"+49301234\" is refused: Invalid Format!"},
      {{"fax", "recipients", "add", ""}, "Empty Fax Number!"},
      {{"fax", "recipients", "add", "0301111"},
       "is entry 0 of the destination list already; add it again with --overwrite"},
      {{"fax", "recipients", "add", "0302222", "--name", std::string(33, 'n')}, "the recipient's name 32"},
      {{"fax", "recipients", "delete", "0309999"}, "has no entry \"0309999\""},
      {{"fax", "-P", "fax", "--to", "0301234", "--cover", std::string(501, 'm'), pdf(1)},
       "at most 500 are sent"},
  };
  // Every refusal must end with exit code 2 and leave the list's file byte-for-byte as it was, so
  // the checks run before anything is written.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    const Outcome o = run(r.args);
    EXPECT_EQ(o.exit_code, 2) << o.err;
    EXPECT_TRUE(contains(o.err, r.message)) << o.err;
    EXPECT_EQ(str_ini_bytes(), before) << "str.ini changed";
  }
  // The 100th number is taken, the 101st refused.
  for (int i = 1; i < 100; ++i)
    ASSERT_EQ(nx::fax::add_recipient(nx::to_utf16("") + nx::fax::file_path(0),
                                     {nx::to_utf16("0400" + std::to_string(i)), u"", u"", u""},
                                     nx::fax::NumberSource::typed, false),
              nx::fax::FaxResult::ok);
  // The 99 numbers written directly, plus the entry added first, fill the list to 100.
  const std::string full = str_ini_bytes();
  // The 101st number is refused, and the file stays as it was when full.
  const Outcome refused = run({"fax", "recipients", "add", "0509999"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_TRUE(contains(refused.err, "Maximum Recipients = 100!")) << refused.err;
  EXPECT_EQ(str_ini_bytes(), full);
  // Overwrite on request.
  const Outcome over = run({"fax", "recipients", "add", "0301111", "--name", "Eve", "--overwrite"});
  EXPECT_EQ(over.exit_code, 0) << over.err;
  EXPECT_TRUE(contains(run({"fax", "recipients", "list"}).out, "0301111\tWrong\tWrong\tEve"));
  // One entry is removed, so 99 remain and one place is free.
  EXPECT_EQ(run({"fax", "recipients", "delete", "0", "0301111"}).exit_code, 0);
  EXPECT_TRUE(contains(run({"fax", "recipients", "list"}).out, "99 Items / Remaining 1 Items"));
}

TEST_F(NxprintFax, AddressBookEntriesAndGroups) {
  const fs::path folder = work_ / "contacts";
  fs::create_directories(folder);
  // The folder holds five cards. Ada's fax number has a dash, Bob's has a comma and Cy's starts
  // with a plus; the fourth is a group of Ada and Bob, and the fifth is unfinished, with no END.
  std::ofstream(folder / "people.vcf", std::ios::binary)
      << "BEGIN:VCARD\nVERSION:4.0\nUID:ada\nFN:Ada Byron\nORG:Harlow "
         "Ltd;Sales\nTEL;TYPE=work,fax:030-1111\nEND:VCARD\n"
         "BEGIN:VCARD\nVERSION:4.0\nUID:bob\nFN:Bob Stone\nTEL;TYPE=home,fax:030,2222\nEND:VCARD\n"
         "BEGIN:VCARD\nVERSION:4.0\nUID:cy\nFN:Cy\nTEL;TYPE=fax:+4930\nEND:VCARD\n"
         "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nFN:Team\nMEMBER:urn:uuid:ada\nMEMBER:urn:uuid:bob\nEND:"
         "VCARD\n"
         "BEGIN:VCARD\nFN:Broken\n";
  ASSERT_EQ(run({"fax", "addressbook", "folder", folder.string()}).exit_code, 0);
  const Outcome listed = run({"fax", "addressbook", "list"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  // The dash in 030-1111 is gone from the listed number.
  EXPECT_TRUE(contains(listed.out, "Ada Byron\t0301111\t\tHarlow Ltd\tSales")) << listed.out;
  EXPECT_TRUE(contains(listed.out, "Team\tgroup")) << listed.out;
  // The unfinished fifth card is reported on stderr, while the other cards are still listed.
  EXPECT_TRUE(contains(listed.err, "entry 5: refused, it has no END")) << listed.err;
  EXPECT_TRUE(fs::exists(root() / "CommonDocuments" / "WabGet.ini"));

  const std::string before = str_ini_bytes();
  // Cy's plus-led number is refused with the address-book wording, and the list's file is
  // untouched.
  const Outcome bad = run({"fax", "recipients", "add", "--from-addressbook", "cy"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_TRUE(contains(bad.err, "\"+4930\" is refused: Invalid Format! (an address-book number")) << bad.err;
  EXPECT_EQ(str_ini_bytes(), before);
  // Adding the group adds its members in order: Ada at index 0 and Bob at 1, with his comma kept.
  const Outcome team = run({"fax", "recipients", "add", "--from-addressbook", "team"});
  EXPECT_EQ(team.exit_code, 0) << team.err;
  const Outcome list = run({"fax", "recipients", "list"});
  EXPECT_TRUE(contains(list.out, "0\t0301111\tHarlow Ltd\tSales\tAda Byron")) << list.out;
  EXPECT_TRUE(contains(list.out, "1\t030,2222\tWrong\tWrong\tBob Stone")) << list.out;

  // Editing opens the folder with xdg-open, started without a shell: a stand-in records its arguments.
  const fs::path bin = work_ / "bin";
  fs::create_directories(bin);
  const fs::path record = work_ / "opened.txt";
  // The script writes each argument on its own line into the record file, so a single line shows a
  // single argument.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  // With bin first on PATH, the script is found before any other xdg-open. PATH is restored right
  // after the run, so later commands see the original.
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  const Outcome edit = run({"fax", "addressbook", "edit"});
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(edit.exit_code, 0) << edit.err;
  // The folder arrives as one argument, unsplit.
  EXPECT_EQ(nxtest::read_file(record), folder.string() + "\n");
}

TEST_F(NxprintFax, AFaxCancelledThroughFaxCancel) {
  // FaxCancel=1 is already set before the job starts, so the fax must end with exit code 3 and
  // name the cause.
  ASSERT_EQ(run({"printer", "set", "fax", "dword:FaxCancel=1", "sz:FaxNumber=0301111"}).exit_code, 0);
  const fs::path out = work_ / "cancelled.prn";
  const Outcome sent =
      run({"fax", "-q", "-P", "fax", "--to", "0301111", "--no-cover", "--output", out.string(), pdf(2)});
  EXPECT_EQ(sent.exit_code, 3) << sent.err;
  EXPECT_TRUE(contains(sent.err, "FaxCancel is 1")) << sent.err;
  // The output file may be absent, but if it exists it must not contain the NXGDI page language.
  EXPECT_FALSE(fs::exists(out) && contains(nxtest::read_file(out), "NXGDI")) << "no page was sent";
  // The driver resets both values at the end of every fax job, a cancelled one too.
  const Outcome shown = run({"printer", "show", "fax", "FaxCancel", "FaxNumber"});
  EXPECT_TRUE(contains(shown.out, "FaxCancel dword 0 (0x0)")) << shown.out;
  EXPECT_TRUE(contains(shown.out, "FaxNumber sz 0")) << shown.out;
  // The next fax goes out.
  EXPECT_EQ(fax({"-P", "fax", "--to", "0301111", "--no-cover", pdf(1)}).size(), 1u);
}

}  // namespace
