// The PJL job header and trailer, line by line, for the print and fax variants.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "nx/feature.h"
#include "nx/misc-path.h"
#include "nx/pdev.h"
#include "nx/pjl-job.h"
#include "nx/prnt-output.h"
#include "nx/profile.h"
#include "nx/root.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nx_test_root.h"

namespace {

using namespace nx::drv_feature;
namespace pf = nx::printer_feature;

// The reset byte is split from the "E" because "\x1bE" would be read as one hex escape, since E is
// a hex digit. The header tests expect this reset-plus-cancel line first whenever a header clears
// the printer.
const std::string kCancel =
    "\x1b"
    "E\x1b%-12345X@PJL CANCEL";
const std::string kUelPjl = "\x1b%-12345X@PJL";
// The print and fax headers both expect kUel + kUelPjl as one line, so two UEL sequences follow
// each other with no CRLF between them.
const std::string kUel = "\x1b%-12345X";

// Splits on CRLF only, so a lone "\n" or "\r" stays inside a line, which is what the
// line-injection test looks for. "a\r\nb" gives {"a","b"}. "a\r\n" gives {"a"}, because the loop
// stops once `at` reaches the end. Empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, end - at));
    // Steps over both bytes of the CRLF so the next line does not start with "\n".
    at = end + 2;
  }
  return out;
}

// Only used to print all lines in failure messages.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// `wanted` appears in `lines` in this order (other lines may lie between).
void expect_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  // `at` is carried from one wanted line to the next, so each must appear after the previous
  // match. A line listed twice in `wanted` needs two matching lines.
  std::size_t at = 0;
  for (const auto& w : wanted) {
    while (at < lines.size() && lines[at] != w) ++at;
    // The ASSERT leaves this helper only, not the calling test, so later checks in the test still
    // run after a miss.
    ASSERT_LT(at, lines.size()) << "missing or out of order: " << w << "\nin:\n" << joined(lines);
    ++at;
  }
}

// rfind with position 0 can only match at the start, so this is a starts-with test over all lines.
bool has_prefix_line(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

// These values reappear in the expected header: the tick "12345" in JOB NAME, 300 in SET TIMEOUT,
// 600 in RESOLUTION, 4 in DENSITY and the device name in a COMMENT line. The memcpy length uses
// sizeof of the u"" literal, so the terminating null is copied too.
std::unique_ptr<PDEV> print_pdev() {
  auto d = std::make_unique<PDEV>();
  d->DriverFeature = kGDI;
  std::strcpy(d->JobNameTick, "12345");
  d->dm.pdm.PJLTimeOut = 300;
  d->dm.dm.dmCopies = 1;
  d->dm.dm.dmPrintQuality = 600;
  std::memcpy(d->dm.dm.dmDeviceName, u"nxspine", sizeof u"nxspine");
  d->density = 4;
  d->resolutionID = 600;
  d->cCopies = 1;
  d->NUP = 1;
  d->FirstPageOri = DMORIENT_PORTRAIT;
  return d;
}

// The expected headers show the document only as "Report.docx", both in its COMMENT line and in
// JOBNAME "alice:Report.docx". The date and time appear as "2024/03/05" and "09:08:07:06".
nx::PjlJobIdentity identity() {
  nx::PjlJobIdentity id;
  id.document = u"C:\\docs\\Microsoft Word - Report.docx";
  id.user = u"alice";
  id.machine = u"host1";
  id.now.wYear = 2024;
  id.now.wMonth = 3;
  id.now.wDay = 5;
  id.now.wHour = 9;
  id.now.wMinute = 8;
  id.now.wSecond = 7;
  id.now.wMilliseconds = 6;
  return id;
}

// EXPECT rather than ASSERT is used, so a failed build is recorded but the lines of whatever text
// came back are still returned and compared.
std::vector<std::string> header_lines(const PDEV* d, const nx::PjlJobIdentity& id = identity()) {
  std::string text, why;
  EXPECT_TRUE(nx::build_print_job_header(d, id, text, &why)) << why;
  return lines_of(text);
}

}  // namespace

