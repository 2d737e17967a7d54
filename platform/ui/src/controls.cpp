// The standard controls' procedures: buttons, statics, edits, combo and list boxes, up-downs,
// scroll bars, track bars and the sheet's tab strip. They keep their state in the window record
// and tell their parent what a person changed.
#include <algorithm>
#include <string>

#include "nx/strings.h"
#include "ui-private.h"

namespace nx::ui::detail {

// Sends WM_COMMAND to the control's parent, with the control's id in the low word of wParam, the
// notification code in the high word and the control's handle as lParam. A control that isn't
// found or has no parent sends nothing. Example: id 1001 with BN_CLICKED (0) gives wParam 1001.
void notify_parent(HWND control, WORD code) {
  Window* w = find_quiet(control);
  if (w == nullptr || w->parent == nullptr) return;
  SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code),
              reinterpret_cast<LPARAM>(control));
}

// Fills the caller's NMHDR, which heads a larger record such as NMUPDOWN, with the sender, its id
// and the code. It then returns the parent's answer, so a caller can treat a nonzero reply as a
// refusal. With no parent it returns 0 and sends nothing.
LRESULT notify_parent_nm(HWND control, UINT code, NMHDR* header) {
  Window* w = find_quiet(control);
  if (w == nullptr || w->parent == nullptr) return 0;
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(w->id);
  header->code = code;
  return SendMessage(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(header));
}

namespace {

// True only for button-class windows whose type is a plain or an auto radio button, so
// uncheck_group clears both kinds.
bool is_radio(const Window* w) {
  const DWORD t = button_type(w);
  return is_class(w, WC_BUTTON) && (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON);
}

// Unchecks the other auto radio buttons of the button's group (from the control with WS_GROUP at
// or before it to the next one with WS_GROUP).
void uncheck_group(HWND button) {
  // The group is found among the parent's children in their stored order; a button not listed
  // there changes nothing.
  Window* me = find_quiet(button);
  Window* parent = me != nullptr ? find_quiet(me->parent) : nullptr;
  if (parent == nullptr) return;
  const auto& kids = parent->children;
  const auto pos = std::find(kids.begin(), kids.end(), button);
  if (pos == kids.end()) return;
  // Walks back from the button to the nearest sibling with WS_GROUP (the button itself counts), or
  // else to the first child; that point starts the group.
  auto first = pos;
  while (first != kids.begin()) {
    Window* w = find_quiet(*first);
    if (w != nullptr && (w->style & WS_GROUP)) break;
    --first;
  }
  // Walks forward from the start and stops at the next WS_GROUP control after it. Example:
  // children A(WS_GROUP) B C D(WS_GROUP); clicking C clears A and B and leaves D alone.
  for (auto it = first; it != kids.end(); ++it) {
    Window* w = find_quiet(*it);
    if (w == nullptr) continue;
    if (it != first && (w->style & WS_GROUP)) break;
    // Each cleared radio is repainted through notify_changed, but its parent gets no notice of the
    // uncheck.
    if (*it != button && is_radio(w) && w->control.check != BST_UNCHECKED) {
      w->control.check = BST_UNCHECKED;
      notify_changed(*it);
    }
  }
}

LRESULT text_messages(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace

// A button's check state lives in control.check and is read and written only by these messages and
// clicks.
LRESULT button_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr) return 0;
  switch (msg) {
    case BM_GETCHECK:
      return w->control.check;
    // A program-set check is repainted only when the value differs, and it never tells the parent;
    // only BM_CLICK sends BN_CLICKED.
    case BM_SETCHECK:
      if (w->control.check != static_cast<int>(wparam)) {
        w->control.check = static_cast<int>(wparam);
        notify_changed(hwnd);
      }
      return 0;
    case BM_SETSTYLE:
      // Only the type bits are replaced; window styles and other button bits stay. Example:
      // BS_AUTOCHECKBOX becomes BS_AUTORADIOBUTTON and the check value is kept.
      w->style = (w->style & ~BS_TYPEMASK) | (static_cast<DWORD>(wparam) & BS_TYPEMASK);
      notify_changed(hwnd);
      return 0;
    case BM_CLICK: {
      // A disabled button ignores a click completely, with no state change and no notice.
      if (w->style & WS_DISABLED) return 0;
      const DWORD t = button_type(w);
      if (t == BS_AUTOCHECKBOX) {
        // Any value other than checked (including indeterminate) becomes checked; checked becomes
        // unchecked.
        w->control.check = w->control.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        notify_changed(hwnd);
      } else if (t == BS_AUTORADIOBUTTON) {
        // The clicked radio is checked before its siblings are cleared, and uncheck_group skips it
        // by handle.
        w->control.check = BST_CHECKED;
        uncheck_group(hwnd);
        notify_changed(hwnd);
      }
      // Every type except a group box sends BN_CLICKED, so push buttons and plain check boxes also
      // report the click and leave their state to the parent.
      if (t != BS_GROUPBOX) notify_parent(hwnd, BN_CLICKED);
      return 0;
    }
    default:
      return text_messages(hwnd, msg, wparam, lparam);
  }
}

