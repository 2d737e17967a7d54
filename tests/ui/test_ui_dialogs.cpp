// Dialogs and controls as the settings pages and the status dialogs rely on them: message order,
// notification codes per control kind, timers on the dialog's thread, modal loops and their
// results, and the dialog-item helpers.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "ui_test_util.h"

namespace {

using nx::ui::Kind;
using uitest::journal;
using uitest::Seen;
namespace headless = nx::ui::headless;

// Control ids from 10 upward; recording_proc and the tests address controls by these ids.
enum : int {
  kCheck = 10,
  kRadioA,
  kRadioB,
  kRadioC,
  kEdit,
  kNumber,
  kSpin,
  kCombo,
  kList,
  kView,
  kScroll,
  kOwner,
  kLimited
};

// Radio C's WS_GROUP starts a new group, so A and B form one group and C is alone. The trailing 3
// on kLimited is the text limit that the typing test expects to cut "abcdef" to "abc".
constexpr nx::ui::ControlTemplate kControls[] = {
    {kCheck, Kind::Check, u"Check", 5, 5, 60, 10},
    {kRadioA, Kind::Radio, u"A", 5, 18, 30, 10, WS_GROUP},
    {kRadioB, Kind::Radio, u"B", 40, 18, 30, 10},
    {kRadioC, Kind::Radio, u"C", 75, 18, 30, 10, WS_GROUP},  // a group of its own
    {kEdit, Kind::Edit, u"start", 5, 32, 80, 12},
    {kNumber, Kind::Edit, u"5", 5, 48, 30, 12, ES_NUMBER},
    {kSpin, Kind::UpDown, nullptr, 35, 48, 10, 12},
    {kCombo, Kind::DropDown, nullptr, 5, 64, 80, 50},
    {kList, Kind::List, nullptr, 90, 5, 60, 40},
    {kView, Kind::ListView, nullptr, 90, 48, 100, 40},
    {kScroll, Kind::Scroll, nullptr, 5, 95, 100, 10},
    {kOwner, Kind::Owner, nullptr, 160, 5, 30, 30},
    {kLimited, Kind::Edit, nullptr, 5, 110, 40, 12, 0, 3},
    {IDOK, Kind::DefButton, u"OK", 100, 110, 40, 14},
    {IDCANCEL, Kind::Button, u"Cancel", 145, 110, 40, 14},
};
// Dialog 1, titled "Controls"; the no-front-end test looks for this title on stderr.
constexpr nx::ui::DialogTemplate kDialogs[] = {
    {1, u"Controls", 0, 0, 200, 130, u"MS Shell Dlg", 8, WS_POPUP | WS_CAPTION | DS_CENTER, 0, kControls},
};

// Records each message before handling it, so the tests can check both the order of messages and
// the notifications sent.
INT_PTR recording_proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  uitest::record(msg, wparam, lparam);
  if (msg == WM_INITDIALOG) {
    for (const char16_t* s : {u"A4", u"Letter"})
      SendDlgItemMessage(dlg, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    for (const char16_t* s : {u"one", u"two"})
      SendDlgItemMessage(dlg, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendDlgItemMessage(dlg, kCombo, CB_SETCURSEL, 0, 0);  // no notification: the program did it
    // The spin's range is 1 to 7, and its buddy kNumber starts at "5".
    SendDlgItemMessage(dlg, kSpin, UDM_SETRANGE32, 1, 7);
    LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 80, const_cast<LPWSTR>(u"Name"), 0, 0};
    SendDlgItemMessage(dlg, kView, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
    for (int i = 0; i < 2; ++i) {
      LVITEMW item{LVIF_TEXT, i, 0, 0, 0, const_cast<LPWSTR>(i == 0 ? u"first" : u"second"), 0, 0, 0};
      SendDlgItemMessage(dlg, kView, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // The scroll bar's range is 0 to 10, with its position left at 0.
    SetScrollRange(GetDlgItem(dlg, kScroll), SB_CTL, 0, 10, TRUE);
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    // OK ends the dialog with 77 rather than IDOK's 1, so a test can tell that this branch ended
    // the loop.
    EndDialog(dlg, LOWORD(wparam) == IDOK ? 77 : IDCANCEL);
    return TRUE;
  }
  if (msg == WM_NOTIFY) {
    const auto* h = reinterpret_cast<const NMHDR*>(lparam);
    // The spin may be refused by the program: a delta that would leave 1..7 is stopped here.
    if (h->code == UDN_DELTAPOS) {
      const auto* nm = reinterpret_cast<const NMUPDOWN*>(lparam);
      // A nonzero result refuses the change: from 5 a step of 1 gives 6 and is allowed, while from
      // 6 it would give 7 and is refused.
      SetWindowLongPtr(dlg, DWLP_MSGRESULT, nm->iPos + nm->iDelta > 6 ? TRUE : FALSE);
      return TRUE;
    }
  }
  // FALSE leaves every other message to default handling.
  return FALSE;
}

class Dialogs : public uitest::Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    // Only the dialog table is registered; the other two lists are empty.
    nx::ui::register_resources(uitest::module(), {kDialogs, {}, {}});
  }
  // Runs the dialog modally; `drive` acts on it from inside the modal loop.
  INT_PTR run(std::function<void(HWND)> drive) {
    // The callback is queued before DialogBoxParam and runs once the modal loop has started.
    headless::on_modal(std::move(drive));
    return DialogBoxParam(uitest::module(), MAKEINTRESOURCE(1), nullptr, recording_proc, 0);
  }
};

TEST_F(Dialogs, InitDialogComesBeforeTheFirstPaintAndTheModalLoopReturnsEndDialogsValue) {
  const INT_PTR r = run([](HWND dlg) {
    std::string error;
    const std::string png = testing::TempDir() + "nxui-controls-" + std::to_string(::getpid()) + ".png";
    ASSERT_TRUE(headless::render_png(dlg, png, &error)) << error;
    EXPECT_GT(std::filesystem::file_size(png), 100u);
    std::filesystem::remove(png);
    EXPECT_TRUE(headless::click(dlg, IDOK));
  });
  EXPECT_EQ(r, 77);
  // Positions in the journal, or npos if the message was never recorded.
  const std::size_t init = uitest::index_of(WM_INITDIALOG), paint = uitest::index_of(WM_PAINT);
  ASSERT_NE(init, std::string::npos);
  ASSERT_NE(paint, std::string::npos) << "rendering paints the dialog";
  EXPECT_LT(init, paint);
  EXPECT_NE(uitest::index_of(WM_DRAWITEM), std::string::npos)
      << "the owner-drawn control is drawn by its owner";
  EXPECT_EQ(uitest::index_of(WM_INITDIALOG), 0u) << "nothing reaches the procedure before WM_INITDIALOG";
}

// Each kind of control tells its parent what a person did, with its own notification code, and
// says nothing about what the program did.
TEST_F(Dialogs, EveryControlKindNotifiesWithItsCode) {
  struct Case {
    const char* what;
    std::function<bool(HWND)> act;
    std::vector<Seen> expected;
  };
  // The cases run in order in one dialog: "focus leaves the edit" relies on the edit still holding
  // focus from the typing case, and the spin case starts from "5".
  const std::vector<Case> cases = {
      {"check box", [](HWND d) { return headless::click(d, kCheck); }, {{WM_COMMAND, kCheck, BN_CLICKED}}},
      {"radio button",
       [](HWND d) { return headless::click(d, kRadioB); },
       {{WM_COMMAND, kRadioB, BN_CLICKED}}},
      {"edit typed",
       [](HWND d) { return headless::type(d, kEdit, u"typed"); },
       {{WM_COMMAND, kEdit, EN_SETFOCUS}, {WM_COMMAND, kEdit, EN_UPDATE}, {WM_COMMAND, kEdit, EN_CHANGE}}},
      {"focus leaves the edit",
       [](HWND d) { return headless::focus(d, kCheck); },
       {{WM_COMMAND, kEdit, EN_KILLFOCUS}}},
      {"drop-down",
       [](HWND d) { return headless::select(d, kCombo, 1); },
       {{WM_COMMAND, kCombo, CBN_SELCHANGE}}},
      {"list box",
       [](HWND d) { return headless::select(d, kList, 1); },
       {{WM_COMMAND, kList, LBN_SELCHANGE}}},
      {"list view row",
       [](HWND d) { return headless::select(d, kView, 1); },
       {{WM_NOTIFY, kView, static_cast<int>(LVN_ITEMCHANGED)}}},
      {"up-down arrow",
       [](HWND d) { return headless::spin(d, kSpin, 1); },
       {{WM_NOTIFY, kSpin, static_cast<int>(UDN_DELTAPOS)},
        {WM_COMMAND, kNumber, EN_UPDATE},
        {WM_COMMAND, kNumber, EN_CHANGE}}},
      {"program changes",
       [](HWND d) {
         // Changes made by the program must produce no WM_COMMAND or WM_NOTIFY, which is why this
         // case expects an empty list.
         SendDlgItemMessage(d, kCombo, CB_SETCURSEL, 0, 0);
         SendDlgItemMessage(d, kList, LB_SETCURSEL, 0, 0);
         CheckDlgButton(d, kCheck, BST_CHECKED);
         return true;
       },
       {}},
  };
  run([&](HWND dlg) {
    for (const Case& c : cases) {
      // Cleared for each case so only that action's messages are compared.
      journal().clear();
      ASSERT_TRUE(c.act(dlg)) << c.what;
      std::vector<Seen> got;
      for (const Seen& s : journal())
        if (s.msg == WM_COMMAND || s.msg == WM_NOTIFY) got.push_back(s);
      EXPECT_EQ(got, c.expected) << c.what;
    }
    headless::click(dlg, IDCANCEL);
  });
}

TEST_F(Dialogs, ControlsKeepTheirStateAsWindowsDoes) {
  run([](HWND dlg) {
    // Auto radio buttons uncheck the others of their group only.
    headless::click(dlg, kRadioC);
    headless::click(dlg, kRadioA);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioA), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioC), BST_CHECKED) << "C is a group of its own";
    headless::click(dlg, kRadioB);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioA), BST_UNCHECKED);

    // A person's typing keeps to the limit and to digits in a number field; EM_UNDO goes back.
    headless::type(dlg, kLimited, u"abcdef");
    EXPECT_EQ(headless::state(dlg, kLimited).text, u"abc");
    headless::type(dlg, kNumber, u"1x2");
    EXPECT_EQ(headless::state(dlg, kNumber).text, u"12");
    // EM_UNDO returns nonzero and restores the text from before the typing, which was the
    // template's "5".
    EXPECT_TRUE(SendDlgItemMessage(dlg, kNumber, EM_UNDO, 0, 0));
    EXPECT_EQ(headless::state(dlg, kNumber).text, u"5");

    // The up-down steps from what its buddy shows, within its range, and the program may refuse.
    SetDlgItemText(dlg, kNumber, u"5");
    headless::spin(dlg, kSpin, 1);
    EXPECT_EQ(headless::state(dlg, kNumber).text, u"6");
    headless::spin(dlg, kSpin, 1);
    EXPECT_EQ(headless::state(dlg, kNumber).text, u"6") << "refused through UDN_DELTAPOS";

    // A scroll bar leaves its position to the program.
    headless::scroll(dlg, kScroll, SB_THUMBPOSITION, 4);
    // SB_THUMBPOSITION only notifies, so the position stays 0 unless the program moves it.
    EXPECT_EQ(GetScrollPos(GetDlgItem(dlg, kScroll), SB_CTL), 0);

    // Disabled and hidden controls take no clicks.
    EnableWindow(GetDlgItem(dlg, kCheck), FALSE);
    EXPECT_FALSE(headless::click(dlg, kCheck));
    ShowWindow(GetDlgItem(dlg, kRadioA), SW_HIDE);
    EXPECT_FALSE(headless::state(dlg, kRadioA).visible);
    headless::click(dlg, IDCANCEL);
  });
}