TEST(OutputHeader, PrintHeaderLinesInOrder) {
  const auto d = print_pdev();
  const std::vector<std::string> expected = {
      kCancel,
      "@PJL EOJ",
      kUel + kUelPjl,
      "@PJL JOB NAME=\"12345\"",
      "@PJL SET TIMEOUT=300",
      "@PJL COMMENT 20.21.05.19",
      "@PJL COMMENT Report.docx",
      "@PJL COMMENT alice",
      "@PJL COMMENT host1",
      "@PJL COMMENT nxspine",
      "@PJL COMMENT ",
      "@PJL COMMENT ",
      "@PJL COMMENT 2024/03/05",
      "@PJL COMMENT 09:08:07:06",
      "@PJL COMMENT JBIG,00,00",
      "@PJL COMMENT Copies,1",
      "@PJL SET JOBNAME=\"alice:Report.docx\"",
      "@PJL SET ECONOMODE=OFF",
      "@PJL SET DENSITY=4",
      "@PJL SET AUTOSELECT=OFF",
      "@PJL SET DUPLEX=OFF",
      "@PJL SET RESOLUTION=600",
      "@PJL SET RET=OFF",
      "@PJL SET BITSPERPIXEL=1",
      "@PJL SET COPIES=1",
      "@PJL SET MEDIASOURCE=TRAY1",
      "@PJL SET JUSTIFIED=LEFT",
      "@PJL SET MIRROR=OFF",
      "@PJL SET MARGINS=NORMAL",
      "@PJL SET BIDICOMM=OFF",
      "@PJL SET ORIENTATION=PORTRAIT",
      "@PJL ENTER LANGUAGE=NXGDI",
  };
  // Whole-vector equality, so any extra, missing or reordered line fails the test.
  EXPECT_EQ(header_lines(d.get()), expected);
}

TEST(OutputHeader, SecureLevelsAndStoredJobs) {
  // Level 1 gives a PUBLIC hold without a key. Level 2 gives PRIVATE and adds HOLDKEY from
  // SecPassWord and HOLDLIMIT from SecRemoveFile (7).
  for (DWORD level : {1u, 2u}) {
    SCOPED_TRACE("level " + std::to_string(level));
    auto d = print_pdev();
    d->PrinterFeature = pf::kStoresJobs;
    d->SecLevel = level;
    // The quote and the CR LF in the identifier come out in JOBNAME as "Sec'ID": the quote becomes
    // an apostrophe and the line breaks are dropped.
    std::memcpy(d->SecID, u"Sec\"ID\r\n", sizeof u"Sec\"ID\r\n");
    std::memcpy(d->SecPassWord, u"1234", sizeof u"1234");
    d->SecRemoveFile = 7;
    const auto lines = header_lines(d.get());
    std::vector<std::string> want = {"@PJL JOB TYPE=STOREPRN", "@PJL COMMENT Copies,1",
                                     std::string("@PJL SET HOLDTYPE=") + (level == 2 ? "PRIVATE" : "PUBLIC"),
                                     "@PJL SET HOLD=STORE"};
    if (level == 2) {
      want.push_back("@PJL SET HOLDKEY=\"1234\"");
      want.push_back("@PJL SET HOLDLIMIT=7");
    }
    want.push_back("@PJL SET JOBNAME=\"Sec'ID\"");  // the identifier, neutralised
    want.push_back("@PJL SET ECONOMODE=OFF");
    expect_in_order(lines, want);
    // Checks that the key line is absent at level 1, which expect_in_order alone cannot show.
    EXPECT_EQ(has_prefix_line(lines, "@PJL SET HOLDKEY="), level == 2);
  }
  // A printer that stores jobs names a normal job with its type.
  auto d = print_pdev();
  d->PrinterFeature = pf::kStoresJobs;
  // SecLevel is still 0 here, so a normal job on a job-storing printer gets " TYPE=PCPRN" after
  // its name.
  expect_in_order(header_lines(d.get()), {"@PJL JOB NAME=\"12345\" TYPE=PCPRN"});
  // An identifier the ANSI code page cannot hold fails the header.
  d->SecLevel = 1;
  std::memcpy(d->SecID, u"\u4e2d", sizeof u"\u4e2d");
  std::string text, why;
  // text and why start empty, so the checks below show that nothing was written and that the
  // reason names the identifier.
  EXPECT_FALSE(nx::build_print_job_header(d.get(), identity(), text, &why));
  EXPECT_TRUE(text.empty());
  EXPECT_NE(why.find("identifier"), std::string::npos);
}

