// Driving windows without a person: what tests and unattended programs use to click, type, choose
// and read dialogs by control id, and to take a picture of a window.
//
// Input arrives as the messages a person's action would cause (BM_CLICK, text change with
// EN_CHANGE, CB_SETCURSEL with CBN_SELCHANGE, focus changes with EN_KILLFOCUS/EN_SETFOCUS), so the
// dialog procedures see what they would see on Windows. Call these on the thread that owns the
// dialog — from a modal hook (on_modal) or between messages of a modeless dialog.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "nx/winuser.h"

namespace nx::ui::headless {

// Called on the dialog's thread when a modal loop starts for a dialog (or a sheet, or a message
// box); it may drive the dialog and end it. Replaces the previous hook; nullptr removes it. A
// modal dialog that nobody ends under the headless front end stays open until its program ends
// it (e.g. with a timer), as on a screen.
void on_modal(std::function<void(HWND dialog)> hook);

bool click(HWND dialog, int id);                           // button, check, radio, link
bool type(HWND dialog, int id, std::u16string_view text);  // replaces the edit's text
bool select(HWND dialog, int id, int index);               // drop-down, list box, list view row
bool focus(HWND dialog, int id);
bool tab(HWND dialog, bool backwards = false);                  // moves the focus as the Tab key does
bool key(HWND dialog, WPARAM virtual_key);                      // Enter, Escape through IsDialogMessage
bool scroll(HWND dialog, int id, WORD code, int position = 0);  // WM_HSCROLL/WM_VSCROLL
bool spin(HWND dialog, int id, int delta);  // an up-down's arrow: UDN_DELTAPOS, then the buddy
bool close(HWND dialog);                    // WM_CLOSE, as the window's close box
// Property sheets: choose a tab, press OK/Cancel/Apply.
bool choose_page(HWND sheet, int index);
bool press(HWND sheet, int button_id);  // IDOK, IDCANCEL, ID_PSAPPLY

struct ControlState {
  HWND hwnd = nullptr;
  HWND parent = nullptr;  // the dialog (or page) the control belongs to
  int id = 0;
  std::u16string kind;  // class name
  std::u16string text;
  RECT rect{};  // in the dialog's client coordinates, pixels
  bool visible = false;
  bool enabled = false;
  bool focused = false;
  int checked = 0;     // buttons
  int selection = -1;  // combo, list, list view
  std::vector<std::u16string> items;
  int position = 0;  // up-down, scroll bar, track bar
  int range_min = 0, range_max = 0;
  bool password = false;
  DWORD style = 0;  // the window's style bits: what a front end needs to pick a look
  int limit = 0;    // edit: most characters the person may enter
  // list view: column headings and every row's cells, in the model's order
  std::vector<std::u16string> columns;
  std::vector<std::vector<std::u16string>> cells;
};
ControlState state(HWND dialog, int id);
std::vector<ControlState> controls(HWND dialog);
// Every visible control of a top-level window and of the dialogs inside it (a sheet's pages), with
// rectangles in the top-level window's client coordinates; child dialogs are not listed
// themselves.
std::vector<ControlState> tree(HWND top);
// The window's current page of a sheet, or nullptr.
HWND current_page(HWND sheet);

// Draws the whole window as a person would see it (controls, then the program's own painting and
// owner-drawn controls) and writes it as PNG. False with a message in `error`.
bool render_png(HWND window, const std::filesystem::path& file, std::string* error);

}  // namespace nx::ui::headless