LRESULT static_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr) return 0;
  switch (msg) {
    // Returns the previous bitmap handle. The static only stores handles and never deletes the old
    // or the new bitmap.
    case STM_SETIMAGE: {
      const auto old = reinterpret_cast<LRESULT>(w->control.image);
      w->control.image = reinterpret_cast<HBITMAP>(lparam);
      notify_changed(hwnd);
      return old;
    }
    case STM_GETIMAGE:
      return reinterpret_cast<LRESULT>(w->control.image);
    case BM_CLICK:  // a link clicked by a person
      // Only an enabled static with SS_NOTIFY sends STN_CLICKED; otherwise the click is dropped.
      if ((w->style & SS_NOTIFY) && !(w->style & WS_DISABLED)) notify_parent(hwnd, STN_CLICKED);
      return 0;
    default:
      return text_messages(hwnd, msg, wparam, lparam);
  }
}

// ---- edit ------------------------------------------------------------------------------------------

namespace {

// Typed text (by_person) is filtered first: ES_NUMBER drops non-digits, a single-line edit drops
// CR and LF, and the limit cuts the end. Text set by the program skips all three. Example: limit
// 4, ES_NUMBER, typed "12a345" becomes "12345" and then "1234".
void set_edit_text(HWND hwnd, Window* w, std::u16string text, bool by_person) {
  if (by_person) {
    if (w->style & ES_NUMBER) std::erase_if(text, [](char16_t c) { return c < u'0' || c > u'9'; });
    if (!(w->style & ES_MULTILINE)) std::erase_if(text, [](char16_t c) { return c == u'\r' || c == u'\n'; });
    if (static_cast<int>(text.size()) > w->control.limit)
      text.resize(static_cast<std::size_t>(w->control.limit));
  }
  // Unchanged text records no undo, leaves the modified flag alone and sends no notices.
  if (text == w->text) return;
  // A single level of undo: the text being replaced becomes the undo text.
  w->control.undo_text = w->text;
  w->control.can_undo = true;
  w->text = std::move(text);
  // Any change collapses the selection to a caret at the end of the new text.
  w->control.sel_start = w->control.sel_end = static_cast<DWORD>(w->text.size());
  // The modified flag reflects only the latest change, so text set by the program clears it.
  w->control.modified = by_person;
  notify_changed(hwnd);
  // EN_UPDATE and then EN_CHANGE are both sent after the new text is stored, so a parent reading
  // the edit in either handler sees it.
  notify_parent(hwnd, EN_UPDATE);
  notify_parent(hwnd, EN_CHANGE);
}

}  // namespace

// Typing into an edit as a person does (the limit and ES_NUMBER apply).
void person_types(HWND hwnd, std::u16string_view text) {
  Window* w = find_quiet(hwnd);
  // A read-only or disabled edit ignores typing without any notice.
  if (w == nullptr || (w->style & (ES_READONLY | WS_DISABLED))) return;
  set_edit_text(hwnd, w, std::u16string(text), true);
}

