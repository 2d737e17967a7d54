/*
 * Builds a demo dialog that has one control of each kind, opens it modally on the headless front
 * end, and checks that the dialog can be rendered to a PNG file and closed with OK. The dialog
 * procedure fills and sets the combo box, list, up-down, scroll bar, radio buttons and check box
 * in WM_INITDIALOG, so the image shows them in a set state. The on_modal hook runs while
 * DialogBoxParam is waiting. Its click on OK reaches the procedure as WM_COMMAND, and EndDialog
 * makes DialogBoxParam return IDOK.
 */
#include <gtest/gtest.h>

#include "nx/ui-frontend.h"
#include "nx/ui-headless.h"
#include "nx/ui-resources.h"

namespace {
using nx::ui::Kind;
// WS_GROUP on 103 and 104 starts a new group at each, so Portrait and Landscape form a radio group
// of their own.
constexpr nx::ui::ControlTemplate kControls[] = {
    {100, Kind::Group, u"Settings", 7, 7, 200, 120},
    {101, Kind::Label, u"&Name:", 14, 22, 40, 10},
    {102, Kind::Edit, u"abc", 60, 20, 100, 14, 0, 16},
    {103, Kind::Check, u"Collate", 14, 40, 80, 10, WS_GROUP},
    {104, Kind::Radio, u"Portrait", 14, 54, 80, 10, WS_GROUP},
    {105, Kind::Radio, u"Landscape", 14, 66, 80, 10},
    {106, Kind::DropDown, nullptr, 100, 40, 90, 60},
    {107, Kind::Edit, u"1", 100, 60, 30, 14, ES_NUMBER},
    {108, Kind::UpDown, nullptr, 130, 60, 10, 14},
    {109, Kind::Scroll, nullptr, 14, 80, 150, 10},
    {110, Kind::List, nullptr, 14, 95, 80, 28},
    {IDOK, Kind::DefButton, u"OK", 100, 130, 50, 14},
    {IDCANCEL, Kind::Button, u"Cancel", 156, 130, 50, 14},
};
// Dialog 200 lists all the controls above. DS_CENTER asks for the dialog to be centred.
constexpr nx::ui::DialogTemplate kDialogs[] = {
    {200, u"Demo", 0, 0, 215, 150, u"MS Shell Dlg", 8, WS_POPUP | WS_CAPTION | DS_CENTER, 0, kControls}};

// The procedure returns TRUE for the messages it handles and FALSE for everything else, so the
// default handling still applies to those.
INT_PTR proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SendDlgItemMessage(dlg, 106, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4"));
    SendDlgItemMessage(dlg, 106, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Letter"));
    // Indexes count from 0, so index 1 selects "Letter", the second string added; the list box
    // below likewise selects "two".
    SendDlgItemMessage(dlg, 106, CB_SETCURSEL, 1, 0);
    SendDlgItemMessage(dlg, 110, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
    SendDlgItemMessage(dlg, 110, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"two"));
    SendDlgItemMessage(dlg, 110, LB_SETCURSEL, 1, 0);
    SendDlgItemMessage(dlg, 108, UDM_SETRANGE32, 1, 999);
    SetScrollRange(GetDlgItem(dlg, 109), SB_CTL, 0, 100, TRUE);
    SetScrollPos(GetDlgItem(dlg, 109), SB_CTL, 40, TRUE);
    // Checks 105 and clears every other button from 104 to 105, which leaves Landscape chosen.
    CheckRadioButton(dlg, 104, 105, 105);
    CheckDlgButton(dlg, 103, BST_CHECKED);
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(dlg, LOWORD(wp));
    return TRUE;
  }
  return FALSE;
}
}  // namespace

TEST(UiSmoke, DemoDialog) {
  nx::ui::use_front_end(nx::ui::FrontEndKind::Headless);
  // Any value serves as the module here, because the dialog template is registered under this
  // value on the next line.
  HINSTANCE inst = reinterpret_cast<HINSTANCE>(0x1234);
  nx::ui::register_resources(inst, {kDialogs, {}, {}});
  // The hook receives the dialog while it is modal. If the PNG cannot be written, err holds the
  // reason, which is shown on failure.
  nx::ui::headless::on_modal([](HWND dlg) {
    std::string err;
    EXPECT_TRUE(nx::ui::headless::render_png(dlg, "/tmp/ui-smoke.png", &err)) << err;
    nx::ui::headless::click(dlg, IDOK);
  });
  EXPECT_EQ(DialogBoxParam(inst, MAKEINTRESOURCE(200), nullptr, proc, 0), IDOK);
}
