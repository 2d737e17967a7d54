// Dialogs: made from the module's templates, the dialog manager's procedure, modal loops and the
// dialog-item helpers.
#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string>

#include "nx/strings.h"
#include "nx/ui-frontend.h"
#include "ui-private.h"

namespace nx::ui::detail {
namespace {

// Pairs the window class a control is created with and the style bits its kind always gets;
// create_dialog ORs the template's own style on top.
struct ClassAndStyle {
  const char16_t* cls;
  DWORD style;
};

// Any kind not listed falls through to a plain static with no extra style. UpDown asks for an
// automatic integer buddy, and create_dialog pairs it with the control created just before it.
ClassAndStyle class_of(Kind kind) {
  switch (kind) {
    case Kind::Label:
      return {WC_STATIC, SS_LEFT};
    case Kind::Group:
      return {WC_BUTTON, BS_GROUPBOX};
    case Kind::Check:
      return {WC_BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP};
    case Kind::Radio:
      return {WC_BUTTON, BS_AUTORADIOBUTTON};
    case Kind::Button:
      return {WC_BUTTON, BS_PUSHBUTTON | WS_TABSTOP};
    case Kind::DefButton:
      return {WC_BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP};
    case Kind::Edit:
      return {WC_EDIT, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP};
    case Kind::UpDown:
      return {UPDOWN_CLASS, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS};
    case Kind::DropDown:
      return {WC_COMBOBOX, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP};
    case Kind::List:
      return {WC_LISTBOX, LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP};
    case Kind::Scroll:
      return {WC_SCROLLBAR, SBS_HORZ};
    case Kind::TrackBar:
      return {TRACKBAR_CLASS, WS_TABSTOP};
    case Kind::ListView:
      return {WC_LISTVIEW, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP};
    case Kind::Picture:
      return {WC_STATIC, SS_BITMAP};
    case Kind::Owner:
      return {WC_STATIC, SS_OWNERDRAW};
    case Kind::Link:
      return {WC_STATIC, SS_NOTIFY};
  }
  return {WC_STATIC, 0};
}

// Base units of the dialog's font as Windows measures them: the average width of the 52 Latin
// letters (rounded) and the font's cell height.
void base_units(const DialogTemplate& t, int* bx, int* by) {
  HDC dc = CreateCompatibleDC(nullptr);
  LOGFONTW lf{};
  // Points become pixels at 96 DPI, rounded to nearest: 8 pt gives (768 + 36) / 72 = 11, negated
  // so it is a character height. A zero or negative size means 8 pt.
  lf.lfHeight = -((t.font_points > 0 ? t.font_points : 8) * 96 + 36) / 72;
  lf.lfWeight = 400;
  nx::copy_to_field(lf.lfFaceName, nx::u16view(t.font_face != nullptr ? t.font_face : u"MS Shell Dlg"));
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  SIZE size{};
  const char16_t* letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Dividing the 52-letter width by 26 gives twice the average width, and (+1) / 2 rounds it: 312
  // px gives 12, then 13 / 2 = 6. If measuring fails, 6 x 13 is used.
  if (GetTextMetricsW(dc, &tm) && GetTextExtentPoint32W(dc, letters, 52, &size)) {
    *bx = static_cast<int>((size.cx / 26 + 1) / 2);
    *by = static_cast<int>(tm.tmHeight);
  } else {
    *bx = 6;
    *by = 13;
  }
  // The old object goes back into the DC before the font is deleted, because a GDI font must not
  // be deleted while it is selected.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
}

// Builds the same font that base_units measured, so controls draw in the font the layout was
// computed for. create_dialog stores it in the dialog's Window and shares it with every control.
HFONT dialog_font(const DialogTemplate& t) {
  LOGFONTW lf{};
  lf.lfHeight = -((t.font_points > 0 ? t.font_points : 8) * 96 + 36) / 72;
  lf.lfWeight = 400;
  nx::copy_to_field(lf.lfFaceName, nx::u16view(t.font_face != nullptr ? t.font_face : u"MS Shell Dlg"));
  return CreateFontIndirectW(&lf);
}

// Converts dialog units to pixels. A horizontal unit is a quarter of bx, rounded: with bx = 6, 10
// units give (60 + 2) / 4 = 15. A vertical unit is an eighth of by: with by = 13, 10 units give
// 134 / 8 = 16.
int du_x(int v, int bx) {
  return (v * bx + 2) / 4;
}
int du_y(int v, int by) {
  return (v * by + 4) / 8;
}

}  // namespace

// The dialog's DLGPROC runs first, and a nonzero return means it handled the message. For most
// messages the value returned is dlg_result, cleared before each call so no earlier value leaks.
// WM_INITDIALOG and WM_CTLCOLORSTATIC return the procedure's own value. A zero return falls
// through to the default handling below.
LRESULT dialog_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr) return 0;
  if (w->dlg_proc != nullptr) {
    w->dlg_result = 0;
    const INT_PTR r = w->dlg_proc(hwnd, msg, wparam, lparam);
    // The procedure may have destroyed the dialog, so it is looked up again before any further
    // use.
    if ((w = find_quiet(hwnd)) == nullptr) return r;
    if (r != 0) {
      switch (msg) {
        case WM_INITDIALOG:
        case WM_CTLCOLORSTATIC:
          return r;
        default:
          return w->dlg_result;
      }
    }
  }
  switch (msg) {
    // The click is posted, not sent, so it is handled after this message returns.
    case WM_CLOSE: {
      // The close box means Cancel, as long as the Cancel button (if any) is enabled.
      const HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      if (cancel == nullptr || IsWindowEnabled(cancel))
        PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_INITDIALOG:
      return TRUE;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

// Measures base units, creates the dialog hidden (WS_VISIBLE is stripped, so callers show it),
// then creates each control in template order, then sends WM_INITDIALOG. Returns nullptr if the
// dialog or any control cannot be created.
HWND create_dialog(const DialogTemplate& t, HINSTANCE instance, HWND parent, DLGPROC proc, LPARAM param,
                   bool as_child) {
  int bx = 0, by = 0;
  base_units(t, &bx, &by);
  const int cx = du_x(t.cx, bx), cy = du_y(t.cy, by);
  int x = du_x(t.x, bx), y = du_y(t.y, by);
  // Top-level DS_CENTER dialogs are centred on a fixed 1920 x 1080 area: a width of 400 gives x =
  // 760.
  if (!as_child && (t.style & DS_CENTER)) {
    x = (1920 - cx) / 2;
    y = (1080 - cy) / 2;
  }
  DWORD style = (t.style & ~WS_VISIBLE) | (as_child ? WS_CHILD : 0);
  // An embedded dialog must be a child, so WS_POPUP is removed.
  if (as_child) style &= ~WS_POPUP;
  const HWND dlg = CreateWindowEx(t.ex_style, WC_DIALOG, t.title != nullptr ? t.title : u"", style, x, y, cx,
                                  cy, parent, nullptr, instance, nullptr);
  Window* w = find(dlg);
  if (w == nullptr) return nullptr;
  w->dialog = true;
  w->dlg_proc = proc;
  w->base_x = bx;
  w->base_y = by;
  // Only the address is kept, so t must outlive the dialog.
  w->from_template = &t;
  w->font = dialog_font(t);
  HWND first_tab = nullptr;
  HWND previous = nullptr;
  // Creation order becomes the children order, which sets tab order, the default-button search and
  // the UpDown buddy.
  for (const ControlTemplate& c : t.controls) {
    const ClassAndStyle cs = class_of(c.kind);
    const DWORD cstyle = WS_CHILD | WS_VISIBLE | cs.style | c.style;
    const HWND h = CreateWindowEx(0, cs.cls, c.text != nullptr ? c.text : u"", cstyle, du_x(c.x, bx),
                                  du_y(c.y, by), du_x(c.cx, bx), du_y(c.cy, by), dlg,
                                  reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(c.id)), instance, nullptr);
    if (h == nullptr) {
      // One failed control tears down the whole dialog.
      DestroyWindow(dlg);
      return nullptr;
    }
    Window* cw = find_quiet(h);
    cw->font = w->font;
    if (c.kind == Kind::Edit && c.limit > 0) cw->control.limit = c.limit;
    if (c.kind == Kind::UpDown && previous != nullptr) cw->control.buddy = previous;
    // The first enabled control with WS_TABSTOP gets initial focus. Labels and radios qualify only
    // if the template adds WS_TABSTOP.
    if (first_tab == nullptr && (cstyle & WS_TABSTOP) && !(cstyle & WS_DISABLED)) first_tab = h;
    previous = h;
  }
  // The first tab stop is passed as wParam, and a nonzero result moves focus there, provided that
  // control still exists.
  if (call_proc(w, WM_INITDIALOG, reinterpret_cast<WPARAM>(first_tab), param) != 0 && first_tab != nullptr &&
      find_quiet(first_tab) != nullptr)
    SetFocus(first_tab);
  // WM_INITDIALOG may have destroyed the dialog.
  if ((w = find_quiet(dlg)) == nullptr) return nullptr;
  // If the procedure set no focus, the first tab stop is remembered as the focus.
  if (w->focus == nullptr) w->focus = first_tab;
  return dlg;
}

// A front end that cannot answer cancels the dialog as if Cancel were clicked. A front end whose
// run_modal returns true has finished it. Otherwise messages are pumped until EndDialog marks it
// ended or it is gone.
void run_modal_loop(HWND dialog) {
  const FrontEnd& fe = front_end();
  Window* w = find_quiet(dialog);
  if (w == nullptr) return;
  if (!fe.can_answer) {
    std::fprintf(stderr, "nxprint: no display and no terminal to answer \"%s\": it is cancelled\n",
                 nx::to_utf8(w->text).c_str());
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    // EndDialog runs only if the Cancel handler did not end the dialog itself.
    if ((w = find_quiet(dialog)) != nullptr && !w->ended) EndDialog(dialog, IDCANCEL);
    return;
  }
  if (fe.run_modal != nullptr && fe.run_modal(dialog)) return;
  MSG msg{};
  for (;;) {
    w = find_quiet(dialog);
    if (w == nullptr || w->ended) return;
    const BOOL r = GetMessage(&msg, nullptr, 0, 0);
    if (r == 0) {
      // WM_QUIT is posted again with its exit code, so an outer loop also sees it and stops.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (r < 0) return;
    // IsDialogMessage dispatches every message that belongs to the dialog itself, so only other
    // windows' messages are translated and dispatched here.
    if (!IsDialogMessage(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
}

// Returns -1 if creation fails, otherwise the EndDialog result, or IDCANCEL if the dialog was
// destroyed. The owner is disabled only if it was enabled, and exactly that state is restored.
INT_PTR modal_dialog(const DialogTemplate& t, HINSTANCE instance, HWND parent, DLGPROC proc, LPARAM param) {
  const HWND dlg = create_dialog(t, instance, parent, proc, param, false);
  if (dlg == nullptr) return -1;
  const bool owner_enabled = parent != nullptr && IsWindowEnabled(parent);
  if (owner_enabled) EnableWindow(parent, FALSE);
  Window* w = find_quiet(dlg);
  // A dialog already ended during WM_INITDIALOG is never shown.
  if (w != nullptr && !w->ended) ShowWindow(dlg, SW_SHOW);
  run_modal_loop(dlg);
  w = find_quiet(dlg);
  const INT_PTR result = w != nullptr ? w->end_result : IDCANCEL;
  if (owner_enabled) EnableWindow(parent, TRUE);
  // EndDialog only hides the dialog, so it is destroyed here.
  if (w != nullptr) DestroyWindow(dlg);
  return result;
}

}  // namespace nx::ui::detail

using namespace nx::ui::detail;

// Creates a modeless dialog. create_dialog strips WS_VISIBLE, so it is shown here only when the
// template asks for it.
HWND CreateDialogParam(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  const nx::ui::DialogTemplate* t = nx::ui::find_dialog(instance, name);
  if (t == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const HWND dlg = create_dialog(*t, instance, parent, proc, param, false);
  if (dlg != nullptr && (t->style & WS_VISIBLE)) ShowWindow(dlg, SW_SHOW);
  return dlg;
}

INT_PTR DialogBoxParam(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  const nx::ui::DialogTemplate* t = nx::ui::find_dialog(instance, name);
  if (t == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  return modal_dialog(*t, instance, parent, proc, param);
}

// Does not destroy the dialog. It records the result, hides the window and wakes the owning
// thread's queue, so a blocked GetMessage in run_modal_loop returns and sees ended.
BOOL EndDialog(HWND dlg, INT_PTR result) {
  Window* w = find(dlg);
  if (w == nullptr || !w->dialog) return FALSE;
  w->ended = true;
  w->end_result = result;
  ShowWindow(dlg, SW_HIDE);
  wake(queue_of(w->thread));
  return TRUE;
}

namespace {

// True if hwnd is dlg or below it. The walk follows parents, capped at 64 levels so a parent cycle
// cannot loop forever.
bool belongs_to(HWND hwnd, HWND dlg) {
  for (int depth = 0; hwnd != nullptr && depth < 64; ++depth) {
    if (hwnd == dlg) return true;
    Window* w = find_quiet(hwnd);
    if (w == nullptr) return false;
    hwnd = w->parent;
  }
  return false;
}

// Returns the first BS_DEFPUSHBUTTON child in creation order, else the IDOK control, which may be
// null.
HWND default_button(HWND dlg) {
  Window* w = find_quiet(dlg);
  if (w == nullptr) return nullptr;
  for (HWND c : w->children) {
    Window* cw = find_quiet(c);
    if (cw != nullptr && is_class(cw, WC_BUTTON) && button_type(cw) == BS_DEFPUSHBUTTON) return c;
  }
  return GetDlgItem(dlg, IDOK);
}

}  // namespace

// Accepts only messages for the dialog or its descendants. Tab moves forward one stop, Enter
// clicks the default button (IDOK if none) and Escape clicks Cancel. These keys are consumed even
// when the target is disabled. Every other accepted message is dispatched here and TRUE is
// returned.
BOOL IsDialogMessage(HWND dlg, MSG* msg) {
  if (msg == nullptr || find_quiet(dlg) == nullptr || !belongs_to(msg->hwnd, dlg)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    switch (msg->wParam) {
      case VK_TAB:
        if (const HWND next = GetNextDlgTabItem(dlg, GetFocus(), FALSE)) SetFocus(next);
        return TRUE;
      case VK_RETURN: {
        const HWND def = default_button(dlg);
        const int id = def != nullptr ? GetDlgCtrlID(def) : IDOK;
        if (def == nullptr || IsWindowEnabled(def))
          SendMessage(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                      reinterpret_cast<LPARAM>(def));
        return TRUE;
      }
      case VK_ESCAPE: {
        const HWND cancel = GetDlgItem(dlg, IDCANCEL);
        if (cancel == nullptr || IsWindowEnabled(cancel))
          SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return TRUE;
      }
      default:
        break;
    }
  }
  DispatchMessage(msg);
  return TRUE;
}

// Uses the base units stored at creation, with the same rounding the template layout used.
BOOL MapDialogRect(HWND dlg, RECT* r) {
  Window* w = find(dlg);
  if (w == nullptr || r == nullptr || !w->dialog) return FALSE;
  r->left = du_x(r->left, w->base_x);
  r->right = du_x(r->right, w->base_x);
  r->top = du_y(r->top, w->base_y);
  r->bottom = du_y(r->bottom, w->base_y);
  return TRUE;
}

BOOL SetDlgItemText(HWND dlg, int id, LPCWSTR text) {
  const HWND h = GetDlgItem(dlg, id);
  return h != nullptr ? SetWindowText(h, text) : FALSE;
}

UINT GetDlgItemText(HWND dlg, int id, LPWSTR out, int max) {
  const HWND h = GetDlgItem(dlg, id);
  if (h == nullptr) {
    // A missing control still leaves an empty string when the buffer has room.
    if (out != nullptr && max > 0) out[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowText(h, out, max));
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL is_signed) {
  // For signed values the bits are read as int, so 0xFFFFFFFF prints as -1.
  const std::string s = is_signed ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemText(dlg, id, nx::to_utf16(s).c_str());
}

// Reads at most 63 characters and trims spaces and tabs. A sign is allowed only when signed. Any
// non-digit, or a value out of range, returns 0 with translated FALSE.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL is_signed) {
  if (translated != nullptr) *translated = FALSE;
  WCHAR buf[64] = {};
  const HWND h = GetDlgItem(dlg, id);
  if (h == nullptr) return 0;
  GetWindowText(h, buf, 64);
  std::u16string_view s(buf);
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && is_signed && (s.front() == u'-' || s.front() == u'+')) {
    negative = s.front() == u'-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return 0;
    v = v * 10 + static_cast<unsigned>(c - u'0');
    // The overflow test runs after every digit, so the 64-bit accumulator cannot wrap. Signed
    // input allows 0x80000000 here, because "-2147483648" is valid.
    if (v > (is_signed ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
  }
  // "2147483648" is rejected for signed input, since only a negative value may reach 0x80000000.
  if (is_signed && !negative && v > 0x7FFFFFFFull) return 0;
  if (translated != nullptr) *translated = TRUE;
  // Negating in 64 bits and truncating gives the two's-complement bits: "-5" returns 0xFFFFFFFB.
  return negative ? static_cast<UINT>(-static_cast<std::int64_t>(v)) : static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
  const HWND h = GetDlgItem(dlg, id);
  if (h == nullptr) return FALSE;
  SendMessage(h, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
  const HWND h = GetDlgItem(dlg, id);
  return h != nullptr ? static_cast<UINT>(SendMessage(h, BM_GETCHECK, 0, 0)) : 0;
}

// Every child whose id lies in [first, last] is set, and only the one matching check is checked.
// Returns TRUE even if none matched.
BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
  Window* w = find(dlg);
  if (w == nullptr) return FALSE;
  for (HWND c : w->children) {
    Window* cw = find_quiet(c);
    if (cw != nullptr && cw->id >= first && cw->id <= last)
      SendMessage(c, BM_SETCHECK, cw->id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wparam, LPARAM lparam) {
  const HWND h = GetDlgItem(dlg, id);
  return h != nullptr ? SendMessage(h, msg, wparam, lparam) : 0;
}

// Stops are the visible, enabled WS_TABSTOP children in creation order, and the search wraps
// around: with 3 stops, going back from index 0 gives (0 + 3 - 1) % 3 = 2. A ctl that is not a
// stop, including null, yields the first stop, or the last when going back.
HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  Window* w = find(dlg);
  if (w == nullptr) return nullptr;
  std::vector<HWND> stops;
  for (HWND c : w->children) {
    Window* cw = find_quiet(c);
    if (cw != nullptr && (cw->style & WS_TABSTOP) && (cw->style & WS_VISIBLE) && !(cw->style & WS_DISABLED))
      stops.push_back(c);
  }
  if (stops.empty()) return nullptr;
  const auto it = std::find(stops.begin(), stops.end(), ctl);
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  const std::size_t i = static_cast<std::size_t>(it - stops.begin());
  const std::size_t n = stops.size();
  return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

// Fixed values of 8 wide and 16 high, not measured from any font, unlike the per-dialog units in
// create_dialog.
LONG GetDialogBaseUnits() {
  return static_cast<LONG>(MAKELONG(8, 16));
}