LRESULT edit_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr) return 0;
  switch (msg) {
    case WM_SETTEXT:
      set_edit_text(
          hwnd, w, lparam != 0 ? std::u16string(nx::u16view(reinterpret_cast<LPCWSTR>(lparam))) : u"", false);
      return TRUE;
    case EM_LIMITTEXT:
      // Zero means the largest limit, 0x7FFFFFFE; bigger values are capped there so the limit fits
      // in an int. Example: wParam 10 stores 10.
      w->control.limit = wparam == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(wparam, 0x7FFFFFFE));
      return 0;
    case EM_GETLIMITTEXT:
      return w->control.limit;
    case EM_SETSEL: {
      const auto len = static_cast<LONG_PTR>(w->text.size());
      // A negative position or one past the end moves to the end of the text. Start and end are
      // not put in order.
      auto clamp = [&](LONG_PTR v) { return static_cast<DWORD>(v < 0 || v > len ? len : v); };
      // A start of -1 collapses the selection to a caret at the end.
      if (static_cast<LONG_PTR>(wparam) == -1) {
        w->control.sel_start = w->control.sel_end = clamp(len);
      } else {
        w->control.sel_start = clamp(static_cast<LONG_PTR>(wparam));
        w->control.sel_end = clamp(lparam);
      }
      return 0;
    }
    case EM_GETSEL:
      if (wparam != 0) *reinterpret_cast<DWORD*>(wparam) = w->control.sel_start;
      if (lparam != 0) *reinterpret_cast<DWORD*>(lparam) = w->control.sel_end;
      // The packed result keeps only 16 bits of each end; the DWORD pointers give the full values.
      return MAKELONG(static_cast<WORD>(w->control.sel_start), static_cast<WORD>(w->control.sel_end));
    case EM_CANUNDO:
      return w->control.can_undo;
    case EM_UNDO: {
      if (!w->control.can_undo) return FALSE;
      // Undo goes through set_edit_text, so the current text becomes the new undo text, and a
      // second undo returns to it. Undo also clears the modified flag.
      std::u16string back = w->control.undo_text;
      set_edit_text(hwnd, w, std::move(back), false);
      return TRUE;
    }
    case EM_EMPTYUNDOBUFFER:
      w->control.can_undo = false;
      w->control.undo_text.clear();
      return 0;
    case EM_GETMODIFY:
      return w->control.modified;
    case EM_SETMODIFY:
      w->control.modified = wparam != 0;
      return 0;
    case EM_SETREADONLY:
      w->style = wparam ? (w->style | ES_READONLY) : (w->style & ~ES_READONLY);
      notify_changed(hwnd);
      return TRUE;
    case EM_SETPASSWORDCHAR:
      // Any nonzero character turns ES_PASSWORD on; the character itself is not stored.
      w->style = wparam ? (w->style | ES_PASSWORD) : (w->style & ~ES_PASSWORD);
      notify_changed(hwnd);
      return 0;
    case EM_SCROLLCARET:
      return TRUE;
    case WM_SETFOCUS:
      notify_parent(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      notify_parent(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_CHAR: {
      // A typed character at the end; Backspace removes the last one.
      std::u16string t = w->text;
      // Backspace (8) on empty text changes nothing. Other control characters below 0x20 build the
      // same text, which set_edit_text then ignores as unchanged.
      if (wparam == 8) {
        if (!t.empty()) t.pop_back();
      } else if (wparam >= 0x20) {
        // At the limit the character is dropped before anything is built.
        if (static_cast<int>(t.size()) >= w->control.limit) return 0;
        t.push_back(static_cast<char16_t>(wparam));
      }
      if (!(w->style & (ES_READONLY | WS_DISABLED))) set_edit_text(hwnd, w, std::move(t), true);
      return 0;
    }
    default:
      return text_messages(hwnd, msg, wparam, lparam);
  }
}

// ---- combo box and list box ------------------------------------------------------------------------

