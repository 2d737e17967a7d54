// The property-sheet frame: a modal window with a tab per page, the page dialogs, and the OK,
// Cancel, Apply and Help buttons with the notifications pages expect.
#include <algorithm>
#include <set>
#include <string>

#include "nx/strings.h"
#include "ui-private.h"

namespace nx::ui::detail {

// State of one running sheet. It lives on PropertySheet's stack and is reached through the frame
// window's Window::sheet, so it exists only while PropertySheet runs. pages, windows and titles
// are parallel, indexed by page.
struct Sheet {
  std::vector<PROPSHEETPAGEW> pages;  // the sheet's copies: WM_INITDIALOG points at them
  std::vector<HWND> windows;          // nullptr until a page is first shown
  std::vector<std::u16string> titles;
  // -1 until the first page has been selected.
  int current = -1;
  std::set<HWND> changed;  // pages that reported PSM_CHANGED
  bool applied = false;    // an Apply or OK went through
  HWND tabs = nullptr;
  RECT page_area{};
  DWORD flags = 0;
};

namespace {

// Layout sizes in pixels.
constexpr int kMargin = 7, kTabHeight = 22, kButtonWidth = 75, kButtonHeight = 23;

// Returns null once the frame window is gone. Callers fetch it again after each message sent to a
// page, because a page's handler may close the sheet.
Sheet* sheet_of(HWND hwnd) {
  Window* w = find_quiet(hwnd);
  return w != nullptr ? w->sheet : nullptr;
}

// The sheet is the notification's source. The page's reply is returned; for a page never created
// the reply is 0, which callers read as no objection.
LRESULT notify_page(HWND sheet, HWND page, UINT code, LPARAM lparam) {
  if (page == nullptr) return 0;
  PSHNOTIFY n{{sheet, 0, code}, lparam};
  return SendMessage(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Apply stays enabled exactly while some page is in the changed set.
void update_apply(HWND sheet, Sheet* s) {
  if (const HWND apply = GetDlgItem(sheet, ID_PSAPPLY)) EnableWindow(apply, !s->changed.empty());
}

// Pages are created on first use. The dialog's init parameter is the address of the sheet's own
// PROPSHEETPAGEW copy, so that copy must stay put. A page that already exists returns true.
bool make_page(HWND sheet, Sheet* s, int index) {
  if (s->windows[static_cast<std::size_t>(index)] != nullptr) return true;
  PROPSHEETPAGEW& p = s->pages[static_cast<std::size_t>(index)];
  const DialogTemplate* t = find_dialog(p.hInstance, p.pszTemplate);
  if (t == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  const HWND page = create_dialog(*t, p.hInstance, sheet, p.pfnDlgProc, reinterpret_cast<LPARAM>(&p), true);
  if (page == nullptr) return false;
  // Creating the dialog runs the page's initialisation, which can end the sheet, so the state is
  // looked up again.
  s = sheet_of(sheet);
  if (s == nullptr) return false;
  s->windows[static_cast<std::size_t>(index)] = page;
  MoveWindow(page, s->page_area.left, s->page_area.top, s->page_area.right - s->page_area.left,
             s->page_area.bottom - s->page_area.top, FALSE);
  return true;
}

// Order: the old page may refuse with a nonzero PSN_KILLACTIVE and stay shown. Otherwise it is
// hidden, the new page is created if needed, told PSN_SETACTIVE, shown, and the tab selection is
// set to match. Selecting the current page does nothing and succeeds.
bool select_page(HWND sheet, int index) {
  Sheet* s = sheet_of(sheet);
  if (s == nullptr || index < 0 || index >= static_cast<int>(s->pages.size())) return false;
  if (index == s->current) return true;
  if (s->current >= 0) {
    const HWND old = s->windows[static_cast<std::size_t>(s->current)];
    if (notify_page(sheet, old, PSN_KILLACTIVE, 0) != 0) return false;
    if ((s = sheet_of(sheet)) == nullptr) return false;
    ShowWindow(old, SW_HIDE);
  }
  if (!make_page(sheet, s, index) || (s = sheet_of(sheet)) == nullptr) return false;
  s->current = index;
  const HWND page = s->windows[static_cast<std::size_t>(index)];
  notify_page(sheet, page, PSN_SETACTIVE, 0);
  if ((s = sheet_of(sheet)) == nullptr) return false;
  ShowWindow(page, SW_SHOW);
  if (Window* tabs = find_quiet(s->tabs)) {
    tabs->control.selection = index;
    notify_changed(s->tabs);
  }
  return true;
}

// Apply (closing false) or OK (closing true): false when a page kept the sheet where it is.
bool apply(HWND sheet, bool closing) {
  Sheet* s = sheet_of(sheet);
  if (s == nullptr) return false;
  // The current page validates first. A refusal stops everything before any page sees PSN_APPLY.
  if (s->current >= 0 &&
      notify_page(sheet, s->windows[static_cast<std::size_t>(s->current)], PSN_KILLACTIVE, 0) != 0)
    return false;
  // Each created page gets PSN_APPLY, with lParam TRUE when the sheet is closing. Pages never
  // shown are skipped.
  for (std::size_t i = 0; (s = sheet_of(sheet)) != nullptr && i < s->windows.size(); ++i) {
    const HWND page = s->windows[i];
    if (page == nullptr) continue;
    const LRESULT r = notify_page(sheet, page, PSN_APPLY, closing ? TRUE : FALSE);
    // PSNRET_INVALID also switches to the failing page; NOCHANGEPAGE leaves the selection alone.
    // Either one stops the remaining pages, and applied and the changed set stay as they were.
    if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
      if (r == PSNRET_INVALID) select_page(sheet, static_cast<int>(i));
      return false;
    }
  }
  if ((s = sheet_of(sheet)) == nullptr) return false;
  s->applied = true;
  s->changed.clear();
  update_apply(sheet, s);
  return true;
}

// The current page may veto with a nonzero PSN_QUERYCANCEL. Otherwise every page gets PSN_RESET,
// and the sheet ends with 1 if an earlier Apply went through, else 0.
void cancel(HWND sheet) {
  Sheet* s = sheet_of(sheet);
  if (s == nullptr) return;
  if (s->current >= 0 &&
      notify_page(sheet, s->windows[static_cast<std::size_t>(s->current)], PSN_QUERYCANCEL, 0) != 0)
    return;
  for (std::size_t i = 0; (s = sheet_of(sheet)) != nullptr && i < s->windows.size(); ++i)
    notify_page(sheet, s->windows[i], PSN_RESET, 0);
  if ((s = sheet_of(sheet)) != nullptr) EndDialog(sheet, s->applied ? 1 : 0);
}

// The frame's dialog procedure. Replies to sheet messages are stored through result in dlg_result,
// and TRUE means the message was handled.
INT_PTR sheet_proc(HWND sheet, UINT msg, WPARAM wparam, LPARAM lparam) {
  Sheet* s = sheet_of(sheet);
  if (s == nullptr) return FALSE;
  Window* w = find_quiet(sheet);
  auto result = [&](LRESULT r) {
    w->dlg_result = r;
    return TRUE;
  };
  switch (msg) {
    case WM_COMMAND:
      switch (LOWORD(static_cast<DWORD>(wparam))) {
        case IDOK:
          if (apply(sheet, true)) EndDialog(sheet, 1);
          return TRUE;
        case IDCANCEL:
          cancel(sheet);
          return TRUE;
        case ID_PSAPPLY:
          // Pressing Apply with nothing changed does nothing.
          if (!s->changed.empty()) apply(sheet, false);
          return TRUE;
        case ID_PSHELP:
          if (s->current >= 0)
            notify_page(sheet, s->windows[static_cast<std::size_t>(s->current)], PSN_HELP, 0);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      cancel(sheet);
      return TRUE;
    case PSM_CHANGED:
      // wparam is the page that reports the change, so each page counts once however often it
      // reports.
      s->changed.insert(reinterpret_cast<HWND>(wparam));
      update_apply(sheet, s);
      return TRUE;
    case PSM_UNCHANGED:
      s->changed.erase(reinterpret_cast<HWND>(wparam));
      update_apply(sheet, s);
      return TRUE;
    case PSM_QUERYSIBLINGS: {
      // A copy is walked because a page's reply can alter the sheet. The first nonzero reply ends
      // the query and becomes the result.
      const std::vector<HWND> pages = s->windows;
      for (HWND page : pages) {
        if (page == nullptr) continue;
        if (const LRESULT r = SendMessage(page, PSM_QUERYSIBLINGS, wparam, lparam); r != 0) return result(r);
      }
      return result(0);
    }
    case PSM_SETCURSEL:
      return result(select_page(sheet, static_cast<int>(wparam)) ? TRUE : FALSE);
    case PSM_GETCURRENTPAGEHWND:
      return result(
          s->current >= 0 ? reinterpret_cast<LRESULT>(s->windows[static_cast<std::size_t>(s->current)]) : 0);
    case PSM_PRESSBUTTON: {
      // Any unrecognised button code presses Help.
      const int id = wparam == PSBTN_OK         ? IDOK
                     : wparam == PSBTN_CANCEL   ? IDCANCEL
                     : wparam == PSBTN_APPLYNOW ? ID_PSAPPLY
                                                : ID_PSHELP;
      // Posted rather than run now, so the press happens after the sender's call returns.
      PostMessage(sheet, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
      return TRUE;
    }
    case PSM_APPLY:
      return result(apply(sheet, false) ? TRUE : FALSE);
    default:
      return FALSE;
  }
}

}  // namespace

bool sheet_select_page(HWND sheet, int index) {
  return select_page(sheet, index);
}

HWND sheet_current_page(HWND sheet) {
  Sheet* s = sheet_of(sheet);
  return s != nullptr && s->current >= 0 ? s->windows[static_cast<std::size_t>(s->current)] : nullptr;
}

}  // namespace nx::ui::detail

using namespace nx::ui::detail;

// Takes only a PROPSHEETPAGEW array of 1 to 64 pages. Returns -1 for bad input, a missing page
// template, or a start page that cannot be shown. Otherwise it returns the EndDialog result, or 1
// or 0 by whether anything was applied.
INT_PTR PropertySheet(const PROPSHEETHEADERW* h) {
  if (h == nullptr || !(h->dwFlags & PSH_PROPSHEETPAGE) || h->ppsp == nullptr || h->nPages == 0 ||
      h->nPages > 64) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  Sheet sheet;
  sheet.flags = h->dwFlags;
  sheet.pages.assign(h->ppsp, h->ppsp + h->nPages);
  sheet.windows.assign(h->nPages, nullptr);
  // The sheet is as large as its largest page (converted with that page's own font).
  int page_cx = 0, page_cy = 0;
  for (const PROPSHEETPAGEW& p : sheet.pages) {
    const nx::ui::DialogTemplate* t = nx::ui::find_dialog(p.hInstance, p.pszTemplate);
    if (t == nullptr) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return -1;
    }
    std::u16string title = (p.dwFlags & PSP_USETITLE) && p.pszTitle != nullptr ? std::u16string(p.pszTitle)
                           : t->title != nullptr                               ? std::u16string(t->title)
                                                                               : u"";
    sheet.titles.push_back(std::move(title));
    // Example: a 200 by 150 template gives 300 by 243 pixels.
    page_cx = std::max(page_cx, t->cx * 3 / 2);  // dialog units to pixels for an 8-point font
    page_cy = std::max(page_cy, t->cy * 13 / 8);
  }
  // The 4 is the tab frame's 2-pixel border on each side of the page area. A 300-pixel page gives
  // 300 + 14 + 4 = 318.
  const int cx = page_cx + 2 * kMargin + 4;
  const int cy = kMargin + kTabHeight + page_cy + 4 + kMargin + kButtonHeight + kMargin;
  // A caption given as a resource number is not looked up and becomes empty.
  std::u16string caption = h->pszCaption != nullptr && !IS_INTRESOURCE(h->pszCaption) ? h->pszCaption : u"";
  if (h->dwFlags & PSH_PROPTITLE) caption += u" Properties";
  // Centred within a 1920 by 1080 area.
  const HWND hwnd =
      CreateWindowEx(0, WC_DIALOG, caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, (1920 - cx) / 2,
                     (1080 - cy) / 2, cx, cy, h->hwndParent, nullptr, h->hInstance, nullptr);
  Window* w = find(hwnd);
  if (w == nullptr) return -1;
  w->dialog = true;
  w->dlg_proc = sheet_proc;
  // Base units matching the 3/2 and 13/8 factors used for the page sizes.
  w->base_x = 6;
  w->base_y = 13;
  // Points at this local object, so the window must not outlive this call; that is why it is
  // destroyed before returning.
  w->sheet = &sheet;
  sheet.page_area =
      RECT{kMargin + 2, kMargin + kTabHeight + 2, kMargin + 2 + page_cx, kMargin + kTabHeight + 2 + page_cy};
  sheet.tabs = CreateWindowEx(0, WC_TABCONTROL, u"", WS_CHILD | WS_VISIBLE, kMargin, kMargin,
                              cx - 2 * kMargin, kTabHeight + page_cy + 4, hwnd,
                              reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(ID_PSTABS)), nullptr, nullptr);
  if (Window* tabs = find_quiet(sheet.tabs)) {
    for (const auto& t : sheet.titles) tabs->control.items.push_back({t, 0});
  }
  struct Button {
    int id;
    const char16_t* text;
    DWORD style;
  };
  std::vector<Button> buttons{{IDOK, u"OK", BS_DEFPUSHBUTTON}, {IDCANCEL, u"Cancel", BS_PUSHBUTTON}};
  if (!(h->dwFlags & PSH_NOAPPLYNOW)) buttons.push_back({ID_PSAPPLY, u"&Apply", BS_PUSHBUTTON | WS_DISABLED});
  if (h->dwFlags & PSH_HASHELP) buttons.push_back({ID_PSHELP, u"Help", BS_PUSHBUTTON});
  // Buttons are right-aligned with 6-pixel gaps. With three buttons and cx 318, x starts at 74 and
  // the last button ends at 311, which is cx - kMargin.
  int x = cx - kMargin - static_cast<int>(buttons.size()) * (kButtonWidth + 6) + 6;
  for (const Button& b : buttons) {
    CreateWindowEx(0, WC_BUTTON, b.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | b.style, x,
                   cy - kMargin - kButtonHeight, kButtonWidth, kButtonHeight, hwnd,
                   reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(b.id)), nullptr, nullptr);
    x += kButtonWidth + 6;
  }
  // A start page past the end is clamped to the last page.
  const int start = static_cast<int>(std::min<UINT>(h->nStartPage, h->nPages - 1));
  if (!select_page(hwnd, start)) {
    DestroyWindow(hwnd);
    return -1;
  }
  // The owner is disabled only if it was enabled, and re-enabled on the same condition.
  const bool owner_enabled = h->hwndParent != nullptr && IsWindowEnabled(h->hwndParent);
  if (owner_enabled) EnableWindow(h->hwndParent, FALSE);
  ShowWindow(hwnd, SW_SHOW);
  run_modal_loop(hwnd);
  w = find_quiet(hwnd);
  // The EndDialog result when the dialog ended that way. Otherwise the result depends on whether
  // an Apply went through.
  INT_PTR result = w != nullptr && w->ended ? w->end_result : (sheet.applied ? 1 : 0);
  if (owner_enabled) EnableWindow(h->hwndParent, TRUE);
  if (w != nullptr) {
    DestroyWindow(hwnd);
  }
  return result;
}