TEST(OutputHeader, AccountingLinesAfterJobName) {
  auto d = print_pdev();
  d->AccountingEnable = 1;
  // The name's quote and newline come out as USERNAME "bob'". The two accounting lines sit between
  // JOBNAME and ECONOMODE.
  std::memcpy(d->ActName, u"bob\"\n", sizeof u"bob\"\n");
  std::memcpy(d->ActPWD, u"pw", sizeof u"pw");
  expect_in_order(header_lines(d.get()),
                  {"@PJL SET JOBNAME=\"alice:Report.docx\"", "@PJL SET USERNAME=\"bob'\"",
                   "@PJL SET ACCTPASS=\"pw\"", "@PJL SET ECONOMODE=OFF"});
  // A password that the ANSI code page cannot hold fails the whole header, just as an
  // unrepresentable identifier does.
  std::memcpy(d->ActPWD, u"\u4e2d", sizeof u"\u4e2d");
  std::string text, why;
  EXPECT_FALSE(nx::build_print_job_header(d.get(), identity(), text, &why));
}

TEST(OutputHeader, CopyIndexJobs) {
  auto d = print_pdev();
  d->DriverFeature |= kPJLCopyIndex;
  d->cCopies = 3;
  // With 3 copies, index 0 and 1 get their number appended and the last index (2) gets "-END"
  // instead.
  const char* names[] = {"12345-0", "12345-1", "12345-END"};
  for (WORD i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    d->cCopiesIndex = i;
    const auto lines = header_lines(d.get());
    // Each copy's header is built separately; only index 0 starts with the reset-and-cancel line.
    EXPECT_EQ(lines.front() == kCancel, i == 0) << "only the first copy clears the printer";
    expect_in_order(lines, {std::string("@PJL JOB NAME=\"") + names[i] + "\""});
    EXPECT_FALSE(has_prefix_line(lines, "@PJL SET JOBNAME=")) << "no JOBNAME with copy indexes";
  }
}

TEST(OutputHeader, PayPrintWorkTypes) {
  // TempRoot gives the test its own root, so printer configuration from other tests cannot leak
  // in.
  nxtest::TempRoot root;
  auto d = print_pdev();
  d->DriverFeature |= kTolloATM;
  d->TolloWorkType = 1;
  std::strcpy(d->AtmAuthCode, "AUTH1");
  // Work type 1 takes its values straight from these fields. The CR LF in the order number is
  // dropped (ORDERNO=ORD9), and the quotes in the notify URL become apostrophes inside the quoted
  // value.
  std::strcpy(d->AtmOrderNo, "ORD\r\n9");
  std::strcpy(d->AtmAppIP, "10.0.0.1");
  std::strcpy(d->AtmAppPort, "8080");
  std::strcpy(d->AtmNotifyUrl, "http://n/\"x\"");
  std::strcpy(d->AtmCheckUrl, "http://c/");
  expect_in_order(
      header_lines(d.get()),
      {"@PJL COMMENT Copies,1", "@PJL SET FAUTHCODE=AUTH1", "@PJL SET ORDERNO=ORD9",
       "@PJL SET APPIP=\"10.0.0.1\"", "@PJL SET APPPORT=8080", "@PJL SET NOTIFYURL=\"http://n/'x'\"",
       "@PJL SET CHECKAUTHCODEURL=\"http://c/\"", "@PJL SET USERNAME=\"AUTH1\"", "@PJL SET ACCTPASS=\"ORD9\"",
       "@PJL SET JOBNAME=\"alice:Report.docx\""});
  // Work types 2 and 3 take their codes from the printer's configuration: without them the header
  // fails and says what to set.
  d->TolloWorkType = 2;
  std::string text, why;
  EXPECT_FALSE(nx::build_print_job_header(d.get(), identity(), text, &why));
  EXPECT_NE(why.find("AtmAuthCode2"), std::string::npos) << why;
  // An unknown work type still builds a header, because header_lines expects success, but it has
  // no pay-print lines.
  d->TolloWorkType = 9;
  const auto lines = header_lines(d.get());
  EXPECT_FALSE(has_prefix_line(lines, "@PJL SET FAUTHCODE"));
}

