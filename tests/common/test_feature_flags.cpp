// Feature flags, capability items, default settings and the custom size from the printer data,
// and the test-program detection.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nx/capability.h"
#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/paper-readers.h"
#include "nx/root.h"
#include "nx/settings-fields.h"
#include "nx/settings.h"
#include "nx/spool-admin.h"
#include "nx_test_root.h"

namespace {

// Each case pairs feature codes with the word expected: codes such as 6, 17, 0, -1 and 100 add no
// bit, an empty list gives 0, and codes 1 to 16 together give 0x7FFF.
TEST(FeatureFlags, PrinterFeatureWordFromFeatureCodes) {
  const struct {
    std::vector<LONG> codes;
    WORD word;
  } cases[] = {
      {{4, 9}, 0x88},    {{2, 13}, 0x802}, {{6}, 0},
      {{16}, 0x4000},    {{17}, 0},        {{0, -1, 100}, 0},
      {{1, 5, 7}, 0x31}, {{}, 0},          {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0x7FFF},
  };
  for (const auto& c : cases) EXPECT_EQ(nx::printer_feature_word(c.codes), c.word);
}

// 0 and 0x08000000 both give 257, and 0x70000000 gives the same word as 0x50000000.
TEST(FeatureFlags, DriverClassWord) {
  const struct {
    DWORD feature;
    DWORD word;
  } cases[] = {{0x50000000, 2050}, {0x60000000, 4098}, {0x40000000, 513},
               {0x08000000, 257},  {0, 257},           {0x70000000, 2050}};
  for (const auto& c : cases) EXPECT_EQ(nx::driver_class_word(c.feature), c.word) << std::hex << c.feature;
}

// mask & (mask - 1) is zero only for a single bit or for zero, and no mask may overlap an earlier
// one; their union is then compared with the expected total.
TEST(FeatureFlags, NamedBitsAreDistinctSingleBits) {
  DWORD seen = 0;
  for (const nx::DriverFeatureName& f : nx::kDriverFeatureNames) {
    EXPECT_EQ(f.mask & (f.mask - 1), 0u) << f.name;
    EXPECT_EQ(seen & f.mask, 0u) << f.name;
    seen |= f.mask;
  }
  EXPECT_EQ(seen, 0x7F1FFE18u);
}

// Matching ignores case and looks at the start of the file name after its folder, so a leading
// character fails, a trailing ".real" does not, and printdrvstress without .exe fails.
TEST(FeatureFlags, TestProgramsByNamePrefix) {
  const struct {
    const char* exe;
    DtmCheck check;
    bool dtm;
  } cases[] = {
      {"PGREMLIN2.EXE", DtmCheck::DriverTest, true},
      {"/opt/tools/pgremlin2.exe.real", DtmCheck::DriverTest, true},
      {"xPGremlin2.exe", DtmCheck::DriverTest, false},
      {"printdrvstress.exe", DtmCheck::DriverTest, true},
      {"printdrvstress", DtmCheck::DriverTest, false},
      {"PrDeviceCapabilities.exe", DtmCheck::DriverTest, true},
      {"PrinterTest", DtmCheck::DriverTest, false},
      {"printertest64", DtmCheck::PrinterTest, true},
      {"/usr/bin/nxprint", DtmCheck::PrinterTest, false},
      {"", DtmCheck::DriverTest, false},
  };
  for (const auto& c : cases) EXPECT_EQ(nx::is_dtm_program(c.exe, c.check), c.dtm) << c.exe;
  // The name of the running test binary matches no prefix under either check.
  EXPECT_EQ(MISC_IsDTM(), FALSE);  // this test program
  EXPECT_EQ(MISC_IsDTM(DtmCheck::PrinterTest), FALSE);
}

// --- values read from a printer's data ---

class FeaturePrinterDataTest : public nxtest::RootTest {
 protected:
  // Adds a printer carrying the given data under a fresh name and opens it; the handle is kept so
  // TearDown can close it.
  HANDLE install(std::vector<nx::spool::PrinterDataValue> data) {
    nx::spool::PrinterDefinition def;
    // printers_ starts at 0 in each test, so the first printer a test installs is Laser A and the
    // second Laser B.
    def.name = u"Laser " + std::u16string(1, static_cast<char16_t>(u'A' + printers_++));
    def.port = u"NUL:";
    def.driver = u"nx";
    def.data = std::move(data);
    std::string error;
    EXPECT_TRUE(nx::spool::add_printer(def, &error)) << error;
    HANDLE h = nullptr;
    // EXPECT rather than ASSERT because the helper returns a value; a failed open leaves h null
    // for the caller.
    EXPECT_TRUE(OpenPrinter(def.name.c_str(), &h, nullptr));
    handles_.push_back(h);
    return h;
  }
  void TearDown() override {
    for (HANDLE h : handles_) ClosePrinter(h);
  }