namespace {

// One table of message numbers per control class, so a single procedure serves both combo and list
// boxes. err is their failure result and sort_style the style bit that sorts on add.
struct ListMessages {
  UINT add, insert, del, reset, setcur, getcur, gettext, gettextlen, count, getdata, setdata, findexact;
  LRESULT err;
  WORD selchange;
  DWORD sort_style;
};

constexpr ListMessages kCombo{CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT,
                              CB_SETCURSEL, CB_GETCURSEL,    CB_GETLBTEXT,    CB_GETLBTEXTLEN,
                              CB_GETCOUNT,  CB_GETITEMDATA,  CB_SETITEMDATA,  CB_FINDSTRINGEXACT,
                              CB_ERR,       CBN_SELCHANGE,   CBS_SORT};
constexpr ListMessages kList{LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT,
                             LB_SETCURSEL, LB_GETCURSEL,    LB_GETTEXT,      LB_GETTEXTLEN,
                             LB_GETCOUNT,  LB_GETITEMDATA,  LB_SETITEMDATA,  0xFFFF,
                             LB_ERR,       LBN_SELCHANGE,   LBS_SORT};

LRESULT list_messages(const ListMessages& m, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr) return 0;
  // Items and the selected index live in the window record; a selection of -1 means none.
  auto& items = w->control.items;
  auto& sel = w->control.selection;
  const auto count = static_cast<LRESULT>(items.size());
  // wParam is read as a signed int, so (WPARAM)-1 arrives as index -1.
  const auto index = static_cast<LRESULT>(static_cast<int>(wparam));
  const bool valid = index >= 0 && index < count;
  if (msg == m.add || msg == m.insert) {
    if (lparam == 0) return m.err;
    ListItem item{std::u16string(nx::u16view(reinterpret_cast<LPCWSTR>(lparam))), 0};
    LRESULT at = count;
    // A sorted add goes after any equal entries (case-insensitive) through upper_bound, so equal
    // strings keep their order of arrival. Example: items "a" and "C"; adding "b" places it at 1.
    if (msg == m.add && (w->style & m.sort_style)) {
      at = std::upper_bound(
               items.begin(), items.end(), item,
               [](const ListItem& a, const ListItem& b) { return nx::u16cmp_ci(a.text, b.text) < 0; }) -
           items.begin();
    } else if (msg == m.insert && index >= 0) {
      if (index > count) return m.err;
      at = index;
    }
    items.insert(items.begin() + at, std::move(item));
    // The selection follows the item it pointed at. Example: selection 2 and an insert at 1 give
    // selection 3. A selection of -1 never moves.
    if (sel >= at) ++sel;
    notify_changed(hwnd);
    return at;
  }
  if (msg == m.del) {
    if (!valid) return m.err;
    items.erase(items.begin() + index);
    // Deleting the selected item clears the selection, and later items move down one. The result
    // is the new count.
    if (sel == index) sel = -1;
    if (sel > index) --sel;
    notify_changed(hwnd);
    return count - 1;
  }
  if (msg == m.reset) {
    items.clear();
    sel = -1;
    notify_changed(hwnd);
    return 0;
  }
  if (msg == m.setcur) {
    // An index out of range, such as -1, clears the selection and returns err. Program-set
    // selections never send the selchange notice.
    if (!valid) {
      sel = -1;
      notify_changed(hwnd);
      return m.err;
    }
    sel = static_cast<int>(index);
    notify_changed(hwnd);
    return index;
  }
  if (msg == m.getcur) return sel >= 0 ? sel : m.err;
  if (msg == m.count) return count;
  if (msg == m.gettextlen) return valid ? static_cast<LRESULT>(items[index].text.size()) : m.err;
  if (msg == m.gettext) {
    // The caller's buffer must hold the text plus its terminator; gettextlen gives the length to
    // size it.
    if (!valid || lparam == 0) return m.err;
    const auto& t = items[index].text;
    auto* out = reinterpret_cast<WCHAR*>(lparam);
    std::copy(t.begin(), t.end(), out);
    out[t.size()] = 0;
    return static_cast<LRESULT>(t.size());
  }
  if (msg == m.getdata) return valid ? items[index].data : m.err;
  if (msg == m.setdata) {
    if (!valid) return m.err;
    items[index].data = lparam;
    return TRUE;
  }
  if (msg == m.findexact && lparam != 0) {
    const std::u16string_view want = nx::u16view(reinterpret_cast<LPCWSTR>(lparam));
    // The search starts just after index and wraps round; an index of -1 or out of range starts at
    // 0. Example: count 3 and index 1 check 2, 0, then 1.
    const LRESULT start = index < 0 || index >= count ? 0 : index + 1;
    for (LRESULT k = 0; k < count; ++k) {
      const LRESULT i = (start + k) % count;
      if (nx::u16eq_ci(items[i].text, want)) return i;
    }
    return m.err;
  }
  // A combo's window text is its selected item. wParam is the buffer size in characters including
  // the terminator, and longer text is cut. Example: size 4 and "Letter" give "Let" and return 3.
  if (msg == WM_GETTEXT && is_class(w, WC_COMBOBOX)) {
    if (wparam == 0 || lparam == 0) return 0;
    const std::u16string t = sel >= 0 && sel < count ? items[sel].text : u"";
    auto* out = reinterpret_cast<WCHAR*>(lparam);
    const std::size_t n = std::min<std::size_t>(t.size(), wparam - 1);
    std::copy_n(t.data(), n, out);
    out[n] = 0;
    return static_cast<LRESULT>(n);
  }
  if (msg == WM_GETTEXTLENGTH && is_class(w, WC_COMBOBOX))
    return sel >= 0 && sel < count ? static_cast<LRESULT>(items[sel].text.size()) : 0;
  if (msg == WM_SETFOCUS && is_class(w, WC_COMBOBOX)) {
    notify_parent(hwnd, CBN_SETFOCUS);
    return 0;
  }
  if (msg == WM_KILLFOCUS && is_class(w, WC_COMBOBOX)) {
    notify_parent(hwnd, CBN_KILLFOCUS);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace

// A person chose an entry: the selection moves and the parent hears of it.
bool person_selects(HWND hwnd, int index) {
  // Only enabled combo and list boxes accept a choice. An index out of range returns false, and
  // choosing the current item returns true with no notice.
  Window* w = find_quiet(hwnd);
  if (w == nullptr || (w->style & WS_DISABLED)) return false;
  const bool combo = is_class(w, WC_COMBOBOX);
  if (!combo && !is_class(w, WC_LISTBOX)) return false;
  if (index < 0 || index >= static_cast<int>(w->control.items.size())) return false;
  if (w->control.selection == index) return true;
  w->control.selection = index;
  notify_changed(hwnd);
  // A combo always sends CBN_SELCHANGE; a list box sends LBN_SELCHANGE only with LBS_NOTIFY.
  if (combo || (w->style & LBS_NOTIFY)) notify_parent(hwnd, combo ? CBN_SELCHANGE : LBN_SELCHANGE);
  return true;
}

LRESULT combo_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return list_messages(kCombo, hwnd, msg, wparam, lparam);
}

LRESULT list_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return list_messages(kList, hwnd, msg, wparam, lparam);
}

