// A document property-sheet session driven through the frame: open, change pages, Apply saves,
// Cancel does not; the device sheet; the page table's rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nx/compstui.h"
#include "nx/settings.h"
#include "nx/ui-frontend.h"
#include "nx/ui-headless.h"
#include "uidrv_test_util.h"

extern "C" {
LONG DrvDocumentProperties(HWND, HANDLE, LPWSTR, DEVMODEW*, DEVMODEW*, DWORD);
BOOL PrinterProperties(HWND, HANDLE);
}

namespace {

using namespace uidrvtest;
namespace headless = nx::ui::headless;

class Sheet : public nxtest::RootTest {
 protected:
  void SetUp() override {
    nx::ui::use_front_end(nx::ui::FrontEndKind::Headless);
    write_settings(u"nx Laser", network_model());
    add_queue(u"Office", u"nx Laser");
  }
  void TearDown() override { headless::on_modal(nullptr); }
  static std::vector<std::u16string> texts(HWND window) {
    std::vector<std::u16string> out;
    for (const auto& c : headless::tree(window)) out.push_back(c.text);
    return out;
  }
};

// The frame, the callback and saving; the pages that do not exist yet are named on a last page.
// Apply stays disabled while no page changed anything, so an unchanged record is saved by OK.
TEST_F(Sheet, OkAndApplySaveCancelDoesNot) {
  Printer p(u"Office");
  ENVIRONMENT in{};
  SetDefaultDevMode(&in, u"Office", TRUE);
  in.dm.dmCopies = 5;
  ENVIRONMENT out{};
  std::vector<std::u16string> seen;
  headless::on_modal([&](HWND sheet) {
    EXPECT_TRUE(headless::choose_page(sheet, 3));
    seen = texts(sheet);
    headless::press(sheet, IDCANCEL);
  });
  EXPECT_EQ(DrvDocumentProperties(nullptr, p.get(), nullptr, &out.dm, &in.dm, DM_PROMPT | DM_COPY), 2);
  EXPECT_EQ(+out.dm.dmCopies, 0) << "Cancel saves nothing";
  EXPECT_EQ(dword_value(p.get(), u"Custom width"), 0xDEADu);
  bool placeholder = false;
  for (const auto& t : seen)
    placeholder = placeholder || t.find(u"not available yet") != std::u16string::npos;
  EXPECT_TRUE(placeholder);

  headless::on_modal([&](HWND sheet) {
    EXPECT_TRUE(headless::choose_page(sheet, 0));
    EXPECT_FALSE(headless::state(sheet, ID_PSAPPLY).enabled) << "nothing changed yet";
    headless::press(sheet, IDOK);
  });
  EXPECT_EQ(DrvDocumentProperties(nullptr, p.get(), nullptr, &out.dm, &in.dm, DM_PROMPT | DM_COPY), 1);
  EXPECT_EQ(+out.dm.dmCopies, 5) << "OK saved the working record";
  EXPECT_EQ(+out.pdm.SavedPaperSize, +out.dm.dmPaperSize);
  EXPECT_EQ(dword_value(p.get(), u"Custom width"), static_cast<DWORD>(out.dm.dmPaperWidth));

  // Apply (asked of the sheet, as a page that changed something would have it enabled), then
  // Cancel: what Apply saved stays saved, and the caller hears OK.
  ENVIRONMENT applied{};
  in.dm.dmCopies = 3;
  headless::on_modal([&](HWND sheet) {
    SendMessage(sheet, PSM_APPLY, 0, 0);
    headless::press(sheet, IDCANCEL);
  });
  EXPECT_EQ(DrvDocumentProperties(nullptr, p.get(), nullptr, &applied.dm, &in.dm, DM_PROMPT | DM_COPY), 1);
  EXPECT_EQ(+applied.dm.dmCopies, 3);

  ENVIRONMENT viewed{};
  headless::on_modal([&](HWND sheet) { headless::press(sheet, IDOK); });
  // Without update or copy the pages are only shown: OK answers OK, and nothing is written.
  EXPECT_EQ(DrvDocumentProperties(nullptr, p.get(), nullptr, &viewed.dm, &in.dm, DM_PROMPT), 1);
  EXPECT_EQ(+viewed.dm.dmCopies, 0);
}

TEST_F(Sheet, TheDeviceSheetShowsTheDriversPage) {
  Printer p(u"Office");
  std::vector<std::u16string> seen;
  headless::on_modal([&](HWND sheet) {
    seen = texts(sheet);
    headless::press(sheet, IDOK);
  });
  EXPECT_TRUE(PrinterProperties(nullptr, p.get()));
  EXPECT_NE(std::find(seen.begin(), seen.end(), u"Version: 0.1"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), u"Printer Driver"), seen.end());
  EXPECT_EQ(dword_value(p.get(), u"Permission"), 1u);
}

// The pages a session asks for, by the feature bits: recorded through the callback.
struct Added {
  std::vector<std::u16string> titles;
};
LONG_PTR record_page(HANDLE h, UINT function, LPARAM p1, LPARAM) {
  if (function == CPSFUNC_ADD_PROPSHEETPAGEW)
    static_cast<Added*>(h)->titles.emplace_back(reinterpret_cast<const PROPSHEETPAGEW*>(p1)->pszTitle);
  return 1;
}

TEST_F(Sheet, PageRules) {
  Printer p(u"Office");
  UIDATA* ui = PSUI_FillUiData(p.get(), nullptr);
  ASSERT_NE(ui, nullptr);
  Added added;
  ui->pfnComPropSheet = record_page;
  ui->hComPropSheet = &added;
  ui->dwMode = UI_MODE_DOCUMENT;
  EXPECT_TRUE(UI_PropSheets(ui));
  EXPECT_EQ(added.titles, (std::vector<std::u16string>{u"Basic", u"Paper", u"Layout", u"More settings"}));
  added.titles.clear();
  ui->dwMode = UI_MODE_DEVICE;
  EXPECT_TRUE(UI_PropSheets(ui));
  EXPECT_EQ(added.titles, std::vector<std::u16string>{u"Device"});
  // A sheet that refuses a page ends the adding with FALSE.
  ui->pfnComPropSheet = [](HANDLE, UINT, LPARAM, LPARAM) -> LONG_PTR { return 0; };
  EXPECT_FALSE(UI_PropSheets(ui));
  PSUI_DestroyUiData(ui);
}

}  // namespace
