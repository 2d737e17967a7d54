// The demonstration dialog and the small secret question.
#include "nx/uidemo.h"

#include <string>

#include "nx/commctrl.h"
#include "nx/strings.h"
#include "nx/ui-resources.h"
#include "nx/wingdi.h"

namespace nx::uidemo {
namespace {

using nx::ui::Kind;

// Ids come from nx/uidemo.h and demo_proc finds every control by them, so both must change
// together. kPortrait carries WS_GROUP, starting the radio group that kLandscape joins;
// CheckRadioButton relies on the two ids being adjacent.
constexpr nx::ui::ControlTemplate kControls[] = {
    {kGroup, Kind::Group, u"Job", 7, 4, 150, 112},
    {kNameLabel, Kind::Label, u"&User name:", 14, 18, 48, 9},
    {kName, Kind::Edit, nullptr, 64, 16, 86, 13, 0, 28},
    {kPasswordLabel, Kind::Label, u"&Password:", 14, 34, 48, 9},
    {kPassword, Kind::Edit, nullptr, 64, 32, 86, 13, ES_PASSWORD, 16},
    {kCopiesLabel, Kind::Label, u"&Copies:", 14, 50, 48, 9},
    {kCopies, Kind::Edit, u"1", 64, 48, 30, 13, ES_NUMBER, 3},
    {kCopiesSpin, Kind::UpDown, nullptr, 94, 48, 10, 13},
    {kCollate, Kind::Check, u"C&ollate", 110, 49, 44, 10},
    {kPortrait, Kind::Radio, u"Portrait", 14, 66, 60, 10, WS_GROUP | WS_TABSTOP},
    {kLandscape, Kind::Radio, u"Landscape", 80, 66, 60, 10},
    {kPaperLabel, Kind::Label, u"Paper:", 14, 84, 48, 9},
    {kPaper, Kind::DropDown, nullptr, 64, 82, 86, 60},
    {kScale, Kind::Scroll, nullptr, 14, 100, 136, 10},
    {kTrays, Kind::List, nullptr, 164, 8, 80, 36},
    {kDarkness, Kind::TrackBar, nullptr, 164, 48, 80, 16},
    {kPicture, Kind::Picture, nullptr, 164, 70, 30, 30},
    {kPreview, Kind::Owner, nullptr, 200, 68, 44, 48},
    {kRecipients, Kind::ListView, nullptr, 7, 120, 150, 44},
    {kNotes, Kind::Edit, u"Multi-line notes\r\nsecond line", 164, 120, 80, 28, ES_MULTILINE, 200},
    {kReadOnly, Kind::Edit, u"read-only", 164, 152, 80, 12, ES_READONLY},
    {kLink, Kind::Link, u"www.example.com", 7, 170, 80, 9},
    {kApply, Kind::Button, u"&Apply", 86, 184, 50, 14},
    {IDOK, Kind::DefButton, u"OK", 140, 184, 50, 14},
    {IDCANCEL, Kind::Button, u"Cancel", 194, 184, 50, 14},
};

// Labels 1 to 3 are never read; secret_proc reads only kSecretId, kSecretPassword, kSecretKeep and
// the two buttons.
constexpr nx::ui::ControlTemplate kSecretControls[] = {
    {1, Kind::Label, u"Enter the identifier and the password of the secure job.", 7, 7, 180, 18},
    {2, Kind::Label, u"ID:", 7, 30, 40, 9},
    {kSecretId, Kind::Edit, nullptr, 50, 28, 100, 13, 0, 16},
    {3, Kind::Label, u"Password:", 7, 46, 40, 9},
    {kSecretPassword, Kind::Edit, nullptr, 50, 44, 100, 13, ES_PASSWORD, 16},
    {kSecretKeep, Kind::Check, u"Keep the job after printing", 7, 62, 140, 10},
    {IDOK, Kind::DefButton, u"OK", 50, 80, 50, 14},
    {IDCANCEL, Kind::Button, u"Cancel", 106, 80, 50, 14},
};

// register_demo hands this table to register_resources, and run_demo and run_secret pick an entry
// by its id through MAKEINTRESOURCE. The secret question has no WS_SYSMENU and is WS_EX_TOPMOST.
constexpr nx::ui::DialogTemplate kDialogs[] = {
    {kDialogId, u"Every control", 0, 0, 251, 204, u"MS Shell Dlg", 8,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER, 0, kControls},
    {kSecretDialogId, u"Secure Print", 0, 0, 194, 100, u"Courier New", 9, WS_POPUP | WS_CAPTION | DS_CENTER,
     WS_EX_TOPMOST, kSecretControls},
};

// The combo box lists these in this order, and WM_INITDIALOG selects index 0, so an untouched
// dialog answers paper "A4".
const char16_t* const kPapers[] = {u"A4", u"Letter", u"Legal", u"A5"};

// GetDlgItemText copies at most 511 characters plus the terminator, so longer text is cut. The
// zeroed buffer gives an empty string when nothing is copied.
std::u16string text_of(HWND dlg, int id) {
  WCHAR buf[512] = {};
  GetDlgItemText(dlg, id, buf, 512);
  return buf;
}

// A small picture made at run time: a frame and a diagonal.
HBITMAP make_picture(int size) {
  // The caller owns the returned bitmap; demo_proc gives it to the picture control and deletes it
  // when the dialog ends.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(dc, size, size);
  HGDIOBJ old = SelectObject(dc, bm);
  PatBlt(dc, 0, 0, size, size, WHITENESS);
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
  HGDIOBJ oldpen = SelectObject(dc, pen);
  // The null brush makes Rectangle draw only the frame over the white fill. With size 45, the
  // frame runs from (1,1) to (44,44) and the diagonal from (2,42) to (42,2).
  HGDIOBJ oldbrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 1, 1, size - 1, size - 1);
  MoveToEx(dc, 2, size - 3, nullptr);
  LineTo(dc, size - 3, 2);
  SelectObject(dc, oldbrush);
  SelectObject(dc, oldpen);
  DeleteObject(pen);
  // The bitmap is deselected before DeleteDC so it is free to be selected by the picture control
  // afterwards.
  SelectObject(dc, old);
  DeleteDC(dc);
  return bm;
}

// `a` is null for a draw that comes before WM_INITDIALOG stores the pointer; the mark is then
// "DRAFT".
void draw_preview(const DRAWITEMSTRUCT* di, const Answers* a) {
  HDC dc = di->hDC;
  const RECT r = di->rcItem;
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  LOGFONTW lf{};
  lf.lfHeight = 14;
  lf.lfWeight = 700;
  // Escapement is in tenths of a degree: 450 tilts the text 45 degrees upwards.
  lf.lfEscapement = 450;
  nx::copy_to_field(lf.lfFaceName, u"Arial");
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(192, 0, 0));
  const char16_t* mark = a != nullptr && a->landscape ? u"LAND" : u"DRAFT";
  // The text starts 6 right of the left edge and 12 above the bottom, and is clipped to the
  // control's rectangle.
  ExtTextOutW(dc, r.left + 6, r.bottom - 12, ETO_CLIPPED, &r, mark,
              static_cast<UINT>(std::u16string_view(mark).size()), nullptr);
  // The old font goes back in before the new one is deleted, because a selected font cannot be
  // freed.
  SelectObject(dc, old);
  DeleteObject(font);
}

}  // namespace

