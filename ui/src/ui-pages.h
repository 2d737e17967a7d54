// What the Basic, Paper and Layout pages share: the session of a page, list filling, the
// validated number of the numeric edits, moving controls round hidden ones, redrawing.
#pragma once

#include <initializer_list>
#include <span>
#include <string>

#include "nx/prsht.h"
#include "nx/uidrv-pages.h"

namespace nx::ui {

// The session record of a page (its PROPSHEETPAGEW's parameter), or null.
UIDATA* page_session(HWND page);
// The sheet's common handling of OK, Apply, Cancel and Help for a page.
INT_PTR page_notify(HWND page, const PSHNOTIFY* n);

// Per-page switches kept in the page window's user data: controls moved round hidden ones (once
// per page window), and "the page is writing its own controls" (notifications are not the
// person's then and change nothing).
inline constexpr LONG_PTR kPageFilling = 0x1;
bool page_flag(HWND page, LONG_PTR flag);
void set_page_flag(HWND page, LONG_PTR flag, bool on);
// True the first time it is asked for `flag` on this page window.
bool first_time(HWND page, LONG_PTR flag);

class Filling {
 public:
  explicit Filling(HWND page) : page_(page), was_(page_flag(page, kPageFilling)) {
    set_page_flag(page, kPageFilling, true);
  }
  ~Filling() { set_page_flag(page_, kPageFilling, was_); }
  Filling(const Filling&) = delete;
  Filling& operator=(const Filling&) = delete;

 private:
  HWND page_;
  bool was_;
};

struct ListEntry {
  int value;
  std::u16string text;
};
// Fills a combo box with the entries (value as item data) and selects the one equal to `current`
// (none when no entry is). The count.
int fill_combo(HWND page, int id, std::span<const ListEntry> entries, int current);
// Item data of the combo box's selection; `otherwise` when nothing is selected.
int combo_value(HWND page, int id, int otherwise);
// Selects the item whose data is `value`; false when there is none.
bool select_value(HWND page, int id, int value);

// The value of a numeric edit between `lo` and `hi` after a notification `code` of it (EN_CHANGE
// or EN_KILLFOCUS); false when nothing is taken. The edit may be rewritten.
bool valid_number(HWND page, int id, WORD code, int lo, int hi, int* value);

// Grows (negative: shrinks) a control by `pixels` in height, and moves controls down (negative: up).
void resize_control(HWND page, int id, int pixels);
void move_controls(HWND page, std::initializer_list<int> ids, int pixels);
void show_controls(HWND page, std::initializer_list<int> ids, bool shown);

// The sheet's Apply button follows a change of the page.
void mark_changed(HWND page);
// Asks the owner-drawn controls to draw again.
void redraw(HWND page, std::initializer_list<int> ids);
void redraw_preview_and_icons(HWND page);

// English user texts of the lists and the size units (the other languages are not available yet).
std::u16string paper_name(const PAPERFORMAT& p);

}  // namespace nx::ui