// Work types 2 and 3 each send their own configured pair of codes: the authorisation code as
// FAUTHCODE and USERNAME, the order code as ORDERNO and ACCTPASS; a code that is not 20 capital
// letters or digits is refused.
TEST(OutputHeader, PayPrintCodesOfWorkTypesTwoAndThree) {
  nxtest::TempRoot root;
  nx::spool::PrinterDefinition def;
  def.name = u"nxpay";
  def.port = u"NUL:";
  // The four values go into the printer's stored data under the configuration names that the
  // failure messages quote. Both work-type-2 codes and the type-3 authorisation code are 20
  // capitals or digits; the type-3 order code has lowercase letters and punctuation.
  def.data.push_back(nx::spool::sz_value(nx::kAtmAuthCode2, u"AUTH2AUTH2AUTH2AUTH2"));
  def.data.push_back(nx::spool::sz_value(nx::kAtmOrderCode2, u"ORDER2ORDER2ORDER200"));
  def.data.push_back(nx::spool::sz_value(nx::kAtmAuthCode3, u"AUTH3AUTH3AUTH3AUTH3"));
  def.data.push_back(nx::spool::sz_value(nx::kAtmOrderCode3, u"order3-is-not-valid!"));
  std::string error;
  ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinter(u"nxpay", &printer, nullptr));
  auto d = print_pdev();
  d->DriverFeature |= kTolloATM;
  // The builder reaches the stored codes through this printer handle; the earlier test had no such
  // printer and work type 2 failed.
  d->hPrinter = printer;
  d->TolloWorkType = 2;
  const auto lines = header_lines(d.get());
  expect_in_order(lines,
                  {"@PJL COMMENT Copies,1", "@PJL SET FAUTHCODE=AUTH2AUTH2AUTH2AUTH2",
                   "@PJL SET ORDERNO=ORDER2ORDER2ORDER200", "@PJL SET USERNAME=\"AUTH2AUTH2AUTH2AUTH2\"",
                   "@PJL SET ACCTPASS=\"ORDER2ORDER2ORDER200\"", "@PJL SET JOBNAME=\"alice:Report.docx\""});
  EXPECT_FALSE(has_prefix_line(lines, "@PJL SET APPIP=")) << "the service values belong to work type 1";
  d->TolloWorkType = 3;
  std::string text, why;
  EXPECT_FALSE(nx::build_print_job_header(d.get(), identity(), text, &why));
  // The reason names the one value that was refused, here the type-3 order code.
  EXPECT_NE(why.find("AtmOrderCode3"), std::string::npos) << why;
  ClosePrinter(printer);
}

TEST(OutputHeader, DeviceSettingsFollowTheFeatures) {
  auto d = print_pdev();
  // Expected effects in the first block: tray 250 gives AUTOSELECT=ON; duplex mode 172 gives
  // CALENDAR; 1200 dpi with Print1200As600 and the 2-bit feature gives RESOLUTION=600 and
  // BITSPERPIXEL=2; copy support with collation gives QTY=3 and COPIES=1; kAES and kIMPR add their
  // lines; attribute bit 0x800 gives BIDICOMM=ON.
  d->PrinterFeature = pf::kTonerSaveSim | pf::k1200As600Bits2 | pf::kMakesCopies | pf::kAES | pf::kIMPR;
  d->TonerSaving = 1;
  d->Print1200As600 = 1;
  d->resolutionID = 1200;
  d->dm.dm.dmPrintQuality = 1200;
  d->dm.dm.dmCopies = 3;
  d->epPageCollate = 1;
  d->PrinterTray = 250;
  d->DuplexEnable = 1;
  d->DuplexMode = 172;
  d->PrinterAttributes = 0x800;
  d->FirstPageOri = DMORIENT_LANDSCAPE;
  d->NUP = 2;
  // With kTonerSaveSim set, ECONOMODE stays OFF although TonerSaving is 1. The landscape first
  // page with NUP 2 is sent as PORTRAIT.
  expect_in_order(header_lines(d.get()),
                  {"@PJL SET ECONOMODE=OFF", "@PJL SET AUTOSELECT=ON", "@PJL SET DUPLEX=ON",
                   "@PJL SET DUPLEXTYPE=CALENDAR", "@PJL SET RESOLUTION=600", "@PJL SET RET=OFF",
                   "@PJL SET BITSPERPIXEL=2", "@PJL SET QTY=3", "@PJL SET ENCRYPTION = SSL",
                   "@PJL SET COPIES=1", "@PJL SET MARGINS=NORMAL", "@PJL SET IMPR=1", "@PJL SET BIDICOMM=ON",
                   "@PJL SET ORIENTATION=PORTRAIT"});
  d->DuplexMode = 170;  // manual duplex is the driver's own
  d->BookletMode = 173;
  // Replacing the feature set drops the 2-bit, copy, encryption and toner-simulation features at
  // once. ECONOMODE is now ON, RET is ON and BITSPERPIXEL falls back to 1.
  d->PrinterFeature = pf::k1200As600RET;
  d->TonerSaving = 1;
  expect_in_order(header_lines(d.get()),
                  {"@PJL SET ECONOMODE=ON", "@PJL SET DUPLEX=OFF", "@PJL SET RET=ON",
                   "@PJL SET BITSPERPIXEL=1", "@PJL SET COPIES=1", "@PJL SET ORIENTATION=LANDSCAPE"});
  d->DriverFeature |= kQuillChip;  // the chip's own orientation handling
  expect_in_order(header_lines(d.get()), {"@PJL SET ORIENTATION=PORTRAIT"});
}