INT_PTR demo_proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The Answers pointer is stored only at WM_INITDIALOG, so messages arriving earlier see null;
  // every use below checks for it.
  auto* a = reinterpret_cast<Answers*>(GetWindowLongPtr(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtr(dlg, DWLP_USER, lparam);
      a = reinterpret_cast<Answers*>(lparam);
      for (const char16_t* p : kPapers)
        SendDlgItemMessage(dlg, kPaper, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p));
      SendDlgItemMessage(dlg, kPaper, CB_SETCURSEL, 0, 0);
      for (const char16_t* t : {u"Auto", u"Tray 1", u"Manual"})
        SendDlgItemMessage(dlg, kTrays, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
      SendDlgItemMessage(dlg, kTrays, LB_SETCURSEL, 0, 0);
      // The spin range is 1 to 999 and its position 1 matches the edit's initial "1".
      SendDlgItemMessage(dlg, kCopiesSpin, UDM_SETRANGE32, 1, 999);
      SendDlgItemMessage(dlg, kCopiesSpin, UDM_SETPOS32, 0, 1);
      // The scale bar runs from 25 to 400 and starts at 100; the trackbar runs from 1 to 7 and
      // starts at 4.
      SetScrollRange(GetDlgItem(dlg, kScale), SB_CTL, 25, 400, TRUE);
      SetScrollPos(GetDlgItem(dlg, kScale), SB_CTL, 100, TRUE);
      SendDlgItemMessage(dlg, kDarkness, TBM_SETRANGE, TRUE, MAKELPARAM(1, 7));
      SendDlgItemMessage(dlg, kDarkness, TBM_SETPOS, TRUE, 4);
      CheckRadioButton(dlg, kPortrait, kLandscape, kPortrait);
      SendDlgItemMessage(dlg, kPicture, STM_SETIMAGE, IMAGE_BITMAP,
                         reinterpret_cast<LPARAM>(make_picture(45)));
      const HWND lv = GetDlgItem(dlg, kRecipients);
      // Passing LVS_EX_FULLROWSELECT as both mask and value changes that bit alone.
      SendMessage(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
      const char16_t* columns[] = {u"Recipient", u"Fax Number"};
      for (int c = 0; c < 2; ++c) {
        LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 110, const_cast<LPWSTR>(columns[c]), 0, c};
        SendMessage(lv, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
      }
      const char16_t* rows[][2] = {{u"Accounts", u"+44 20 7946 0000"}, {u"Sales", u"+44 20 7946 0001"}};
      for (int i = 0; i < 2; ++i) {
        // The item insert sets only column 0; the fax number is set as subitem 1 by the next
        // message. Each row's lParam is its index plus one.
        LVITEMW item{LVIF_TEXT | LVIF_PARAM, i, 0, 0, 0, const_cast<LPWSTR>(rows[i][0]), 0, 0, i + 1};
        SendMessage(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        LVITEMW sub{LVIF_TEXT, i, 1, 0, 0, const_cast<LPWSTR>(rows[i][1]), 0, 0, 0};
        SendMessage(lv, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
      }
      // Timer 1 fires every 250 ms, and each WM_TIMER adds one to timer_ticks; it is killed when
      // OK or Cancel ends the dialog.
      SetTimer(dlg, 1, 250, nullptr);
      return TRUE;
    }
    case WM_TIMER:
      if (a != nullptr) ++a->timer_ticks;
      return TRUE;
    case WM_HSCROLL: {
      const HWND bar = reinterpret_cast<HWND>(lparam);
      if (bar == GetDlgItem(dlg, kScale)) {
        // A scroll-bar control does not move itself, so the new position is worked out here. For
        // example, at 100, SB_PAGERIGHT gives 110 and SB_LINELEFT gives 99.
        int pos = GetScrollPos(bar, SB_CTL);
        const WORD code = LOWORD(static_cast<DWORD>(wparam));
        if (code == SB_LINERIGHT) pos += 1;
        if (code == SB_LINELEFT) pos -= 1;
        if (code == SB_PAGERIGHT) pos += 10;
        if (code == SB_PAGELEFT) pos -= 10;
        if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK)
          pos = static_cast<SHORT>(HIWORD(static_cast<DWORD>(wparam)));
        SetScrollPos(bar, SB_CTL, pos, TRUE);
      }
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (di != nullptr && di->CtlID == kPreview) draw_preview(di, a);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(static_cast<DWORD>(wparam));
      // A radio click updates `landscape` at once and repaints the preview, which switches between
      // "LAND" and "DRAFT".
      if (id == kLandscape || id == kPortrait) {
        if (a != nullptr) a->landscape = IsDlgButtonChecked(dlg, kLandscape) == BST_CHECKED;
        InvalidateRect(GetDlgItem(dlg, kPreview), nullptr, TRUE);
      }
      if (id == kApply && a != nullptr) ++a->clicks_on_apply;
      // Only OK copies the fields. Cancel still ends the dialog, but it keeps whatever landscape,
      // clicks_on_apply and timer_ticks already hold.
      if (id == IDOK || id == IDCANCEL) {
        if (a != nullptr && id == IDOK) {
          a->name = text_of(dlg, kName);
          a->password = text_of(dlg, kPassword);
          a->copies = text_of(dlg, kCopies);
          a->paper = text_of(dlg, kPaper);
          a->collate = IsDlgButtonChecked(dlg, kCollate) == BST_CHECKED;
          a->landscape = IsDlgButtonChecked(dlg, kLandscape) == BST_CHECKED;
          a->scale = GetScrollPos(GetDlgItem(dlg, kScale), SB_CTL);
          a->darkness = static_cast<int>(SendDlgItemMessage(dlg, kDarkness, TBM_GETPOS, 0, 0));
        }
        KillTimer(dlg, 1);
        // Setting a null image detaches the control's bitmap and returns it, which frees the one
        // make_picture made.
        if (const HWND pic = GetDlgItem(dlg, kPicture)) {
          if (auto bm = reinterpret_cast<HBITMAP>(SendMessage(pic, STM_SETIMAGE, IMAGE_BITMAP, 0)))
            DeleteObject(bm);
        }
        // The id passed to EndDialog becomes DialogBoxParam's return value, stored in
        // Answers::result.
        EndDialog(dlg, id);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

namespace {

INT_PTR secret_proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* a = reinterpret_cast<Answers*>(GetWindowLongPtr(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtr(dlg, DWLP_USER, lparam);
      // The Keep check box starts checked; its state is stored in `collate`, which main prints as
      // "keep".
      CheckDlgButton(dlg, kSecretKeep, BST_CHECKED);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(static_cast<DWORD>(wparam));
      if (id == IDOK) {
        // As the secure-print dialog does: OK asks for the close, the close stores the answers.
        PostMessage(dlg, WM_CLOSE, 0, 0);
        return TRUE;
      }
      if (id == IDCANCEL) {
        // Cancel ends the dialog directly, so no field is stored.
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      // Any WM_CLOSE, and not only the one OK posts, stores the fields and ends the dialog as
      // IDOK.
      if (a != nullptr) {
        a->name = text_of(dlg, kSecretId);
        a->password = text_of(dlg, kSecretPassword);
        a->collate = IsDlgButtonChecked(dlg, kSecretKeep) == BST_CHECKED;
      }
      EndDialog(dlg, IDOK);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void register_demo(HINSTANCE module) {
  // Only the dialog table is registered; the other two parts are empty.
  nx::ui::register_resources(module, {kDialogs, {}, {}});
}

// The Answers object lives in this frame for the whole modal loop, and demo_proc writes through
// its address; it is returned by value once the loop ends.
Answers run_demo(HINSTANCE module, HWND owner) {
  Answers a;
  a.result =
      DialogBoxParam(module, MAKEINTRESOURCE(kDialogId), owner, demo_proc, reinterpret_cast<LPARAM>(&a));
  return a;
}

Answers run_secret(HINSTANCE module) {
  Answers a;
  // The secret question is opened without an owner window.
  a.result = DialogBoxParam(module, MAKEINTRESOURCE(kSecretDialogId), nullptr, secret_proc,
                            reinterpret_cast<LPARAM>(&a));
  return a;
}

}  // namespace nx::uidemo
