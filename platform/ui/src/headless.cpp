// The headless front end: nothing is shown; dialogs are driven by control id and read back.
#include <mutex>

#include "nx/ui-headless.h"
#include "ui-frontends.h"
#include "ui-private.h"

namespace nx::ui::headless {
namespace {

std::mutex hook_mutex;  // guards g_hook
// Set by on_modal and run for each modal dialog; headless_run_modal copies it under the lock and
// calls it unlocked.
std::function<void(HWND)> g_hook;

HWND control(HWND dialog, int id) {
  return GetDlgItem(dialog, id);
}

}  // namespace

void on_modal(std::function<void(HWND dialog)> hook) {
  std::lock_guard lock(hook_mutex);
  g_hook = std::move(hook);
}

// Refuses disabled or hidden controls. BM_CLICK takes the same path as a mouse click, so the
// dialog procedure sees the command.
bool click(HWND dialog, int id) {
  const HWND h = control(dialog, id);
  if (h == nullptr || !IsWindowEnabled(h) || !IsWindowVisible(h)) return false;
  SendMessage(h, BM_CLICK, 0, 0);
  return true;
}

// Focus moves to the control first, so the typed text arrives as it would from a person at that
// control.
bool type(HWND dialog, int id, std::u16string_view text) {
  const HWND h = control(dialog, id);
  if (h == nullptr || !IsWindowEnabled(h)) return false;
  if (GetFocus() != h) SetFocus(h);
  detail::person_types(h, text);
  return true;
}

bool select(HWND dialog, int id, int index) {
  const HWND h = control(dialog, id);
  if (h == nullptr) return false;
  detail::Window* w = detail::find_quiet(h);
  // List views select a row; other controls go through the generic selection.
  if (detail::is_class(w, WC_LISTVIEW)) return detail::person_selects_row(h, index);
  return detail::person_selects(h, index);
}

bool focus(HWND dialog, int id) {
  const HWND h = control(dialog, id);
  if (h == nullptr || !IsWindowEnabled(h)) return false;
  SetFocus(h);
  return true;
}

// Forward Tab goes through IsDialogMessage's own handling. Backward steps use GetNextDlgTabItem
// directly, since IsDialogMessage only moves forward. The key is addressed to the focused window,
// or to the dialog if nothing has focus.
bool tab(HWND dialog, bool backwards) {
  MSG m{GetFocus() != nullptr ? GetFocus() : dialog, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  if (backwards) {
    const HWND prev = GetNextDlgTabItem(dialog, GetFocus(), TRUE);
    if (prev == nullptr) return false;
    SetFocus(prev);
    return true;
  }
  return IsDialogMessage(dialog, &m) != FALSE;
}

bool key(HWND dialog, WPARAM virtual_key) {
  MSG m{GetFocus() != nullptr ? GetFocus() : dialog, WM_KEYDOWN, virtual_key, 0, 0, {}};
  // Enter clicks the default button and Escape clicks Cancel. Other keys are dispatched to the
  // focused window. False means the target is outside the dialog.
  return IsDialogMessage(dialog, &m) != FALSE;
}

bool scroll(HWND dialog, int id, WORD code, int position) {
  const HWND h = control(dialog, id);
  return h != nullptr && detail::person_scrolls(h, code, position);
}

bool spin(HWND dialog, int id, int delta) {
  const HWND h = control(dialog, id);
  return h != nullptr && detail::person_spins(h, delta);
}

bool close(HWND dialog) {
  if (!IsWindow(dialog)) return false;
  // dialog_window_proc posts the Cancel click, so it takes effect only when messages are next
  // processed.
  SendMessage(dialog, WM_CLOSE, 0, 0);
  return true;
}

bool choose_page(HWND sheet, int index) {
  return detail::sheet_select_page(sheet, index);
}

bool press(HWND sheet, int button_id) {
  const HWND h = control(sheet, button_id);
  if (h == nullptr || !IsWindowEnabled(h)) return false;
  SendMessage(h, BM_CLICK, 0, 0);
  return true;
}

HWND current_page(HWND sheet) {
  return detail::sheet_current_page(sheet);
}

// An unknown id gives a default ControlState. For a combo box, text is the selected item's text,
// and items lists both list entries and the first cell of each list-view row.
ControlState state(HWND dialog, int id) {
  ControlState s;
  const HWND h = control(dialog, id);
  detail::Window* w = detail::find_quiet(h);
  if (w == nullptr) return s;
  s.hwnd = h;
  s.parent = w->parent;
  s.id = w->id;
  s.kind = w->cls->name;
  s.text = w->text;
  if (detail::is_class(w, WC_COMBOBOX) && w->control.selection >= 0 &&
      w->control.selection < static_cast<int>(w->control.items.size()))
    s.text = w->control.items[static_cast<std::size_t>(w->control.selection)].text;
  s.rect = w->rect;
  s.visible = IsWindowVisible(h) != FALSE;
  s.enabled = !(w->style & WS_DISABLED);
  s.focused = GetFocus() == h;
  s.checked = w->control.check;
  s.selection = w->control.selection;
  for (const auto& item : w->control.items) s.items.push_back(item.text);
  for (const auto& row : w->control.rows) s.items.push_back(row.cells.empty() ? u"" : row.cells[0]);
  s.position = w->control.position;
  s.range_min = w->control.range_min;
  s.range_max = w->control.range_max;
  s.password = detail::is_class(w, WC_EDIT) && (w->style & ES_PASSWORD);
  s.style = w->style;
  s.limit = detail::is_class(w, WC_EDIT) ? w->control.limit : 0;
  s.columns = w->control.columns;
  for (const auto& row : w->control.rows) s.cells.push_back(row.cells);
  return s;
}

std::vector<ControlState> controls(HWND dialog) {
  std::vector<ControlState> out;
  detail::Window* w = detail::find_quiet(dialog);
  if (w == nullptr) return out;
  // Works on a copy of the children list rather than the live one.
  const std::vector<HWND> kids = w->children;
  for (HWND c : kids) out.push_back(state(dialog, GetDlgCtrlID(c)));
  return out;
}

namespace {

// Flattens nested dialogs, such as sheet pages, into one list and skips hidden windows along with
// everything under them. Rects become relative to the top window by summing origins: a page at
// (10,20) holding a control at (5,5) gives (15,25).
void collect(HWND parent, POINT origin, std::vector<ControlState>* out) {
  detail::Window* w = detail::find_quiet(parent);
  if (w == nullptr) return;
  const std::vector<HWND> kids = w->children;
  for (HWND c : kids) {
    detail::Window* cw = detail::find_quiet(c);
    if (cw == nullptr || !(cw->style & WS_VISIBLE)) continue;
    const POINT o{origin.x + cw->rect.left, origin.y + cw->rect.top};
    if (cw->dialog) {
      collect(c, o, out);
      continue;
    }
    ControlState s = state(parent, cw->id);
    s.rect = RECT{o.x, o.y, o.x + (cw->rect.right - cw->rect.left), o.y + (cw->rect.bottom - cw->rect.top)};
    out->push_back(std::move(s));
  }
}

}  // namespace

std::vector<ControlState> tree(HWND top) {
  std::vector<ControlState> out;
  collect(top, POINT{0, 0}, &out);
  return out;
}

}  // namespace nx::ui::headless

namespace nx::ui::detail {
namespace {

// Runs the hook in place of a message loop. True tells run_modal_loop the dialog is done. False,
// when the hook left it open, makes it pump messages normally.
bool headless_run_modal(HWND dialog) {
  std::function<void(HWND)> hook;
  {
    std::lock_guard lock(headless::hook_mutex);
    hook = headless::g_hook;
  }
  if (hook) hook(dialog);
  Window* w = find_quiet(dialog);
  return w == nullptr || w->ended;
}

}  // namespace

const FrontEnd& headless_front_end() {
  // can_answer is true, so dialogs are driven rather than cancelled.
  static const FrontEnd fe{.kind = FrontEndKind::Headless,
                           .name = "headless",
                           .run_modal = headless_run_modal,
                           .can_answer = true};
  return fe;
}

}  // namespace nx::ui::detail