// ---- up-down ---------------------------------------------------------------------------------------

namespace {

void show_in_buddy(Window* w) {
  // The buddy is written as a decimal number only when one is set and the up-down has
  // UDS_SETBUDDYINT.
  if (w->control.buddy == nullptr || !(w->style & UDS_SETBUDDYINT)) return;
  SetWindowText(w->control.buddy, nx::to_utf16(std::to_string(w->control.position)).c_str());
}

// The position as the buddy shows it, as Windows reads it back before it steps.
void read_buddy(Window* w) {
  if (w->control.buddy == nullptr || !(w->style & UDS_SETBUDDYINT)) return;
  WCHAR buf[32] = {};
  GetWindowText(w->control.buddy, buf, 32);
  // std::stoi reads leading digits, so "12abc" gives 12. Text with no number, or a value too large
  // for an int, throws, and the position then stays as it was. A read value is clamped into the
  // range.
  try {
    const int v = std::stoi(nx::to_utf8(buf));
    const int lo = std::min(w->control.range_min, w->control.range_max);
    const int hi = std::max(w->control.range_min, w->control.range_max);
    w->control.position = std::clamp(v, lo, hi);
  } catch (...) {
  }
}

}  // namespace

// A person pressed an arrow (delta +1 up, -1 down).
bool person_spins(HWND hwnd, int delta) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr || !is_class(w, UPDOWN_CLASS) || (w->style & WS_DISABLED)) return false;
  read_buddy(w);
  // A range given high-to-low turns the arrows round.
  if (w->control.range_min > w->control.range_max) delta = -delta;
  // The notice carries the current position and the step. The parent may change iDelta, or return
  // nonzero to cancel the step.
  NMUPDOWN nm{{}, w->control.position, delta};
  if (notify_parent_nm(hwnd, UDN_DELTAPOS, &nm.hdr) != 0) return true;
  // The window is looked up again because the parent's handler may have destroyed it.
  if ((w = find_quiet(hwnd)) == nullptr) return false;
  const int lo = std::min(w->control.range_min, w->control.range_max);
  const int hi = std::max(w->control.range_min, w->control.range_max);
  int pos = w->control.position + nm.iDelta;
  // With UDS_WRAP, passing one end jumps to the other. Example: range 0..5, position 5, step +1
  // gives 6 and then 0. Without wrap it clamps back to 5, and the unchanged position sends
  // nothing.
  if (w->style & UDS_WRAP) {
    if (pos > hi) pos = lo;
    if (pos < lo) pos = hi;
  }
  pos = std::clamp(pos, lo, hi);
  if (pos == w->control.position) return true;
  w->control.position = pos;
  show_in_buddy(w);
  // The parent always gets WM_VSCROLL with SB_THUMBPOSITION and the low 16 bits of the new
  // position, whatever the orientation.
  if ((w = find_quiet(hwnd)) != nullptr && w->parent != nullptr)
    SendMessage(w->parent, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(pos)),
                reinterpret_cast<LPARAM>(hwnd));
  return true;
}

