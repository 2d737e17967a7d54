// The list view in report style: columns, rows of sub-item texts with item data, one selected row.
#include <algorithm>

#include "nx/commctrl.h"
#include "nx/strings.h"
#include "ui-private.h"

namespace nx::ui::detail {
namespace {

// Copies at most max - 1 characters and always ends with a terminator. For example, "Report" with
// max 4 writes "Rep" and then 0. A null buffer, or a max of zero or less, writes nothing.
void copy_out(const std::u16string& s, LPWSTR out, int max) {
  if (out == nullptr || max <= 0) return;
  const std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(max - 1));
  std::copy_n(s.data(), n, out);
  out[n] = 0;
}

// Builds an LVN_ITEMCHANGED notice that reports only a state change (uChanged is LVIF_STATE),
// carrying the row's item data, and hands it to notify_parent_nm for the parent.
void tell_selection(HWND hwnd, int item, UINT new_state, UINT old_state, LPARAM data) {
  NMLISTVIEW nm{};
  nm.iItem = item;
  nm.uNewState = new_state;
  nm.uOldState = old_state;
  nm.uChanged = LVIF_STATE;
  nm.lParam = data;
  notify_parent_nm(hwnd, LVN_ITEMCHANGED, &nm.hdr);
}

// Sets the state bits of one row (or all rows for index -1) and reports every change.
void set_state(HWND hwnd, int index, UINT state, UINT mask) {
  // The window is looked up again after every notice below, because the parent's handler may
  // destroy the list view. A failed lookup ends the call at once, without the final change notice.
  Window* w = find_quiet(hwnd);
  if (w == nullptr) return;
  auto& rows = w->control.rows;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    if (index != -1 && i != index) continue;
    // Only the bits in mask change. For example, a row with state 0x1, given state 0x2 and mask
    // 0x2, becomes (0x1 & ~0x2) | 0x2 = 0x3.
    UINT next = (rows[i].state & ~mask) | (state & mask);
    // One selected row at a time.
    if ((next & LVIS_SELECTED) && (w->style & LVS_SINGLESEL)) {
      // Other selected rows are cleared and reported first, so the parent sees the old selection
      // leave before the new one arrives.
      for (int j = 0; j < static_cast<int>(rows.size()); ++j) {
        if (j != i && (rows[j].state & LVIS_SELECTED)) {
          const UINT old = rows[j].state;
          rows[j].state &= ~LVIS_SELECTED;
          tell_selection(hwnd, j, rows[j].state, old, rows[j].data);
          if ((w = find_quiet(hwnd)) == nullptr) return;
        }
      }
    }
    // A row whose bits come out the same sends no notice and leaves selection untouched.
    if (next != rows[i].state) {
      const UINT old = rows[i].state;
      rows[i].state = next;
      // selection follows the row most recently given the selected bit. Clearing that bit on the
      // row it names sets it to -1; clearing it on any other row leaves it alone.
      w->control.selection =
          (next & LVIS_SELECTED) ? i : (w->control.selection == i ? -1 : w->control.selection);
      tell_selection(hwnd, i, next, old, rows[i].data);
      if ((w = find_quiet(hwnd)) == nullptr) return;
    }
  }
  // One change notice covers the whole call and comes after all the per-row notices.
  notify_changed(hwnd);
}

}  // namespace

// Selects and focuses a row through set_state, as a click would, so the parent gets the same
// LVN_ITEMCHANGED notices. Returns false for an unknown window, a window that is not a list view,
// or an index outside the rows.
bool person_selects_row(HWND hwnd, int index) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr || !is_class(w, WC_LISTVIEW) || index < 0 ||
      index >= static_cast<int>(w->control.rows.size()))
    return false;
  set_state(hwnd, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  return true;
}