// QTY asks the printer for collated copies; it is sent only to a printer that makes them. Without
// collation the printer makes uncollated copies from COPIES; with collation but without that
// support the driver makes the copies and the printer is told one.
TEST(OutputHeader, QtyOnlyForAPrinterThatMakesCollatedCopies) {
  struct Row {
    const char* name;
    DWORD collate;
    WORD printer_feature;
    bool qty;
    const char* copies;
  };
  // Only the collated row with copy support sends QTY=3. Uncollated rows put the full count of 3
  // in COPIES, and the collated row without support sends COPIES=1.
  for (const Row& r :
       {Row{"collated, printer makes copies", 1, pf::kMakesCopies, true, "@PJL SET COPIES=1"},
        Row{"collated, no copy support", 1, 0, false, "@PJL SET COPIES=1"},
        Row{"uncollated, printer makes copies", 0, pf::kMakesCopies, false, "@PJL SET COPIES=3"},
        Row{"uncollated, no copy support", 0, 0, false, "@PJL SET COPIES=3"}}) {
    SCOPED_TRACE(r.name);
    auto d = print_pdev();
    d->dm.dm.dmCopies = 3;
    d->epPageCollate = r.collate;
    d->PrinterFeature = r.printer_feature;
    const auto lines = header_lines(d.get());
    EXPECT_EQ(has_prefix_line(lines, "@PJL SET QTY="), r.qty) << joined(lines);
    // When QTY is present it must come before COPIES; the COPIES value itself is then checked on
    // every row.
    if (r.qty) expect_in_order(lines, {"@PJL SET QTY=3", r.copies});
    expect_in_order(lines, {r.copies});
  }
}

TEST(OutputHeader, OutsideNamesCannotBreakLines) {
  auto d = print_pdev();
  // A newline in the MAC field must not end a line either; the loop below checks every line for CR
  // and LF.
  d->PrinterMAC[0] = u'\n';
  nx::PjlJobIdentity id = identity();
  // CR LF and ESC are dropped, so the injected "@PJL SET COPIES=99" stays inside the COMMENT line.
  // The quote is kept in COMMENT lines but becomes an apostrophe in the quoted JOBNAME.
  id.document = u"evil\r\n@PJL SET COPIES=99\x1b%-12345X\".pdf";
  id.user = u"us\"er\r";
  // The literal is split because "\x7fc" would be read as one hex escape. The tab and DEL are
  // dropped, leaving "mac".
  id.machine =
      u"m\ta\x7f"
      u"c";
  const auto lines = header_lines(d.get(), id);
  expect_in_order(
      lines, {"@PJL COMMENT evil@PJL SET COPIES=99%-12345X\".pdf", "@PJL COMMENT us\"er", "@PJL COMMENT mac",
              "@PJL SET JOBNAME=\"us'er:evil@PJL SET COPIES=99%-12345X'.pdf\""});
  for (const auto& l : lines) {
    EXPECT_EQ(l.find('\r'), std::string::npos);
    EXPECT_EQ(l.find('\n'), std::string::npos);
  }
  EXPECT_FALSE(has_prefix_line(lines, "@PJL SET COPIES=99"));
}