LRESULT updown_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr) return 0;
  auto& c = w->control;
  switch (msg) {
    case UDM_SETRANGE:
      // The low word is the maximum and the high word the minimum, each sign-extended from 16
      // bits. Example: lParam 0x0000000A sets max 10 and min 0. The position is not clamped to the
      // new range here.
      c.range_max = static_cast<SHORT>(LOWORD(static_cast<DWORD>(lparam)));
      c.range_min = static_cast<SHORT>(HIWORD(static_cast<DWORD>(lparam)));
      return 0;
    case UDM_SETRANGE32:
      c.range_min = static_cast<int>(wparam);
      c.range_max = static_cast<int>(lparam);
      return 0;
    case UDM_GETRANGE:
      return MAKELONG(static_cast<WORD>(c.range_max), static_cast<WORD>(c.range_min));
    case UDM_GETRANGE32:
      if (wparam != 0) *reinterpret_cast<int*>(wparam) = c.range_min;
      if (lparam != 0) *reinterpret_cast<int*>(lparam) = c.range_max;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      const int old = c.position;
      const int v = msg == UDM_SETPOS ? static_cast<SHORT>(LOWORD(static_cast<DWORD>(lparam)))
                                      : static_cast<int>(lparam);
      // The new position is clamped into the range whichever order its ends were given in; the old
      // position is returned.
      c.position = std::clamp(v, std::min(c.range_min, c.range_max), std::max(c.range_min, c.range_max));
      show_in_buddy(w);
      notify_changed(hwnd);
      return old;
    }
    case UDM_GETPOS:
      // Reads the buddy first, so a number typed into it counts.
      read_buddy(w);
      return MAKELONG(static_cast<WORD>(c.position), 0);
    case UDM_GETPOS32:
      read_buddy(w);
      // The error flag is always FALSE.
      if (lparam != 0) *reinterpret_cast<BOOL*>(lparam) = FALSE;
      return c.position;
    case UDM_SETBUDDY: {
      const auto old = reinterpret_cast<LRESULT>(c.buddy);
      c.buddy = reinterpret_cast<HWND>(wparam);
      return old;
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(c.buddy);
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

// ---- scroll bar and track bar ------------------------------------------------------------------------

LRESULT scroll_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr) return 0;
  auto& c = w->control;
  switch (msg) {
    case SBM_SETRANGE:
      // A new range clamps the current position into it at once, unlike the up-down.
      c.range_min = static_cast<int>(wparam);
      c.range_max = static_cast<int>(lparam);
      c.position =
          std::clamp(c.position, std::min(c.range_min, c.range_max), std::max(c.range_min, c.range_max));
      notify_changed(hwnd);
      return 0;
    case SBM_GETRANGE:
      if (wparam != 0) *reinterpret_cast<int*>(wparam) = c.range_min;
      if (lparam != 0) *reinterpret_cast<int*>(lparam) = c.range_max;
      return 0;
    case SBM_SETPOS: {
      const int old = c.position;
      c.position = std::clamp(static_cast<int>(wparam), std::min(c.range_min, c.range_max),
                              std::max(c.range_min, c.range_max));
      notify_changed(hwnd);
      return old;
    }
    case SBM_GETPOS:
      return c.position;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

LRESULT trackbar_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr) return 0;
  auto& c = w->control;
  switch (msg) {
    // Here the low word is the minimum and the high word the maximum, the reverse of UDM_SETRANGE.
    // Every setter falls through to the clamp and repaint below.
    case TBM_SETRANGE:
      c.range_min = static_cast<SHORT>(LOWORD(static_cast<DWORD>(lparam)));
      c.range_max = static_cast<SHORT>(HIWORD(static_cast<DWORD>(lparam)));
      break;
    case TBM_SETRANGEMIN:
      c.range_min = static_cast<int>(lparam);
      break;
    case TBM_SETRANGEMAX:
      c.range_max = static_cast<int>(lparam);
      break;
    case TBM_SETPOS:
      c.position = static_cast<int>(lparam);
      break;
    case TBM_GETPOS:
      return c.position;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
  c.position = std::clamp(c.position, std::min(c.range_min, c.range_max), std::max(c.range_min, c.range_max));
  notify_changed(hwnd);
  return 0;
}