LRESULT listview_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr) return 0;
  auto& c = w->control;
  // count is the row count on entry to the message. The cases that change the rows do not use it
  // afterwards.
  const int count = static_cast<int>(c.rows.size());
  switch (msg) {
    case LVM_INSERTCOLUMNW: {
      const auto* col = reinterpret_cast<const LVCOLUMNW*>(lparam);
      if (col == nullptr) return -1;
      // The position is clamped to the current columns. For example, wparam 9 with 2 columns
      // inserts at 2 and returns 2, and a negative wparam inserts at 0.
      const int at = std::clamp(static_cast<int>(wparam), 0, static_cast<int>(c.columns.size()));
      c.columns.insert(c.columns.begin() + at, (col->mask & LVCF_TEXT) && col->pszText != nullptr
                                                   ? std::u16string(col->pszText)
                                                   : u"");
      // Without LVCF_WIDTH a column is 80 wide, the same fallback draw_listview uses.
      c.column_widths.insert(c.column_widths.begin() + at, (col->mask & LVCF_WIDTH) ? col->cx : 80);
      notify_changed(hwnd);
      return at;
    }
    case LVM_INSERTITEMW: {
      const auto* it = reinterpret_cast<const LVITEMW*>(lparam);
      // Only the first cell can be given at insertion. Sub-items are set afterwards with
      // LVM_SETITEMTEXTW or LVM_SETITEMW.
      if (it == nullptr || it->iSubItem != 0) return -1;
      const int at = std::clamp(it->iItem, 0, count);
      ListViewRow row;
      // A new row has one empty cell per column, and at least one cell when there are no columns.
      row.cells.resize(std::max<std::size_t>(1, c.columns.size()));
      if ((it->mask & LVIF_TEXT) && it->pszText != nullptr) row.cells[0] = it->pszText;
      if (it->mask & LVIF_PARAM) row.data = it->lParam;
      // Initial state bits are stored directly rather than through set_state, so no notice is sent
      // and other rows keep their selection.
      if (it->mask & LVIF_STATE) row.state = it->state & it->stateMask;
      c.rows.insert(c.rows.begin() + at, std::move(row));
      // Keeps selection on the same row: with selection 3, inserting at 2 makes it 4, while
      // inserting at 4 leaves it 3.
      if (c.selection >= at) ++c.selection;
      notify_changed(hwnd);
      return at;
    }
    case LVM_SETITEMTEXTW:
    case LVM_SETITEMW: {
      const auto* it = reinterpret_cast<const LVITEMW*>(lparam);
      // LVM_SETITEMTEXTW takes the row from wparam, and LVM_SETITEMW takes it from the structure's
      // iItem.
      const int index = msg == LVM_SETITEMTEXTW ? static_cast<int>(wparam) : (it != nullptr ? it->iItem : -1);
      // The sub-item must lie in 0..63, so a row never grows past 64 cells.
      if (it == nullptr || index < 0 || index >= count || it->iSubItem < 0 || it->iSubItem > 63) return FALSE;
      auto& row = c.rows[static_cast<std::size_t>(index)];
      if (msg == LVM_SETITEMTEXTW || (it->mask & LVIF_TEXT)) {
        // Cells grow on demand: setting sub-item 5 on a row with 2 cells resizes it to 6, and the
        // new cells are empty.
        if (row.cells.size() <= static_cast<std::size_t>(it->iSubItem))
          row.cells.resize(static_cast<std::size_t>(it->iSubItem) + 1);
        row.cells[static_cast<std::size_t>(it->iSubItem)] = it->pszText != nullptr ? it->pszText : u"";
      }
      // LVM_SETITEMW applies text and item data only. State bits change only through
      // LVM_SETITEMSTATE.
      if (msg == LVM_SETITEMW && (it->mask & LVIF_PARAM)) row.data = it->lParam;
      notify_changed(hwnd);
      return TRUE;
    }
    case LVM_GETITEMTEXTW: {
      auto* it = reinterpret_cast<LVITEMW*>(lparam);
      const int index = static_cast<int>(wparam);
      if (it == nullptr || index < 0 || index >= count || it->iSubItem < 0) return 0;
      const auto& cells = c.rows[static_cast<std::size_t>(index)].cells;
      // A sub-item beyond the row's cells reads as empty text.
      const std::u16string s = static_cast<std::size_t>(it->iSubItem) < cells.size()
                                   ? cells[static_cast<std::size_t>(it->iSubItem)]
                                   : u"";
      copy_out(s, it->pszText, it->cchTextMax);
      // Returns the characters copied, without the terminator. For example, "Name" with cchTextMax
      // 3 copies "Na" and returns 2.
      return static_cast<LRESULT>(std::min<std::size_t>(
          s.size(), it->cchTextMax > 0 ? static_cast<std::size_t>(it->cchTextMax - 1) : 0));
    }
    case LVM_GETITEMW: {
      auto* it = reinterpret_cast<LVITEMW*>(lparam);
      if (it == nullptr || it->iItem < 0 || it->iItem >= count) return FALSE;
      const auto& row = c.rows[static_cast<std::size_t>(it->iItem)];
      if (it->mask & LVIF_PARAM) it->lParam = row.data;
      // Only the bits asked for in stateMask are returned.
      if (it->mask & LVIF_STATE) it->state = row.state & it->stateMask;
      if (it->mask & LVIF_TEXT) {
        // A negative sub-item reads the first cell.
        const std::size_t sub = static_cast<std::size_t>(std::max(it->iSubItem, 0));
        copy_out(sub < row.cells.size() ? row.cells[sub] : u"", it->pszText, it->cchTextMax);
      }
      return TRUE;
    }
    case LVM_DELETEITEM: {
      const int index = static_cast<int>(wparam);
      if (index < 0 || index >= count) return FALSE;
      c.rows.erase(c.rows.begin() + index);
      // Deleting the selected row clears selection, and a selection after the deleted row moves
      // down by one.
      if (c.selection == index) c.selection = -1;
      if (c.selection > index) --c.selection;
      notify_changed(hwnd);
      return TRUE;
    }
    case LVM_DELETEALLITEMS:
      c.rows.clear();
      c.selection = -1;
      notify_changed(hwnd);
      return TRUE;
    case LVM_GETITEMCOUNT:
      return count;
    case LVM_GETNEXTITEM: {
      // Searches forward from the row after wparam, so -1 starts at row 0. With LVNI_SELECTED it
      // returns the next selected row, otherwise simply the next row. Returns -1 when none is
      // left.
      for (int i = static_cast<int>(wparam) + 1; i < count; ++i)
        if (!(lparam & LVNI_SELECTED) || (c.rows[static_cast<std::size_t>(i)].state & LVIS_SELECTED))
          return i;
      return -1;
    }
    case LVM_SETITEMSTATE: {
      const auto* it = reinterpret_cast<const LVITEMW*>(lparam);
      if (it == nullptr) return FALSE;
      // A wparam of -1 applies the bits to every row (see set_state).
      set_state(hwnd, static_cast<int>(wparam), it->state, it->stateMask);
      return TRUE;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD old = c.lv_ex_style;
      // A zero mask means all bits. For example, wparam 0 with lparam 0x20 sets the style to
      // exactly 0x20. The previous style is returned.
      const DWORD mask = wparam != 0 ? static_cast<DWORD>(wparam) : 0xFFFFFFFFu;
      c.lv_ex_style = (c.lv_ex_style & ~mask) | (static_cast<DWORD>(lparam) & mask);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return c.lv_ex_style;
    // These messages are accepted and answered TRUE with no effect, since the view neither scrolls
    // nor draws images.
    case LVM_ENSUREVISIBLE:
    case LVM_SCROLL:
    case LVM_SETIMAGELIST:
      return TRUE;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

}  // namespace nx::ui::detail