TEST_F(Dialogs, DialogItemNumbersAreReadAsWindowsReadsThem) {
  struct Case {
    const char16_t* text;
    BOOL is_signed;
    BOOL translated;
    UINT value;
  };
  // Unsigned reading rejects a minus sign, trailing letters and 2^32; signed reading rejects 2^31.
  // Surrounding spaces are allowed.
  const Case cases[] = {
      {u"42", FALSE, TRUE, 42},
      {u"  17 ", FALSE, TRUE, 17},
      {u"-3", TRUE, TRUE, static_cast<UINT>(-3)},
      {u"-3", FALSE, FALSE, 0},
      {u"", FALSE, FALSE, 0},
      {u"12a", FALSE, FALSE, 0},
      {u"4294967296", FALSE, FALSE, 0},
      {u"2147483648", TRUE, FALSE, 0},
  };
  run([&](HWND dlg) {
    for (const Case& c : cases) {
      SetDlgItemText(dlg, kEdit, c.text);
      // 2 is neither TRUE nor FALSE, so the check shows that GetDlgItemInt wrote the flag.
      BOOL ok = 2;
      const UINT v = GetDlgItemInt(dlg, kEdit, &ok, c.is_signed);
      EXPECT_EQ(ok, c.translated) << nx::to_utf8(c.text);
      // The value is compared only when the text was translated.
      if (c.translated) {
        EXPECT_EQ(v, c.value) << nx::to_utf8(c.text);
      }
    }
    headless::key(dlg, VK_ESCAPE);
  });
}