TEST(OutputHeader, FaxHeaderAndTrailer) {
  nxtest::TempRoot root;
  auto d = print_pdev();
  d->DriverFeature = kFAX;
  std::memcpy(d->pwDocName, u"Microsoft Excel - Q\"1.xlsx", sizeof u"Microsoft Excel - Q\"1.xlsx");
  d->DelayTime = 30;
  d->FirstPageOri = DMORIENT_LANDSCAPE;
  // The fax settings file lives at the path FAX_GetPathName gives. Its folder is created under the
  // test root before the profile strings are written.
  WCHAR ini[MAX_PATH] = {};
  ASSERT_TRUE(FAX_GetPathName(ini, MAX_PATH, 0));
  std::filesystem::create_directories(nx::map_windows_path(nx::to_utf8(ini)).parent_path());
  // Number says 3 recipients but only two are written. The third comes out as FAXPHONE="nothing".
  ASSERT_TRUE(WritePrivateProfileString(u"Edit Number", u"Number", u"3", ini));
  ASSERT_TRUE(WritePrivateProfileString(u"Edit Recipient0", u"FaxNum", u"0123\x1b%-12345X\t\"9", ini));
  ASSERT_TRUE(WritePrivateProfileString(u"Edit Recipient1", u"FaxNum", u"555\"1", ini));
  std::string text, why;
  ASSERT_TRUE(nx::build_fax_job_header(d.get(), text, &why)) << why;
  // The "Microsoft Excel - " prefix is dropped and "Fax-" put in front. For this landscape job
  // FAXRESX is 196 and FAXRESY 203; the portrait test below gets them the other way round.
  const std::vector<std::string> expected = {
      kCancel,
      "@PJL EOJ",
      kUel + kUelPjl,
      "@PJL JOB TYPE =PCFAX",
      "@PJL SET JOBNAME=\"Fax-Q'1.xlsx\"",
      "@PJL SET FAXDELAY=30",
      "@PJL SET FAXRESX=196",
      "@PJL SET FAXRESY=203",
      "@PJL SET FAXPHONE=\"0123%-12345X'9\"",
      "@PJL SET FAXPHONE=\"555'1\"",
      "@PJL SET FAXPHONE=\"nothing\"",
      "@PJL SET BIDICOMM=OFF",
      "@PJL ENTER LANGUAGE=NXGDI",
  };
  EXPECT_EQ(lines_of(text), expected);
  // The trailer ends with a bare UEL and no CRLF; the EOJ line keeps its spacing exactly, two
  // spaces after "=".
  EXPECT_EQ(nx::build_fax_job_trailer(),
            "\x1b"
            "E" +
                kUel + "@PJL\r\n@PJL EOJ TYPE =  PCFAX\r\n" + kUel);
}

// Fax accounting: the two values follow BIDICOMM; one that the ANSI code page cannot hold stops the
// header and nothing is built.
TEST(OutputHeader, FaxAccountingAndPortraitResolution) {
  nxtest::TempRoot root;
  auto d = print_pdev();
  d->DriverFeature = kFAX;
  std::memcpy(d->pwDocName, u"memo.txt", sizeof u"memo.txt");
  d->FirstPageOri = DMORIENT_PORTRAIT;
  d->AccountingEnable = 1;
  std::memcpy(d->ActName, u"carol\"\r", sizeof u"carol\"\r");
  std::memcpy(d->ActPWD, u"secret", sizeof u"secret");
  std::string text, why;
  ASSERT_TRUE(nx::build_fax_job_header(d.get(), text, &why)) << why;
  const auto lines = lines_of(text);
  expect_in_order(lines, {"@PJL SET JOBNAME=\"Fax-memo.txt\"", "@PJL SET FAXRESX=203", "@PJL SET FAXRESY=196",
                          "@PJL SET BIDICOMM=OFF", "@PJL SET USERNAME=\"carol'\"",
                          "@PJL SET ACCTPASS=\"secret\"", "@PJL ENTER LANGUAGE=NXGDI"});
  // No settings file was written under this root, so no recipient lines appear.
  EXPECT_FALSE(has_prefix_line(lines, "@PJL SET FAXPHONE=")) << "no fax settings file, no recipients";
  std::memcpy(d->ActName, u"\u4e2d", sizeof u"\u4e2d");
  // text still holds the header from the call above, so the empty check shows that a failed build
  // clears its output.
  EXPECT_FALSE(nx::build_fax_job_header(d.get(), text, &why));
  EXPECT_TRUE(text.empty());
  EXPECT_NE(why.find("accounting name"), std::string::npos) << why;
}

