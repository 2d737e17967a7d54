// The pages' shared pieces: session lookup, page switches, lists, validated numbers, moving
// controls and redrawing.
#include <algorithm>
#include <cwchar>
#include <string>

#include "nx/strings.h"
#include "ui-pages.h"
#include "ui-private.h"

namespace nx::ui {

// Gives the property pages one set of helpers: finding the session UIDATA through the
// PROPSHEETPAGE each page keeps in DWLP_USER, keeping bit flags per page window in GWLP_USERDATA,
// filling and reading combo boxes whose item data carries the setting's value, and checking
// numbers typed into edits. The move, resize, show and redraw helpers act on controls by dialog id
// and skip ids the page does not have. The page procedures call page_session first and treat a
// null result as having no session.
UIDATA* page_session(HWND page) {
  // Before WM_INITDIALOG has stored the page pointer this reads 0 and the result is null; the
  // session itself travels in the page's lParam and must also pass ValidUiData.
  const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(GetWindowLongPtr(page, DWLP_USER));
  auto* ui = psp != nullptr ? reinterpret_cast<UIDATA*>(psp->lParam) : nullptr;
  return ValidUiData(ui) ? ui : nullptr;
}

// The flags are independent bits of the window's user data, so one page can hold kPageFilling and
// several one-shot flags at once.
bool page_flag(HWND page, LONG_PTR flag) {
  return (GetWindowLongPtr(page, GWLP_USERDATA) & flag) != 0;
}

void set_page_flag(HWND page, LONG_PTR flag, bool on) {
  const LONG_PTR v = GetWindowLongPtr(page, GWLP_USERDATA);
  SetWindowLongPtr(page, GWLP_USERDATA, on ? (v | flag) : (v & ~flag));
}

// Returns true once per window and flag: the first call sets the bit and later calls see it, for
// as long as the page window lives.
bool first_time(HWND page, LONG_PTR flag) {
  if (page_flag(page, flag)) return false;
  set_page_flag(page, flag, true);
  return true;
}

// Each item is tagged with its entry's value, and the item whose value equals current is selected;
// with no match CB_SETCURSEL gets -1 and the selection is cleared. The count returned is of the
// entries given, even when an item could not be added.
int fill_combo(HWND page, int id, std::span<const ListEntry> entries, int current) {
  SendDlgItemMessage(page, id, CB_RESETCONTENT, 0, 0);
  int selected = -1;
  for (const ListEntry& e : entries) {
    const auto index =
        SendDlgItemMessage(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.text.c_str()));
    // The index from CB_ADDSTRING is used rather than a counter, since a sorted combo places items
    // out of order; an item that failed to add is skipped.
    if (index < 0) continue;
    SendDlgItemMessage(page, id, CB_SETITEMDATA, static_cast<WPARAM>(index), e.value);
    if (e.value == current) selected = static_cast<int>(index);
  }
  SendDlgItemMessage(page, id, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  return static_cast<int>(entries.size());
}

int combo_value(HWND page, int id, int otherwise) {
  const auto index = SendDlgItemMessage(page, id, CB_GETCURSEL, 0, 0);
  // With nothing selected the caller's fallback, in the pages the value already stored, is
  // returned.
  if (index < 0) return otherwise;
  return static_cast<int>(SendDlgItemMessage(page, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

bool select_value(HWND page, int id, int value) {
  const auto count = SendDlgItemMessage(page, id, CB_GETCOUNT, 0, 0);
  // Selects the first item whose data equals value; false leaves the selection as it was.
  for (LRESULT i = 0; i < count; ++i) {
    if (SendDlgItemMessage(page, id, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == value) {
      SendDlgItemMessage(page, id, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return true;
    }
  }
  return false;
}

namespace {

// Reads at most 63 characters; longer text is cut off there.
std::u16string edit_text(HWND page, int id) {
  WCHAR buffer[64] = {};
  GetDlgItemText(page, id, buffer, 64);
  return buffer;
}

// A signed decimal number with optional blanks round it; false for anything else or one that does
// not fit.
bool read_number(std::u16string_view text, long* out) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  // At most nine digits, so 999999999 is the largest and fits a 32-bit long; a lone sign leaves
  // empty text and fails.
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char16_t ch : text) {
    if (ch < u'0' || ch > u'9') return false;
    v = v * 10 + (ch - u'0');
  }
  *out = negative ? -v : v;
  return true;
}

}  // namespace

bool valid_number(HWND page, int id, WORD code, int lo, int hi, int* value) {
  const std::u16string text = edit_text(page, id);
  long n = 0;
  const bool readable = read_number(text, &n);
  // While typing, unreadable text or a number below lo is not taken, so the 1 typed on the way to
  // 12 is left alone; a number above hi is rewritten at once, so with 1 to 7 typing 9 shows and
  // stores 7.
  if (code == EN_CHANGE) {
    if (!readable || n < lo) return false;
    if (n > hi) {
      n = hi;
      SetDlgItemInt(page, id, static_cast<UINT>(hi), TRUE);
    }
    *value = static_cast<int>(n);
    return true;
  }
  if (code != EN_KILLFOCUS) return false;
  if (!readable) {
    // Unreadable text on leaving the edit is undone, and nothing is taken.
    SendDlgItemMessage(page, id, EM_UNDO, 0, 0);
    return false;
  }
  const long limited = std::clamp<long>(n, lo, hi);
  // The edit is rewritten when clamping changed the number or when leading zeros make it longer
  // than two characters: 0005 becomes 5, while 05 stays as typed.
  if (limited != n || (text.size() > 2 && text.front() == u'0'))
    SetDlgItemInt(page, id, static_cast<UINT>(limited), TRUE);
  *value = static_cast<int>(limited);
  return true;
}

void resize_control(HWND page, int id, int pixels) {
  const HWND h = GetDlgItem(page, id);
  RECT r{};
  // GetWindowRect gives screen coordinates, so the top-left is mapped into the page; the height
  // changes by pixels and stops at zero.
  if (h == nullptr || !GetWindowRect(h, &r)) return;
  POINT origin{r.left, r.top};
  ScreenToClient(page, &origin);
  MoveWindow(h, origin.x, origin.y, r.right - r.left, std::max<LONG>(0, r.bottom - r.top + pixels), TRUE);
}

void move_controls(HWND page, std::initializer_list<int> ids, int pixels) {
  for (int id : ids) {
    const HWND h = GetDlgItem(page, id);
    RECT r{};
    if (h == nullptr || !GetWindowRect(h, &r)) continue;
    POINT origin{r.left, r.top};
    ScreenToClient(page, &origin);
    MoveWindow(h, origin.x, origin.y + pixels, r.right - r.left, r.bottom - r.top, TRUE);
  }
}

void show_controls(HWND page, std::initializer_list<int> ids, bool shown) {
  for (int id : ids)
    if (const HWND h = GetDlgItem(page, id)) ShowWindow(h, shown ? SW_SHOW : SW_HIDE);
}

// PSM_CHANGED enables the sheet's Apply button for this page.
void mark_changed(HWND page) {
  SendMessage(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}

void redraw(HWND page, std::initializer_list<int> ids) {
  for (int id : ids)
    if (const HWND h = GetDlgItem(page, id)) InvalidateRect(h, nullptr, TRUE);
}

void redraw_preview_and_icons(HWND page) {
  redraw(page, {IDC_PREVIEW, IDC_PAPER_INFO, IDC_ICON_ACCOUNT, IDC_ICON_STORAGE, IDC_ICON_DUPLEX});
}

std::u16string paper_name(const PAPERFORMAT& p) {
  std::u16string name = UI_LoadString(p.NameID);
  // A text number without a row of its own (the user-defined size) shows "User Define".
  return name.empty() ? std::u16string(u"User Define") : name;
}

}  // namespace nx::ui

UIDATA* PSUI_PageUiData(HWND page) {
  return nx::ui::page_session(page);
}