 private:
  int printers_ = 0;
  std::vector<HANDLE> handles_;
};

// Capability texts are right-aligned numbers, each followed by |.
TEST_F(FeaturePrinterDataTest, CapabilityItemsReadBack) {
  HANDLE h =
      install({nx::spool::sz_value(u"FEATURE", u"   2|  13|"), nx::spool::sz_value(u"PAPER", u"   2| 130|"),
               nx::spool::sz_value(u"MARGIN", u"   5|"), nx::spool::sz_value(u"TRAY", u"bad|")});
  std::array<LONG, 8> v{};
  // count starts at 99, so a result of 0 shows that the call wrote it.
  DWORD count = 99;
  Cap_GetCapability(h, v.data(), &count, nx::cap_item::kFeature, v.size());
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], 13);
  // The capacity of 1 lets only one value through, though PAPER holds two.
  Cap_GetCapability(h, v.data(), &count, nx::cap_item::kPaper, 1);  // capacity limits the count
  EXPECT_EQ(count, 1u);
  Cap_GetCapability(h, v.data(), &count, nx::cap_item::kMargin, v.size());  // not read back
  EXPECT_EQ(count, 0u);
  Cap_GetCapability(h, v.data(), &count, nx::cap_item::kPPM, v.size());  // missing
  EXPECT_EQ(count, 0u);
  Cap_GetCapability(h, v.data(), &count, nx::cap_item::kTray, v.size());  // damaged
  EXPECT_EQ(count, 0u);
  // An item number the reader does not know also gives 0.
  Cap_GetCapability(h, v.data(), &count, 42, v.size());
  EXPECT_EQ(count, 0u);
  // FEATURE holds 2 and 13, the same codes as the {2, 13} case of printer_feature_word, hence
  // 0x0802; a printer without FEATURE gives 0.
  EXPECT_EQ(nx::read_printer_feature(h), 0x0802);
  EXPECT_EQ(nx::read_printer_feature(install({})), 0);
}

