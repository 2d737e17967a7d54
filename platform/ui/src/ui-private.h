// The window manager's records: windows, classes, per-thread queues.
//
// Lock rules: `windows_mutex()` guards the window table, the class table and the queue table (the
// maps, not the records' contents). A window's record is read and changed only by the thread that
// owns the window, as on Windows; other threads reach it through SendMessage and PostMessage.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nx/lasterror.h"
#include "nx/prsht.h"
#include "nx/ui-resources.h"
#include "nx/wingdi.h"
#include "nx/winuser.h"

namespace nx::ui::detail {

struct WindowClass {
  std::u16string name;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  UINT style = 0;
  HBRUSH background = nullptr;
  bool system = false;  // a control class of ours
};

struct ListItem {
  std::u16string text;
  LPARAM data = 0;
};

struct ListViewRow {
  std::vector<std::u16string> cells;
  LPARAM data = 0;
  UINT state = 0;
};

// What a control holds besides its text. One record for every kind keeps the code flat: a field
// that does not belong to the window's kind stays at its default.
struct ControlData {
  // buttons
  int check = BST_UNCHECKED;
  // combo box, list box, list view
  std::vector<ListItem> items;
  int selection = -1;
  // edit
  int limit = 30000;         // characters
  std::u16string undo_text;  // the text before the last change
  bool can_undo = false;
  DWORD sel_start = 0, sel_end = 0;  // characters
  bool modified = false;
  // up-down, scroll bar, track bar
  int position = 0;
  int range_min = 0, range_max = 100;
  HWND buddy = nullptr;
  // list view
  std::vector<std::u16string> columns;
  std::vector<int> column_widths;
  std::vector<ListViewRow> rows;
  DWORD lv_ex_style = 0;
  // picture
  HBITMAP image = nullptr;
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<const WindowClass> cls;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  DWORD style = 0, ex_style = 0;
  std::u16string text;
  RECT rect{};            // a child: in its parent's client coordinates; a top-level window: on the screen
  HWND parent = nullptr;  // the parent of a child
  HWND owner = nullptr;   // the owner of a top-level window
  int id = 0;             // a child's control id
  std::vector<HWND> children;  // creation order = tab order
  DWORD thread = 0;
  LONG_PTR user_data = 0;  // GWLP_USERDATA
  HFONT font = nullptr;
  // dialogs
  bool dialog = false;
  DLGPROC dlg_proc = nullptr;
  LONG_PTR dlg_result = 0;  // DWLP_MSGRESULT
  LONG_PTR dlg_user = 0;    // DWLP_USER
  bool ended = false;
  INT_PTR end_result = 0;
  int base_x = 0, base_y = 0;  // the template font's dialog base units (pixels)
  HWND focus = nullptr;        // the child that has (or last had) the focus
  const DialogTemplate* from_template = nullptr;
  // painting
  bool invalid = false;
  HBITMAP picture = nullptr;  // a top-level window's pixels (client area, 24 bpp)
  int paint_depth = 0;
  // system menu items removed
  std::vector<UINT> removed_commands;
  bool topmost = false;
  bool published = false;
  bool destroying = false;
  ControlData control;
  // a property sheet's own record (nullptr for other windows)
  struct Sheet* sheet = nullptr;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  std::uint64_t due;  // ms on the monotonic clock
};

struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  LRESULT result = 0;
  bool done = false;
};

struct ThreadQueue {
  DWORD thread = 0;
  std::mutex mutex;  // guards everything below
  std::condition_variable wakeup;
  std::deque<MSG> posted;
  std::deque<SentMessage*> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quit_code = 0;
  UINT_PTR next_thread_timer = 1;
};

std::recursive_mutex& windows_mutex();
// The record of a window of any thread, or nullptr (ERROR_INVALID_WINDOW_HANDLE set).
Window* find(HWND hwnd);
Window* find_quiet(HWND hwnd);
// The thread that owns a window (0 when there is none), read under the table's lock: what another
// thread may ask about a window it does not own.
DWORD thread_of(HWND hwnd);
// Every window handle (for FindWindow and the front ends).
std::vector<HWND> all_windows();
std::shared_ptr<const WindowClass> find_class(std::u16string_view name);
void register_system_classes();
ThreadQueue& queue_of(DWORD thread);
ThreadQueue& my_queue();
void wake(ThreadQueue& q);

// The top-level window a window belongs to (itself for a top-level window).
HWND top_of(HWND hwnd);
// Tells the front end that a top-level window's picture or a control changed.
void notify_changed(HWND hwnd);
// Calls the window's procedure (dialogs: through the dialog manager).
LRESULT call_proc(Window* w, UINT msg, WPARAM wparam, LPARAM lparam);
// Sends WM_COMMAND or WM_NOTIFY from a control to its parent.
void notify_parent(HWND control, WORD code);
LRESULT notify_parent_nm(HWND control, UINT code, NMHDR* header);
// The procedure of the dialog manager (DefDlgProc).
LRESULT dialog_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Control procedures.
LRESULT button_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT static_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT edit_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT combo_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT list_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT updown_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT scroll_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT trackbar_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT listview_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT tab_proc(HWND, UINT, WPARAM, LPARAM);
bool is_class(const Window* w, std::u16string_view name);
DWORD button_type(const Window* w);

// Dialogs from a template (also templates made at run time, such as a message box's).
HWND create_dialog(const DialogTemplate& t, HINSTANCE instance, HWND parent, DLGPROC proc, LPARAM param,
                   bool as_child);
INT_PTR modal_dialog(const DialogTemplate& t, HINSTANCE instance, HWND parent, DLGPROC proc, LPARAM param);
// What a person does to a control, with the notifications that follow.
void person_types(HWND edit, std::u16string_view text);
bool person_selects(HWND combo_or_list, int index);
bool person_selects_row(HWND list_view, int index);
bool person_spins(HWND updown, int delta);
bool person_scrolls(HWND bar, WORD code, int position);
bool sheet_select_page(HWND sheet, int index);
HWND sheet_current_page(HWND sheet);
// Runs a modal loop for the window until it ended (EndDialog) or WM_QUIT came (posted again).
void run_modal_loop(HWND dialog);
// Paints a top-level window's picture now (background, its own WM_PAINT, controls, owner-drawn).
void repaint_now(HWND top);
// Removes the window's remote socket (destroying a published window).
void withdraw_window(HWND hwnd);
// Remote windows: a handle for a window of another process found by FindWindow; posting to it.
HWND find_remote_window(std::u16string_view cls, std::u16string_view title, bool any_class, bool any_title);
bool is_remote(HWND hwnd);
bool post_remote(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The sockets of published windows of this thread: their datagrams become posted messages.
void drain_remote(DWORD thread);
std::vector<int> remote_fds(DWORD thread);

std::uint64_t now_ms();

}  // namespace nx::ui::detail
