// The property-sheet frame: the order of the page notifications on a page change, Apply, OK and
// Cancel; PSM_CHANGED enabling Apply; pages keeping the sheet where it is; siblings asked.
#include <unistd.h>

#include <filesystem>

#include "ui_test_util.h"

namespace {

using nx::ui::Kind;
namespace headless = nx::ui::headless;

// The one edit control every page template shares; typing into it raises EN_CHANGE, which
// page_proc turns into PSM_CHANGED so that Apply becomes enabled.
constexpr int kPageEdit = 40;
constexpr nx::ui::ControlTemplate kPageControls[] = {
    {kPageEdit, Kind::Edit, nullptr, 10, 10, 80, 12},
};
// run() loads page i from resource id 100 + i, so the position in this array is both the page's
// number and its template.
constexpr nx::ui::DialogTemplate kPages[] = {
    {100, u"Basic", 0, 0, 200, 120, u"MS Shell Dlg", 8, WS_CHILD, 0, kPageControls},
    {101, u"Paper", 0, 0, 200, 140, u"MS Shell Dlg", 8, WS_CHILD, 0, kPageControls},
    {102, u"Layout", 0, 0, 180, 100, u"MS Shell Dlg", 8, WS_CHILD, 0, kPageControls},
};

// "<page><event>" for every notification, e.g. "0init", "1set", "0kill", "2apply1".
std::vector<std::string> events;
// When set, every page answers PSN_KILLACTIVE with TRUE, which tells the sheet to stay on the
// current page.
bool refuse_kill = false;
// Only page 1 gives this answer to PSN_APPLY; the other pages always answer PSNRET_NOERROR.
LRESULT apply_answer = PSNRET_NOERROR;
// -1 means no page was asked; each page that receives PSM_QUERYSIBLINGS overwrites it, so it ends
// up holding the last page asked.
int sibling_asked_on = -1;

// Reads back the PROPSHEETPAGEW that WM_INITDIALOG stored, whose lParam run() set to the page
// index; gives -1 before that store.
int page_number(HWND page) {
  const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(GetWindowLongPtr(page, DWLP_USER));
  return psp != nullptr ? static_cast<int>(psp->lParam) : -1;
}

INT_PTR page_proc(HWND page, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    // For a sheet page, lParam is its PROPSHEETPAGEW; it is stored first so that page_number
    // already works for the "init" event below.
    SetWindowLongPtr(page, DWLP_USER, lparam);
    events.push_back(std::to_string(page_number(page)) + "init");
    return TRUE;
  }
  if (msg == WM_COMMAND && HIWORD(static_cast<DWORD>(wparam)) == EN_CHANGE) {
    // The page's parent is the sheet; telling it this page changed is what enables Apply.
    SendMessage(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    return TRUE;
  }
  if (msg == PSM_QUERYSIBLINGS) {
    sibling_asked_on = page_number(page);
    // Only page 2 answers with a nonzero value (55); a zero answer lets the sheet go on to the
    // next page.
    SetWindowLongPtr(page, DWLP_MSGRESULT, page_number(page) == 2 ? 55 : 0);
    return TRUE;
  }
  if (msg != WM_NOTIFY) return FALSE;
  // On PSN_APPLY the PSHNOTIFY lParam is recorded: these tests see 0 for the Apply button and 1
  // for OK.
  const auto* n = reinterpret_cast<const PSHNOTIFY*>(lparam);
  const std::string me = std::to_string(page_number(page));
  LRESULT answer = 0;
  switch (n->hdr.code) {
    case PSN_SETACTIVE:
      events.push_back(me + "set");
      break;
    case PSN_KILLACTIVE:
      events.push_back(me + "kill");
      // TRUE keeps this page active, so the page change or Apply is refused.
      answer = refuse_kill ? TRUE : FALSE;
      break;
    case PSN_APPLY:
      events.push_back(me + "apply" + std::to_string(n->lParam));
      // For example, apply_answer = PSNRET_INVALID makes page 1 stop an OK, and the sheet shows
      // page 1 instead of closing.
      answer = page_number(page) == 1 ? apply_answer : PSNRET_NOERROR;
      break;
    case PSN_RESET:
      events.push_back(me + "reset");
      break;
    default:
      // Other notifications are left unhandled, and no result is stored for them.
      return FALSE;
  }
  // A dialog procedure returns a notification's answer through DWLP_MSGRESULT; returning TRUE says
  // the message was handled.
  SetWindowLongPtr(page, DWLP_MSGRESULT, answer);
  return TRUE;
}

class Sheets : public uitest::Headless {
 protected:
  // page_proc keeps its state in these globals and tests change them, so every test starts from
  // the same values.
  void SetUp() override {
    Headless::SetUp();
    nx::ui::register_resources(uitest::module(), {kPages, {}, {}});
    events.clear();
    refuse_kill = false;
    apply_answer = PSNRET_NOERROR;
    sibling_asked_on = -1;
  }
  // drive is handed to on_modal and runs once the modal sheet is up. It must close the sheet, or
  // PropertySheet never returns. The pages array lives on this stack until that return.
  INT_PTR run(std::function<void(HWND)> drive) {
    PROPSHEETPAGEW pages[3]{};
    for (int i = 0; i < 3; ++i) {
      pages[i].dwSize = sizeof(PROPSHEETPAGEW);
      pages[i].dwFlags = PSP_USETITLE;
      pages[i].hInstance = uitest::module();
      pages[i].pszTemplate = MAKEINTRESOURCE(static_cast<WORD>(100 + i));
      pages[i].pszTitle = i == 0 ? u"Basic" : i == 1 ? u"Paper" : u"Layout";
      pages[i].pfnDlgProc = page_proc;
      pages[i].lParam = i;
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    // PSH_PROPTITLE adds " Properties" to the caption, which gives the title checked in
    // TheSheetLooksLikeASheet.
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_PROPTITLE;
    h.pszCaption = u"Office Printer";
    h.nPages = 3;
    h.ppsp = pages;
    headless::on_modal(std::move(drive));
    return PropertySheet(&h);
  }
};

using Events = std::vector<std::string>;

TEST_F(Sheets, PageChangeApplyAndOkNotifyInOrder) {
  const INT_PTR r = run([](HWND sheet) {
    EXPECT_EQ(events, (Events{"0init", "0set"})) << "only the first page is made";
    EXPECT_FALSE(headless::state(sheet, ID_PSAPPLY).enabled) << "Apply starts disabled";
    events.clear();
    ASSERT_TRUE(headless::choose_page(sheet, 1));
    EXPECT_EQ(events, (Events{"0kill", "1init", "1set"}));

    // A change on a page enables Apply; Apply asks the current page, then every page made so far.
    headless::type(headless::current_page(sheet), kPageEdit, u"x");
    EXPECT_TRUE(headless::state(sheet, ID_PSAPPLY).enabled);
    events.clear();
    ASSERT_TRUE(headless::press(sheet, ID_PSAPPLY));
    // Apply first takes the current page through PSN_KILLACTIVE, then applies every page made so
    // far in order; page 2 was never made and is not asked.
    EXPECT_EQ(events, (Events{"1kill", "0apply0", "1apply0"}));
    EXPECT_FALSE(headless::state(sheet, ID_PSAPPLY).enabled) << "nothing left to apply";

    events.clear();
    headless::press(sheet, IDOK);
    EXPECT_EQ(events, (Events{"1kill", "0apply1", "1apply1"}));
  });
  EXPECT_EQ(r, 1);
}

TEST_F(Sheets, CancelResetsEveryPageMadeAndReportsWhetherAnApplyHappened) {
  EXPECT_EQ(run([](HWND sheet) {
              // Jumping straight to page 2 means page 1 is never created, so Cancel resets only
              // pages 0 and 2.
              headless::choose_page(sheet, 2);
              events.clear();
              headless::press(sheet, IDCANCEL);
              EXPECT_EQ(events, (Events{"0reset", "2reset"})) << "page 1 was never made";
            }),
            0);
  EXPECT_EQ(run([](HWND sheet) {
              headless::type(headless::current_page(sheet), kPageEdit, u"y");
              headless::press(sheet, ID_PSAPPLY);
              headless::close(sheet);
            }),
            1)
      << "an Apply before Cancel still counts as changed";
}

TEST_F(Sheets, PagesKeepTheSheetWhereItIs) {
  run([](HWND sheet) {
    const HWND first = headless::current_page(sheet);
    refuse_kill = true;
    EXPECT_FALSE(headless::choose_page(sheet, 1)) << "PSN_KILLACTIVE refused the change";
    EXPECT_EQ(headless::current_page(sheet), first);
    refuse_kill = false;

    // A page whose data is invalid on OK stops the close and is shown.
    headless::choose_page(sheet, 1);
    // The visit to page 1 creates it and page 0 becomes current again, so OK must switch pages to
    // show page 1's invalid data.
    headless::choose_page(sheet, 0);
    apply_answer = PSNRET_INVALID;
    headless::press(sheet, IDOK);
    EXPECT_TRUE(IsWindow(sheet)) << "the sheet stays open";
    EXPECT_EQ(page_number(headless::current_page(sheet)), 1);
    apply_answer = PSNRET_NOERROR;

    // PSM_QUERYSIBLINGS goes round the other pages until one answers.
    headless::choose_page(sheet, 2);
    // Pages 0 and 1 answer 0 and page 2 answers 55; that value is what the sheet returns for the
    // query.
    EXPECT_EQ(SendMessage(sheet, PSM_QUERYSIBLINGS, 1, 2), 55);
    EXPECT_EQ(sibling_asked_on, 2);
    headless::press(sheet, IDOK);
  });
}

TEST_F(Sheets, TheSheetLooksLikeASheet) {
  run([](HWND sheet) {
    std::string error;
    // The process id in the file name keeps parallel test runs from sharing a file.
    const std::string png = testing::TempDir() + "nxui-sheet-" + std::to_string(::getpid()) + ".png";
    ASSERT_TRUE(headless::render_png(sheet, png, &error)) << error;
    EXPECT_GT(std::filesystem::file_size(png), 100u);
    std::filesystem::remove(png);
    WCHAR title[64] = {};
    GetWindowText(sheet, title, 64);
    EXPECT_EQ(std::u16string(title), u"Office Printer Properties");
    const auto tabs = headless::state(sheet, ID_PSTABS);
    EXPECT_EQ(tabs.items, (std::vector<std::u16string>{u"Basic", u"Paper", u"Layout"}));
    headless::press(sheet, IDCANCEL);
  });
}

}  // namespace