// DefaultDM fills the six fields in order, and the count returned is how many were set; values
// past the sixth are ignored, and fields with no value keep their -1.
TEST_F(FeaturePrinterDataTest, DefaultSettingsFillOnlyTheLeadingValues) {
  const struct {
    const char16_t* text;
    int count;
    DEFAULTSET want;
  } cases[] = {
      {u"1|2|3|600|4660|5|", 6, {1, 2, 3, 600, 4660, 5}},
      {u"0|1|", 2, {0, 1, -1, -1, -1, -1}},
      {u"1|2|3|600|4660|5|9|", 6, {1, 2, 3, 600, 4660, 5}},
      {u"", 0, {-1, -1, -1, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    HANDLE h = install({nx::spool::sz_value(u"DefaultDM", c.text)});
    // The preset -1 in every field shows which fields the call left untouched.
    DEFAULTSET d{-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(MISC_FillDefaultSet(h, &d), c.count);
    // Unary + promotes small field types so they compare and print as numbers.
    EXPECT_EQ(+d.TextAsBlack, c.want.TextAsBlack);
    EXPECT_EQ(+d.QualityMode, c.want.QualityMode);
    EXPECT_EQ(+d.CustomFeature, c.want.CustomFeature);
    EXPECT_EQ(+d.PJLTimeOut, c.want.PJLTimeOut);
    EXPECT_EQ(+d.fwDriverCompare, c.want.fwDriverCompare);
    EXPECT_EQ(+d.Density, c.want.Density);
  }
  DEFAULTSET d{-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(MISC_FillDefaultSet(install({}), &d), 0);  // missing value
  EXPECT_EQ(+d.Density, -1);
}

// With no data the custom size is 11000 by 15000; stored values come back ten times larger (2159
// as 21590, 2794 as 27940), and a null width pointer gives FALSE.
TEST_F(FeaturePrinterDataTest, CustomPaperAndPrinterTables) {
  LONG w = 0, l = 0;
  ASSERT_EQ(MISC_ReadCustomPaper(install({}), &w, &l), TRUE);
  EXPECT_EQ(w, 11000);
  EXPECT_EQ(l, 15000);
  HANDLE h =
      install({nx::spool::dword_value(u"Custom width", 2159), nx::spool::dword_value(u"Custom height", 2794),
               nx::spool::sz_value(u"DriverPaperFormat", u"  32|   2|  96|"),
               nx::spool::sz_value(u"DriverPaperTray", u" 250|   1|"),
               nx::spool::sz_value(u"DriverMediaType", u"   8|"),
               nx::spool::dword_value(u"DriverFeature", nx::drv_feature::kXL)});
  ASSERT_EQ(MISC_ReadCustomPaper(h, &w, &l), TRUE);
  EXPECT_EQ(w, 21590);
  EXPECT_EQ(l, 27940);
  EXPECT_EQ(MISC_ReadCustomPaper(h, nullptr, &l), FALSE);

  const DWORD feature = nx::read_driver_feature(h);
  EXPECT_EQ(feature, nx::drv_feature::kXL);
  std::array<PAPERFORMAT, PAPER_TABLE_ROWS> papers{};
  // Three stored codes give three rows, and they are mapped with the XL feature passed: 32 reads
  // back as 541 and 96 as 256.
  ASSERT_EQ(nx::read_printer_paper_table(h, feature, papers), 3);
  EXPECT_EQ(+papers[0].code, 541);
  EXPECT_EQ(+papers[2].code, 256);
  std::array<TRAYINFO, TRAY_TABLE_ROWS> trays{};
  // The tray codes 250 and 1 read back as 257 and 260.
  ASSERT_EQ(nx::read_printer_tray_table(h, feature, trays), 2);
  EXPECT_EQ(+trays[0].code, 257);
  EXPECT_EQ(+trays[1].code, 260);
  std::array<MEDIAINFO, MEDIA_TABLE_ROWS> media{};
  // The media code 8 reads back as 257.
  ASSERT_EQ(nx::read_printer_media_table(h, media), 1);
  EXPECT_EQ(+media[0].code, 257);
  // A printer without DriverFeature gives 0.
  EXPECT_EQ(nx::read_driver_feature(install({})), 0u);
}

// --- what the trace shows ---

class FeatureTraceTest : public FeaturePrinterDataTest {
 protected:
  // Installs Laser A, the first printer of the test, with the trace on for the UI component and
  // written to file, then reads those settings.
  void SetUp() override {
    HANDLE h = install({nx::spool::dword_value(u"DebugLevel", 1), nx::spool::dword_value(u"WMsg2File", 1),
                        nx::spool::dword_value(u"UI", 1), nx::spool::dword_value(u"Drv", 0),
                        nx::spool::dword_value(u"LM", 0), nx::spool::dword_value(u"SM", 0),
                        nx::spool::dword_value(u"DLL32", 0)});
    (void)h;
    Dbg_ReadSettings(DbgComponent::UI, u"Laser A");
  }
  // The second install of the test is Laser B; reading its settings switches the trace off before
  // the next test.
  void TearDown() override {
    HANDLE off = install({nx::spool::dword_value(u"DebugLevel", 0), nx::spool::dword_value(u"WMsg2File", 0),
                          nx::spool::dword_value(u"UI", 0)});
    (void)off;
    Dbg_ReadSettings(DbgComponent::UI, u"Laser B");
    FeaturePrinterDataTest::TearDown();
  }
  std::string log() const {
    // The trace file lies in the common documents folder of the test root.
    std::ifstream f(nx::folder(nx::Folder::CommonDocuments) / "GDI_Driver.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_F(FeatureTraceTest, DriverFeatureIsLoggedBitByBit) {
  ASSERT_TRUE(Dbg_IsOn());
  // The combined value is printed as 10000400, followed by a line of dashes and one line per named
  // bit in the form name = 0 or 1.
  MISC_DisplayDriverFeature(nx::drv_feature::kXL | nx::drv_feature::kBooklet);
  const std::string text = log();
  const std::string dashes(45, '-');
  EXPECT_NE(text.find("DriverFeature = 10000400"), std::string::npos) << text;
  EXPECT_NE(text.find("::" + dashes + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Booklet mode = 1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("XL = 1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("PS = 0\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("FAX = 0\r\n"), std::string::npos) << text;
  // Border filter is left out of the output altogether rather than listed as 0.
  EXPECT_EQ(text.find("Border filter = 1"), std::string::npos) << text;
}

// The account name is logged as it is, the password fields only as (set), and no part of either
// password appears anywhere in the trace.
TEST_F(FeatureTraceTest, PasswordsNeverReachTheTrace) {
  ENVIRONMENT dst, src;
  // Both environments start from the default settings of Laser A, the printer installed in SetUp.
  ASSERT_EQ(SetDefaultDevMode(&dst, u"Laser A", TRUE), TRUE);
  ASSERT_EQ(SetDefaultDevMode(&src, u"Laser A", TRUE), TRUE);
  std::string error;
  ASSERT_TRUE(nx::set_settings_field(src, "ActName=alice", error));
  ASSERT_TRUE(nx::set_settings_field(src, "ActPWD=s3cretAct", error));
  ASSERT_TRUE(nx::set_settings_field(src, "SecPassWord=s3cretSec", error));
  ASSERT_EQ(ValidateSetDevMode(&dst, &src.dm), TRUE);
  const std::string text = log();
  EXPECT_NE(text.find("ActName =alice"), std::string::npos) << text;
  EXPECT_NE(text.find("ActPWD =(set)"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

}  // namespace
