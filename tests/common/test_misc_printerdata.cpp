/*
 * Reads values from one printer's data through MISC_GetPrinterDataDWORD and
 * MISC_GetPrinterDataString, then checks both the results and the lines those calls write to the
 * trace file. SetUp installs the printer Office with the trace switched on for the UI component
 * and written to file. Each test calls Dbg_ReadSettings for Office before the calls it wants
 * logged. TearDown switches the trace off through a second printer.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "nx/dbglog.h"
#include "nx/misc-printerdata.h"
#include "nx/root.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx_test_root.h"

namespace {

class MiscPrinterDataTest : public nxtest::RootTest {
 protected:
  void SetUp() override {
    nx::spool::PrinterDefinition def;
    def.name = u"Office";
    def.port = u"NUL:";
    def.driver = u"nx";
    // Long holds 300 characters, which is 602 bytes in UTF-16 with its terminator; Short is two
    // bytes, fewer than a DWORD needs.
    def.data = {nx::spool::dword_value(u"NetPort", 9100),
                nx::spool::sz_value(u"wmAppName", u"/opt/nx/statusmon"),
                nx::spool::sz_value(u"Long", std::u16string(300, u'x')),
                nx::spool::binary_value(u"Short", {7, 0}),
                nx::spool::dword_value(u"DebugLevel", 1),
                nx::spool::dword_value(u"WMsg2File", 1),
                nx::spool::dword_value(u"UI", 1)};
    std::string error;
    ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;
    ASSERT_TRUE(OpenPrinter(u"Office", &printer_, nullptr));
  }
  void TearDown() override {
    ClosePrinter(printer_);
    // Absent values keep their old ones: switch the trace off explicitly for the next test.
    nx::spool::PrinterDefinition off;
    off.name = u"Off";
    off.port = u"NUL:";
    off.driver = u"nx";
    off.data = {nx::spool::dword_value(u"DebugLevel", 0), nx::spool::dword_value(u"WMsg2File", 0)};
    ASSERT_TRUE(nx::spool::add_printer(off));
    Dbg_ReadSettings(DbgComponent::UI, u"Off");
  }
  std::string log() const {
    std::ifstream f(nx::folder(nx::Folder::CommonDocuments) / "GDI_Driver.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  HANDLE printer_ = nullptr;
};

TEST_F(MiscPrinterDataTest, NumbersWithDefaults) {
  Dbg_ReadSettings(DbgComponent::UI, u"Office");
  // The lookup ignores case, and a name with no value gives back the default passed in.
  EXPECT_EQ(MISC_GetPrinterDataDWORD(printer_, u"netport", 9101), 9100u);  // names without case
  EXPECT_EQ(MISC_GetPrinterDataDWORD(printer_, u"PrintSpeed", 30), 30u);
  EXPECT_EQ(MISC_GetPrinterDataDWORD(printer_, u"Short", 5), 7u);  // a shorter value fills its bytes
  EXPECT_EQ(MISC_GetPrinterDataDWORD(printer_, u"Long", 5), 5u);   // a longer one fails
  std::string text = log();
  EXPECT_NE(text.find("UI::[MISC_GetPrinterDataDWORD]::ItemName = netport, val = 9100\r\n"),
            std::string::npos)
      << text;
  // The default returned for a missing value is logged just like a stored one.
  EXPECT_NE(text.find("ItemName = PrintSpeed, val = 30\r\n"), std::string::npos) << text;
}

TEST_F(MiscPrinterDataTest, TextsAreCutAndTerminatedOrEmptiedOnFailure) {
  Dbg_ReadSettings(DbgComponent::UI, u"Office");
  WCHAR buf[260];
  // The count returned is the number of characters copied without the terminator: 17 for the full
  // path.
  EXPECT_EQ(MISC_GetPrinterDataString(printer_, u"wmAppName", buf, 260), 17u);
  EXPECT_EQ(std::u16string(buf), u"/opt/nx/statusmon");
  WCHAR small[5];
  // Room for five characters holds four of them plus the terminator, so the text is cut to "/opt".
  EXPECT_EQ(MISC_GetPrinterDataString(printer_, u"wmAppName", small, 5), 4u);
  EXPECT_EQ(std::u16string(small), u"/opt");
  buf[0] = u'z';
  EXPECT_EQ(MISC_GetPrinterDataString(printer_, u"Missing", buf, 260), 0u);
  // A missing value empties the buffer rather than leaving its old first character.
  EXPECT_EQ(buf[0], 0);
  // 602 bytes are more than the 520 a text may have: a failure, the size needed is logged.
  buf[0] = u'z';
  EXPECT_EQ(MISC_GetPrinterDataString(printer_, u"Long", buf, 260), 0u);
  EXPECT_EQ(buf[0], 0);
  std::string text = log();
  EXPECT_NE(text.find("error 234, need = 602, TCHAR size = 2\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("buffer size = 260\r\n"), std::string::npos) << text;
}

}  // namespace
