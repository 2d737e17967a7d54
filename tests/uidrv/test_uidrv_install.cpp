// The installation's driver settings become the printer's data through the printer events; the
// repair of program paths that point into another folder.
#include <gtest/gtest.h>

#include <string>

#include "nx/misc-path.h"
#include "nx/strings.h"
#include "uidrv_test_util.h"

// The driver's printer-event entry point, declared here so the tests can call it directly.
extern "C" BOOL DrvPrinterEvent(LPWSTR, int, DWORD, LPARAM);

namespace {

using namespace uidrvtest;

// folder() returns a system folder's path by selector; event() sends a printer event with no flags
// and no parameter.
class Install : public nxtest::RootTest {
 protected:
  static std::u16string folder(DWORD selector) {
    // The buffer is zeroed, so the returned string ends at the first null even if nothing is
    // written.
    WCHAR buffer[520] = {};
    MISC_GetPathName(buffer, 520, selector);
    return buffer;
  }
  static BOOL event(const char16_t* name, int e) {
    return DrvPrinterEvent(const_cast<LPWSTR>(name), e, 0, 0);
  }
};

// The model adds program and data file names. The event stores the program under the driver folder
// and the ini and data files under the common documents folder. 0xDEAD and "<missing>" are the
// helpers' values for an entry that was never written.
TEST_F(Install, TheFirstConfigurationCopiesTheDriverSettings) {
  std::vector<Setting> model = network_model();
  model.push_back(sz(u"wmAppName", u"nxwm"));
  model.push_back(sz(u"wmIniFile", u"wm.ini"));
  model.push_back(sz(u"DataFile", u"data.bin"));
  model.push_back(dword(u"CompanyLogo", 950));
  write_settings(u"nx Laser", model);
  add_queue(u"Office", u"nx Laser");
  ASSERT_TRUE(event(u"Office", PRINTER_EVENT_ATTRIBUTES_CHANGED));
  Printer p(u"Office");
  EXPECT_EQ(dword_value(p.get(), u"DriverFeature"), 0x09014000u);
  EXPECT_EQ(dword_value(p.get(), u"PrintSpeed"), 40u);
  EXPECT_EQ(dword_value(p.get(), u"Language"), 1031u);
  EXPECT_EQ(dword_value(p.get(), u"CompanyLogo"), 950u);
  EXPECT_EQ(text_value(p.get(), u"DriverPaperFormat"),
            u"15874|15887|15888|15875|7172|15884|15892|15889|5216|");
  EXPECT_EQ(text_value(p.get(), u"PrintArea"), u"762|2159|1270|3556|");
  EXPECT_EQ(text_value(p.get(), u"wmAppName"), folder(MISC_PATH_DRIVER) + u"nxwm");
  EXPECT_EQ(text_value(p.get(), u"wmIniFile"), folder(MISC_PATH_COMMON_DOCUMENTS) + u"wm.ini");
  EXPECT_EQ(text_value(p.get(), u"DataFile"), folder(MISC_PATH_COMMON_DOCUMENTS) + u"data.bin");
  // This entry is written even though this test adds no "Job Build" setting to the model.
  EXPECT_NE(text_value(p.get(), u"Job Build"), u"<missing>");
  // Settings the installation did not give stay unwritten.
  EXPECT_EQ(text_value(p.get(), u"WebAddress"), u"<missing>");
  EXPECT_EQ(dword_value(p.get(), u"PrinterPhoto"), 0xDEADu);
}

// After the first configuration, the model is rewritten with new values. The add-connection event
// takes the new language, 1036, but PrintSpeed stays at 40.
TEST_F(Install, LaterEventsChangeOnlyTheLanguage) {
  write_settings(u"nx Laser", network_model());
  add_queue(u"Office", u"nx Laser");
  ASSERT_TRUE(event(u"Office", PRINTER_EVENT_CONFIGURATION_CHANGE));
  write_settings(u"nx Laser", {dword(u"Language", 1036), dword(u"PrintSpeed", 99)});
  ASSERT_TRUE(event(u"Office", PRINTER_EVENT_ADD_CONNECTION));
  Printer p(u"Office");
  EXPECT_EQ(dword_value(p.get(), u"Language"), 1036u);
  EXPECT_EQ(dword_value(p.get(), u"PrintSpeed"), 40u);
}

// The status monitor's language, 1049, wins over the model's. An initialise event writes nothing;
// attributes-changed does the configuring.
TEST_F(Install, TheStatusMonitorsLanguageWinsAndItsAtmModeIsCopied) {
  std::vector<Setting> model = network_model();
  model.push_back(sz(u"smAppName", u"nxstatus.exe"));
  write_settings(u"nx Laser", model);
  write_settings(u"nxstatus", {dword(u"Language", 1049), dword(u"AtmMode", 2)});
  add_queue(u"Office", u"nx Laser");
  ASSERT_TRUE(event(u"Office", PRINTER_EVENT_INITIALIZE));
  Printer p(u"Office");
  EXPECT_EQ(dword_value(p.get(), u"Language"), 0xDEADu) << "initialise does not configure";
  ASSERT_TRUE(event(u"Office", PRINTER_EVENT_ATTRIBUTES_CHANGED));
  EXPECT_EQ(dword_value(p.get(), u"Language"), 1049u);
  EXPECT_EQ(dword_value(p.get(), u"AtmMode"), 2u);
  EXPECT_EQ(text_value(p.get(), u"smAppName"), folder(MISC_PATH_DRIVER) + u"nxstatus.exe");
}

// For a queue with the network attribute, MISC_SetPrinterInfo refuses and the events return TRUE
// without writing. An unknown printer is refused as well.
TEST_F(Install, SharedQueuesAreNeverChanged) {
  write_settings(u"nx Laser", network_model());
  add_queue(u"Shared", u"nx Laser", {}, PRINTER_ATTRIBUTE_NETWORK);
  EXPECT_FALSE(MISC_SetPrinterInfo(u"Shared"));
  EXPECT_TRUE(event(u"Shared", PRINTER_EVENT_CONFIGURATION_CHANGE));  // events only log it
  Printer p(u"Shared");
  EXPECT_EQ(dword_value(p.get(), u"DriverFeature"), 0xDEADu);
  EXPECT_TRUE(event(u"Shared", PRINTER_EVENT_DELETE));
  EXPECT_FALSE(MISC_SetPrinterInfo(u"No such printer"));
}

// Paths with a folder, in either slash style, are reduced to their file name under the driver
// folder, in the session and in the stored data alike. A bare name is kept as it is.
TEST_F(Install, MovedProgramPathsAreRepairedWhenTheSessionIsBuilt) {
  write_settings(u"nx Laser", network_model());
  add_queue(u"Office", u"nx Laser",
            {nx::spool::sz_value(u"wmAppName", u"/opt/old/drivers/nxwm"),
             nx::spool::sz_value(u"smAppName", u"C:\\Program Files\\nx\\nxstatus.exe"),
             nx::spool::sz_value(u"NoxDriverUI", u"plainname")});
  Printer p(u"Office");
  UIDATA* ui = PSUI_FillUiData(p.get(), nullptr);
  ASSERT_NE(ui, nullptr);
  const std::u16string drivers = folder(MISC_PATH_DRIVER);
  EXPECT_EQ(std::u16string(ui->wmAppName), drivers + u"nxwm");
  EXPECT_EQ(std::u16string(ui->smAppName), drivers + u"nxstatus.exe");
  EXPECT_EQ(std::u16string(ui->NoxDriverUI), u"plainname");  // no folder: left alone
  EXPECT_EQ(text_value(p.get(), u"wmAppName"), drivers + u"nxwm");
  EXPECT_EQ(text_value(p.get(), u"smAppName"), drivers + u"nxstatus.exe");
  PSUI_DestroyUiData(ui);
}

// FEATURE "2|" gives PrinterFeature 2. ValidUiData refuses a byte-for-byte copy, so validity
// depends on the record's address as well as its contents.
TEST_F(Install, TheSessionRecord) {
  write_settings(u"nx Laser", network_model());
  add_queue(u"Office", u"nx Laser", {nx::spool::sz_value(u"FEATURE", u"2|")});
  Printer p(u"Office");
  UIDATA* ui = PSUI_FillUiData(p.get(), nullptr);
  ASSERT_TRUE(ValidUiData(ui));
  EXPECT_EQ(std::u16string(ui->PrinterName), u"Office");
  EXPECT_EQ(std::u16string(ui->DriverName), u"nx Laser");
  EXPECT_EQ(ui->DriverFeature, 0x09014000u);
  EXPECT_EQ(ui->NetPort, 9101u);
  EXPECT_EQ(ui->PrinterFeature, 0x0002);
  EXPECT_EQ(UI_CurrentLanguage(), 4);  // 1031, German
  EXPECT_EQ(+ui->env.pdm.Sorting, 1);  // "Suport sorting"
  EXPECT_EQ(+ui->env.pdm.PJLTimeOut, 300);
  EXPECT_EQ(+ui->env.pdm.Density, 3u);
  UIDATA copy = *ui;
  EXPECT_FALSE(ValidUiData(&copy)) << "a copy is not the session's record";
  PSUI_DestroyUiData(ui);
  EXPECT_FALSE(ValidUiData(nullptr));
}

struct LanguageCase {
  DWORD id;
  int number;
};
// The twelve listed ids give 1 to 12. 1033, 0 and any unlisted id such as 9999 give 0.
TEST(Languages, IdsGiveTheirNumbersAndEverythingElseEnglish) {
  const LanguageCase cases[] = {{1028, 1},  {2052, 2},  {1036, 3}, {1031, 4}, {1045, 5},
                                {1049, 6},  {3082, 7},  {1046, 8}, {1040, 9}, {1055, 10},
                                {1025, 11}, {1065, 12}, {1033, 0}, {0, 0},    {9999, 0}};
  for (const LanguageCase& c : cases) EXPECT_EQ(UI_LanguageNumber(c.id), c.number) << c.id;
}

}  // namespace