// A person moved a scroll bar or a track bar. A scroll bar leaves its position to the program (it
// answers WM_HSCROLL with SetScrollPos); a track bar moves its thumb itself first.
bool person_scrolls(HWND hwnd, WORD code, int position) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr || (w->style & WS_DISABLED) || w->parent == nullptr) return false;
  const bool track = is_class(w, TRACKBAR_CLASS);
  if (!track && !is_class(w, WC_SCROLLBAR)) return false;
  if (track) {
    // Track-bar steps: a line moves by 1, a page by 10, thumb codes take position, and top and
    // bottom go to the range ends. Other codes keep p. Example: position 5, range 0..10 and
    // SB_PAGEDOWN give 15, clamped to 10.
    int p = w->control.position;
    if (code == SB_LINEDOWN) ++p;
    if (code == SB_LINEUP) --p;
    if (code == SB_PAGEDOWN) p += 10;
    if (code == SB_PAGEUP) p -= 10;
    if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) p = position;
    if (code == SB_TOP) p = w->control.range_min;
    if (code == SB_BOTTOM) p = w->control.range_max;
    w->control.position = std::clamp(p, std::min(w->control.range_min, w->control.range_max),
                                     std::max(w->control.range_min, w->control.range_max));
    notify_changed(hwnd);
  }
  // A track bar always sends WM_HSCROLL; a scroll bar chooses by SBS_VERT. wParam carries the
  // position argument cut to 16 bits, not the moved position.
  const UINT msg = !track && (w->style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  SendMessage(w->parent, msg, MAKEWPARAM(code, static_cast<WORD>(position)), reinterpret_cast<LPARAM>(hwnd));
  return true;
}

LRESULT tab_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace nx::ui::detail

using namespace nx::ui::detail;

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL) {
  // Only SB_CTL, a scroll-bar control, is handled; other bars return 0. The redraw flag is
  // ignored, and the result is the previous position.
  if (bar != SB_CTL) return 0;
  return static_cast<int>(SendMessage(hwnd, SBM_SETPOS, static_cast<WPARAM>(pos), TRUE));
}

int GetScrollPos(HWND hwnd, int bar) {
  if (bar != SB_CTL) return 0;
  return static_cast<int>(SendMessage(hwnd, SBM_GETPOS, 0, 0));
}

BOOL SetScrollRange(HWND hwnd, int bar, int lo, int hi, BOOL) {
  // Fails for bars other than SB_CTL and for handles that aren't found.
  if (bar != SB_CTL || find(hwnd) == nullptr) return FALSE;
  SendMessage(hwnd, SBM_SETRANGE, static_cast<WPARAM>(lo), hi);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* lo, int* hi) {
  if (bar != SB_CTL || find(hwnd) == nullptr) return FALSE;
  // The lo and hi pointers are passed straight through; a null pointer is left unwritten by
  // SBM_GETRANGE.
  SendMessage(hwnd, SBM_GETRANGE, reinterpret_cast<WPARAM>(lo), reinterpret_cast<LPARAM>(hi));
  return TRUE;
}