TEST_F(Dialogs, EnterTakesTheDefaultButtonAndEscapeCancels) {
  EXPECT_EQ(run([](HWND dlg) { headless::key(dlg, VK_RETURN); }), 77);
  EXPECT_EQ(run([](HWND dlg) { headless::key(dlg, VK_ESCAPE); }), IDCANCEL);
  // Closing the dialog reaches the procedure as IDCANCEL, so the result is IDCANCEL.
  EXPECT_EQ(run([](HWND dlg) { headless::close(dlg); }), IDCANCEL) << "the close box means Cancel";
}

TEST_F(Dialogs, TabWalksTheTabStopsInOrder) {
  run([](HWND dlg) {
    // kEdit and kNumber are neighbours in template order, so one Tab moves focus between them and
    // Shift+Tab moves it back.
    headless::focus(dlg, kEdit);
    headless::tab(dlg);
    EXPECT_TRUE(headless::state(dlg, kNumber).focused);
    headless::tab(dlg, true);
    EXPECT_TRUE(headless::state(dlg, kEdit).focused);
    headless::click(dlg, IDCANCEL);
  });
}

// The status window's dialogs run on their own thread: timers fire there, and a message posted
// from another thread ends the dialog through its own procedure.
TEST_F(Dialogs, TimersFireOnTheDialogsThreadAndOtherThreadsPostToIt) {
  // Static so the captureless lambda can reach them and still convert to a dialog procedure; they
  // are reset because statics keep their values from earlier runs.
  static std::atomic<DWORD> dialog_thread{0};
  static std::atomic<int> ticks{0}, ticks_elsewhere{0};
  static std::atomic<HWND> shown{nullptr};
  ticks = 0;
  ticks_elsewhere = 0;
  shown = nullptr;
  auto proc = [](HWND dlg, UINT msg, WPARAM wparam, LPARAM) -> INT_PTR {
    if (msg == WM_INITDIALOG) {
      dialog_thread = GetCurrentThreadId();
      // Timer 5 fires every 20 ms on the thread that owns the dialog.
      SetTimer(dlg, 5, 20, nullptr);
      shown = dlg;
      return TRUE;
    }
    if (msg == WM_TIMER && wparam == 5) {
      // Counts each tick according to whether it ran on the dialog's thread.
      ++(GetCurrentThreadId() == dialog_thread ? ticks : ticks_elsewhere);
      return TRUE;
    }
    if (msg == WM_USER + 9) {
      KillTimer(dlg, 5);
      EndDialog(dlg, static_cast<INT_PTR>(wparam));
      return TRUE;
    }
    return FALSE;
  };
  INT_PTR result = 0;
  std::thread ui([&] { result = DialogBoxParam(uitest::module(), MAKEINTRESOURCE(1), nullptr, proc, 0); });
  // Waits up to 300 x 10 ms = 3 s for the dialog to appear and tick three times.
  for (int i = 0; i < 300 && (shown.load() == nullptr || ticks < 3); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(shown.load(), nullptr);
  // wparam 1234 becomes the value EndDialog returns on the dialog's thread.
  EXPECT_TRUE(PostMessage(shown, WM_USER + 9, 1234, 0));
  ui.join();
  EXPECT_EQ(result, 1234);
  EXPECT_GE(ticks.load(), 3);
  EXPECT_EQ(ticks_elsewhere.load(), 0);
  EXPECT_NE(dialog_thread.load(), GetCurrentThreadId());
  EXPECT_FALSE(IsWindow(shown)) << "the modal dialog is destroyed when its loop ends";
}

TEST_F(Dialogs, AMessageBoxInsideADialogIsModalToo) {
  const INT_PTR r = run([](HWND dlg) {
    // A second on_modal drives the message box opened within the dialog's loop; the box's text is
    // read through id 0xFFFF.
    headless::on_modal([](HWND box) {
      EXPECT_EQ(headless::state(box, 0xFFFF).text, u"Disk full");
      headless::click(box, IDOK);
    });
    EXPECT_EQ(MessageBox(dlg, u"Disk full", u"Warning!", MB_OK), IDOK);
    EXPECT_TRUE(IsWindowEnabled(dlg)) << "the owner is enabled again";
    headless::click(dlg, IDOK);
  });
  EXPECT_EQ(r, 77);
}

TEST_F(Dialogs, WithoutAFrontEndAModalDialogEndsAsCancelAndSaysSo) {
  // With no front end, the dialog ends as IDCANCEL and the message box returns IDOK, both written
  // to stderr.
  nx::ui::use_front_end(nx::ui::FrontEndKind::None);
  testing::internal::CaptureStderr();
  const INT_PTR r = DialogBoxParam(uitest::module(), MAKEINTRESOURCE(1), nullptr, recording_proc, 0);
  const int box = MessageBox(nullptr, u"Toner low", u"Printer", MB_OK);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_EQ(box, IDOK);
  EXPECT_NE(err.find("\"Controls\""), std::string::npos) << err;
  EXPECT_NE(err.find("Toner low"), std::string::npos) << "the message is not lost: " << err;
  // Resource 99 is not registered, so DialogBoxParam returns -1 and sets the last error.
  EXPECT_EQ(DialogBoxParam(uitest::module(), MAKEINTRESOURCE(99), nullptr, recording_proc, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

}  // namespace