TEST(OutputHeader, PrintTrailerAndTheAlignmentRule) {
  auto d = print_pdev();
  d->epPageCount = 6;
  d->NUP = 2;
  // Six pages at 2-up give TOTAL,3. Only "b.pdf" is kept from the path. The last argument is the
  // job size so far.
  const std::string plain = nx::build_print_job_trailer(d.get(), u"a\\b.pdf", 1);
  EXPECT_EQ(lines_of(plain), (std::vector<std::string>{"\x1b"
                                                       "E" +
                                                           kUelPjl,
                                                       "@PJL COMMENT b.pdf", "@PJL COMMENT TOTAL,3,PAGES",
                                                       "@PJL SET TIMEOUT=5", "@PJL EOJ", kUel}));
  // A job size that would end the job on a multiple of 512 gets the comment after the TOTAL line.
  const DWORD size = static_cast<DWORD>(5 * 512 - plain.size());
  const std::string aligned = nx::build_print_job_trailer(d.get(), u"a\\b.pdf", size);
  EXPECT_NE((size + aligned.size()) % 512, 0u);
  expect_in_order(lines_of(aligned),
                  {"@PJL COMMENT TOTAL,3,PAGES", "@PJL COMMENT DATA ALIGNMENT 512", "@PJL SET TIMEOUT=5"});
  // Stored jobs end with their type.
  d->PrinterFeature = pf::kStoresJobs;
  // A job-storing printer at SecLevel 0 pads PCPRN with three spaces to the length of STOREPRN;
  // kQuillChip drops the type.
  expect_in_order(lines_of(nx::build_print_job_trailer(d.get(), u"x", 1)), {"@PJL EOJ TYPE=PCPRN   "});
  d->SecLevel = 2;
  expect_in_order(lines_of(nx::build_print_job_trailer(d.get(), u"x", 1)), {"@PJL EOJ TYPE=STOREPRN"});
  d->DriverFeature |= kQuillChip;
  expect_in_order(lines_of(nx::build_print_job_trailer(d.get(), u"x", 1)), {"@PJL EOJ"});
}

// The job opened and closed through the dispatch file: the file holds header and trailer, the job
// totals count every byte, a header written once is not written again.
TEST(OutputHeader, OpenStartCloseThroughTheDispatchFile) {
  nxtest::TempRoot root;
  auto d = print_pdev();
  // With kFakePrinter the job is written to DispatchFile, so the test can read back every byte.
  d->DriverFeature |= kFakePrinter;
  const std::filesystem::path file = root.path() / "job.prn";
  ASSERT_TRUE(nx::copy_to_field(d->DispatchFile, nx::to_utf16(file.string())));
  EXPECT_TRUE(Prnt_OpenJob(d.get()));
  EXPECT_TRUE(d->flags & PDEV_HEADER_WRITTEN);
  const auto header_size = std::filesystem::file_size(file);
  EXPECT_TRUE(Prnt_StartPage(d.get()));
  // A second open after the header flag is set writes nothing, so the file size is unchanged.
  EXPECT_TRUE(Prnt_OpenJob(d.get()));
  EXPECT_EQ(std::filesystem::file_size(file), header_size) << "the header is written once";
  d->epPageCount = 1;
  // Closing appends the trailer and clears the header flag, so a later open would write a header
  // again.
  EXPECT_TRUE(Prnt_CloseJob(d.get()));
  EXPECT_FALSE(d->flags & PDEV_HEADER_WRITTEN);
  std::ifstream in(file, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(d->JobSize, all.size());
  DWORD sum = 0;
  // The checksum is the plain byte sum, wrapping in a DWORD like JobChecksum.
  for (unsigned char c : all) sum += c;
  EXPECT_EQ(d->JobChecksum, sum);
  EXPECT_NE(all.size() % 512, 0u);
  EXPECT_EQ(all.rfind(kCancel, 0), 0u);
  // No page data was written, so the trailer's reset follows directly after the header's last
  // line.
  EXPECT_NE(all.find("@PJL ENTER LANGUAGE=NXGDI\r\n\x1b"
                     "E"),
            std::string::npos);
}

TEST(OutputHeader, UnknownDriverClassGetsNoHeader) {
  auto d = print_pdev();
  d->DriverFeature = kXL;
  // kXL is a driver class with no header: the open succeeds but sets no header flag, and the page
  // start then fails.
  EXPECT_TRUE(Prnt_OpenJob(d.get())) << "the job open itself does not fail";
  EXPECT_FALSE(d->flags & PDEV_HEADER_WRITTEN);
  EXPECT_FALSE(Prnt_StartPage(d.get())) << "but no page is sent without a header";
}
