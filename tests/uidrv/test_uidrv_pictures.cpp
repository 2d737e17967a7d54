// Pictures of the Basic, Paper and Layout pages as the Qt front end shows them, for the
// documentation: written only when NXPRINT_DOC_PICTURES names a folder (scripts/settings-pictures.sh
// runs this with the Qt module on an off-screen display).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "nx/wm-store.h"
#include "uidrv_pages_util.h"

namespace {

using namespace uidrvtest;
namespace fs = std::filesystem;

class SettingsPictures : public nxtest::RootTest {};

TEST_F(SettingsPictures, TheThreePagesUnderQt) {
  const char* folder = std::getenv("NXPRINT_DOC_PICTURES");
  if (folder == nullptr || *folder == 0) GTEST_SKIP() << "NXPRINT_DOC_PICTURES is not set";
  // Papers that the duplex unit prints two-sided, so that the pictures show a duplex job.
  std::vector<Setting> settings = network_model();
  settings.push_back(sz(u"DriverPaperFormat", u"16130|16143|16144|16131|7172|16140|16148|16145|5216|"));
  settings.push_back(dword(u"PageLogo", 1));
  settings.push_back(sz(u"wmIniFile", u"Watermarks.ini"));
  write_settings(u"nx Laser", settings);
  add_queue(u"Office", u"nx Laser", {nx::spool::sz_value(u"FEATURE", u"12|")});
  Printer p(u"Office");
  UIDATA* ui = PSUI_FillUiData(p.get(), nullptr);
  ASSERT_NE(ui, nullptr);
  std::vector<WMITEM> list(WM_TEXT_ENTRIES, WM_DefaultItem(WM_KIND_TEXT));
  list[1] = WM_DefaultItem(WM_KIND_TEXT, u"Draft");
  ASSERT_TRUE(nx::copy_to_field(list[1].szString, u"DRAFT"));
  list[1].wResize = 160;
  list[1].wAngleDegree = 45;
  ASSERT_TRUE(WM_SaveWM(ui->wmIniFile, WM_KIND_TEXT, list));
  PSUI_DestroyUiData(ui);

  // NXPRINT_UI=headless draws the model's own pictures instead, to compare.
  const char* which = std::getenv("NXPRINT_UI");
  const bool model = which != nullptr && std::string_view(which) == "headless";
  nx::ui::use_front_end(model ? nx::ui::FrontEndKind::Headless : nx::ui::FrontEndKind::Qt);
  if (!model && nx::ui::front_end().kind != nx::ui::FrontEndKind::Qt)
    GTEST_SKIP() << "the Qt front end is not available: " << nx::ui::front_end_note();

  ENVIRONMENT in{};
  SetDefaultDevMode(&in, u"Office", TRUE);
  in.dm.dmCopies = 2;
  in.dm.dmCollate = 1;
  in.dm.dmDuplex = 2;
  in.pdm.AccountingEnable = 1;
  in.pdm.SecuryEnable = 1;
  in.pdm.SecuryMode = SECURITY_SECURITY;
  in.pdm.NUP = 4;
  in.pdm.NUPBorder = 1;
  in.pdm.WMBGEnable = 0;
  ASSERT_TRUE(nx::copy_to_field(in.pdm.wmName, u"Draft"));
  ASSERT_TRUE(nx::copy_to_field(in.pdm.wmString, u"DRAFT"));
  const char* names[] = {"settings-basic.png", "settings-paper.png", "settings-layout.png"};
  for (int page = 0; page < 3; ++page) {
    const fs::path png = fs::path(folder) / names[page];
    std::error_code ec;
    fs::remove(png, ec);
    setenv("NXPRINT_SCREENSHOT", png.c_str(), 1);
    setenv("NXPRINT_SCREENSHOT_PAGE", std::to_string(page).c_str(), 1);
    ENVIRONMENT out{};
    ENVIRONMENT copy = in;
    DrvDocumentProperties(nullptr, p.get(), nullptr, &out.dm, &copy.dm, DM_PROMPT | DM_COPY);
    EXPECT_TRUE(fs::exists(png)) << png;
  }
  unsetenv("NXPRINT_SCREENSHOT");
  unsetenv("NXPRINT_SCREENSHOT_PAGE");
}

}  // namespace
