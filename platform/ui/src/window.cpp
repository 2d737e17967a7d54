// Window classes and windows: creation, destruction, the table of handles, geometry and the
// simple properties (text, style, visibility, enabled, long values, focus).
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "nx/strings.h"
#include "nx/ui-frontend.h"
#include "ui-private.h"

namespace nx::ui::detail {
namespace {

// Windows are keyed by their handle value. Each record is owned through unique_ptr, so a Window*
// stays valid until delete_window_record erases it.
struct Tables {
  std::map<ULONG_PTR, std::unique_ptr<Window>> windows;
  std::vector<std::shared_ptr<WindowClass>> classes;
  ULONG_PTR next_handle = 0x10000;
};

Tables& tables() {
  static Tables t;
  return t;
}

}  // namespace

// The mutex is recursive, so a thread that already holds it can lock it again. Callers read
// records after the lock is released, which the single-owner-thread rule in ui-private.h relies
// on.
std::recursive_mutex& windows_mutex() {
  static std::recursive_mutex m;
  return m;
}

// Windows marked destroying are hidden here, so nothing starts work on a window that is halfway
// through DestroyWindow.
Window* find_quiet(HWND hwnd) {
  std::lock_guard lock(windows_mutex());
  auto& t = tables();
  const auto it = t.windows.find(reinterpret_cast<ULONG_PTR>(hwnd));
  if (it == t.windows.end() || it->second->destroying) return nullptr;
  return it->second.get();
}

Window* find(HWND hwnd) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Reads only the thread field under the lock, which makes it the one query another thread may use
// on a window it does not own.
DWORD thread_of(HWND hwnd) {
  std::lock_guard lock(windows_mutex());
  auto& t = tables();
  const auto it = t.windows.find(reinterpret_cast<ULONG_PTR>(hwnd));
  if (it == t.windows.end() || it->second->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return it->second->thread;
}

// The snapshot leaves out windows being destroyed. Callers walk it without the lock and must look
// each handle up again, since it may be gone by then.
std::vector<HWND> all_windows() {
  std::lock_guard lock(windows_mutex());
  std::vector<HWND> out;
  for (const auto& [h, w] : tables().windows)
    if (!w->destroying) out.push_back(w->handle);
  return out;
}

// Registers the built-in classes first. The match is case-insensitive and ignores the instance, so
// when two instances register the same name, the earlier registration wins.
std::shared_ptr<const WindowClass> find_class(std::u16string_view name) {
  register_system_classes();
  std::lock_guard lock(windows_mutex());
  for (const auto& c : tables().classes)
    if (u16eq_ci(c->name, name)) return c;
  return nullptr;
}

bool is_class(const Window* w, std::u16string_view name) {
  return w != nullptr && w->cls != nullptr && u16eq_ci(w->cls->name, name);
}

DWORD button_type(const Window* w) {
  return w->style & BS_TYPEMASK;
}

// Climbs at most 64 parents. A deeper chain, or one that reaches a missing window, gives nullptr.
HWND top_of(HWND hwnd) {
  for (int depth = 0; depth < 64; ++depth) {
    Window* w = find_quiet(hwnd);
    if (w == nullptr) return nullptr;
    if (w->parent == nullptr) return hwnd;
    hwnd = w->parent;
  }
  return nullptr;
}

// Always marks the top-level window invalid, but tells the front end only while it is visible. The
// changed control is passed as nullptr when the change is to the top-level window itself.
void notify_changed(HWND hwnd) {
  const HWND top = top_of(hwnd);
  Window* t = find_quiet(top);
  if (t == nullptr) return;
  t->invalid = true;
  const FrontEnd& fe = front_end();
  if (fe.changed != nullptr && (t->style & WS_VISIBLE)) fe.changed(top, hwnd == top ? nullptr : hwnd);
}

LRESULT call_proc(Window* w, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (w == nullptr || w->proc == nullptr) return 0;
  return w->proc(w->handle, msg, wparam, lparam);
}

void register_system_classes() {
  static std::once_flag once;
  // call_once lets concurrent first callers agree on a single registration of the built-in control
  // classes and the dialog class, and these always come first in the class list.
  std::call_once(once, [] {
    struct Builtin {
      const char16_t* name;
      WNDPROC proc;
    };
    const Builtin builtins[] = {
        {WC_BUTTON, button_proc},    {WC_STATIC, static_proc},        {WC_EDIT, edit_proc},
        {WC_COMBOBOX, combo_proc},   {WC_LISTBOX, list_proc},         {WC_SCROLLBAR, scroll_proc},
        {UPDOWN_CLASS, updown_proc}, {TRACKBAR_CLASS, trackbar_proc}, {WC_LISTVIEW, listview_proc},
        {WC_TABCONTROL, tab_proc},   {WC_DIALOG, dialog_window_proc},
    };
    std::lock_guard lock(windows_mutex());
    for (const Builtin& b : builtins) {
      auto c = std::make_shared<WindowClass>();
      c->name = b.name;
      c->proc = b.proc;
      c->system = true;
      tables().classes.push_back(std::move(c));
    }
  });
}

// The counter is advanced before use, so the first window gets 0x10004 and the next 0x10008.
// Handles stay multiples of 4, which GetSystemMenu relies on to tag its low bit.
HWND new_window_record(std::unique_ptr<Window> w) {
  std::lock_guard lock(windows_mutex());
  auto& t = tables();
  t.next_handle += 4;
  w->handle = reinterpret_cast<HWND>(t.next_handle);
  const HWND h = w->handle;
  t.windows.emplace(t.next_handle, std::move(w));
  return h;
}

// The record is moved out under the lock and freed after the lock is released, together with the
// window's picture bitmap.
void delete_window_record(HWND hwnd) {
  std::unique_ptr<Window> gone;
  {
    std::lock_guard lock(windows_mutex());
    auto& t = tables();
    const auto it = t.windows.find(reinterpret_cast<ULONG_PTR>(hwnd));
    if (it == t.windows.end()) return;
    gone = std::move(it->second);
    t.windows.erase(it);
  }
  if (gone->picture != nullptr) DeleteObject(gone->picture);
}

std::uint64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example, 12 s and 345678901 ns give 12345 ms; the clock is monotonic, so wall-clock
  // changes do not move timer due times.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace nx::ui::detail

using namespace nx::ui::detail;

namespace nx::ui::detail {
HWND new_window_record(std::unique_ptr<Window> w);
void delete_window_record(HWND hwnd);
}  // namespace nx::ui::detail

DWORD GetCurrentThreadId() {
  // gettid is asked once per thread and cached in a thread_local.
  thread_local const DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
  return id;
}

// A class name needs a real string and a procedure. A name may repeat across instances but never a
// built-in class's name.
ATOM RegisterClass(const WNDCLASSW* wc) {
  if (wc == nullptr || wc->lpszClassName == nullptr || IS_INTRESOURCE(wc->lpszClassName) ||
      wc->lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  register_system_classes();
  std::lock_guard lock(windows_mutex());
  auto& classes = tables().classes;
  const std::u16string_view name = nx::u16view(wc->lpszClassName);
  for (const auto& c : classes) {
    if (nx::u16eq_ci(c->name, name) && (c->system || c->instance == wc->hInstance)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = std::make_shared<WindowClass>();
  c->name = name;
  c->proc = wc->lpfnWndProc;
  c->instance = wc->hInstance;
  c->style = wc->style;
  c->background = wc->hbrBackground;
  classes.push_back(std::move(c));
  // The atom grows with the class count: with only the eleven built-in classes registered, the
  // first user class gets 0xC000 + 12 = 0xC00C.
  return static_cast<ATOM>(0xC000 + classes.size());
}

// Only a class registered by this instance can be removed. Windows that already exist keep their
// shared_ptr to it and go on working.
BOOL UnregisterClass(LPCWSTR name, HINSTANCE instance) {
  if (name == nullptr || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(windows_mutex());
  auto& classes = tables().classes;
  const auto it = std::find_if(classes.begin(), classes.end(), [&](const auto& c) {
    return !c->system && c->instance == instance && nx::u16eq_ci(c->name, nx::u16view(name));
  });
  if (it == classes.end()) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  classes.erase(it);
  return TRUE;
}

HWND CreateWindowEx(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int cx,
                    int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (class_name == nullptr || IS_INTRESOURCE(class_name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto cls = find_class(nx::u16view(class_name));
  if (cls == nullptr) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  Window* parent_w = nullptr;
  // The desktop handle passed as the parent counts as no parent.
  if (parent != nullptr && parent != GetDesktopWindow()) {
    parent_w = find(parent);
    if (parent_w == nullptr) return nullptr;
  }
  if ((style & WS_CHILD) && parent_w == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto w = std::make_unique<Window>();
  w->cls = cls;
  w->proc = cls->proc;
  w->instance = instance;
  w->style = style;
  w->ex_style = ex_style;
  w->topmost = (ex_style & WS_EX_TOPMOST) != 0;
  if (title != nullptr) w->text = nx::u16view(title);
  // CW_USEDEFAULT for x puts the window at (0, 0), CW_USEDEFAULT for cx makes it 0×0, and negative
  // sizes are clamped to zero.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (cx == CW_USEDEFAULT) cx = cy = 0;
  w->rect = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
  w->thread = GetCurrentThreadId();
  // A child takes the menu argument as its control id. A top-level window created with a parent
  // records that parent as its owner instead.
  if (style & WS_CHILD) {
    w->parent = parent;
    w->id = static_cast<int>(reinterpret_cast<ULONG_PTR>(menu));
  } else if (parent_w != nullptr) {
    w->owner = parent;
  }
  const bool visible = (style & WS_VISIBLE) != 0;
  w->style &= ~WS_VISIBLE;  // shown after WM_CREATE, as Windows does
  const HWND h = new_window_record(std::move(w));
  // The child joins its parent's list before WM_CREATE, so children stay in creation order, which
  // is also the tab order.
  if (parent_w != nullptr && (style & WS_CHILD)) parent_w->children.push_back(h);
  my_queue();  // the thread gets its queue with its first window

  CREATESTRUCTW cs{param, instance,   menu,    parent, cy, cx, y, x, static_cast<LONG>(style),
                   title, class_name, ex_style};
  // WM_CREATE returning -1 destroys the window and fails. The record is looked up again afterwards
  // because the procedure may have destroyed it.
  Window* me = find(h);
  if (call_proc(me, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (visible) {
    // A visible child only gets its flag and a change notice, with no WM_SHOWWINDOW. A top-level
    // window goes through ShowWindow so that the front end shows it.
    if ((style & WS_CHILD) != 0) {
      if ((me = find_quiet(h)) != nullptr) me->style |= WS_VISIBLE;
      notify_changed(h);
    } else {
      ShowWindow(h, SW_SHOW);
    }
  }
  return h;
}

// Runs in this order: hide the window, destroy owned windows, send WM_DESTROY, destroy children,
// send WM_NCDESTROY, then unlink and free the record. The record is looked up again after every
// step because a procedure may already have destroyed the window.
BOOL DestroyWindow(HWND hwnd) {
  Window* w = find(hwnd);
  if (w == nullptr) return FALSE;
  const bool top = w->parent == nullptr;
  if (top && (w->style & WS_VISIBLE)) {
    w->style &= ~WS_VISIBLE;
    if (const auto& fe = nx::ui::front_end(); fe.hidden != nullptr) fe.hidden(hwnd);
  }
  // Owned top-level windows go first, as on Windows.
  for (HWND other : all_windows()) {
    Window* o = find_quiet(other);
    if (o != nullptr && o->owner == hwnd) DestroyWindow(other);
  }
  w = find_quiet(hwnd);
  if (w == nullptr) return TRUE;
  call_proc(w, WM_DESTROY, 0, 0);
  w = find_quiet(hwnd);
  if (w == nullptr) return TRUE;
  const std::vector<HWND> children = w->children;
  for (HWND c : children) DestroyWindow(c);
  w = find_quiet(hwnd);
  if (w == nullptr) return TRUE;
  call_proc(w, WM_NCDESTROY, 0, 0);
  {
    std::lock_guard lock(windows_mutex());
    // From here on find and find_quiet no longer return this window, so messages posted to it
    // during teardown cannot reach it.
    w->destroying = true;
  }
  if (w->published) withdraw_window(hwnd);
  {
    // The timers and posted messages of this window are removed from its owning thread's queue, so
    // none is delivered to a handle that is gone.
    ThreadQueue& q = queue_of(w->thread);
    std::lock_guard lock(q.mutex);
    std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
    std::erase_if(q.posted, [&](const MSG& m) { return m.hwnd == hwnd; });
  }
  if (w->parent != nullptr) {
    if (Window* p = find_quiet(w->parent)) std::erase(p->children, hwnd);
    // If the parent remembered this control as its focus, that is cleared so the dialog does not
    // restore focus to a dead handle.
    if (Window* p = find_quiet(w->parent); p != nullptr && p->focus == hwnd) p->focus = nullptr;
  }
  if (top) {
    if (const auto& fe = nx::ui::front_end(); fe.destroyed != nullptr) fe.destroyed(hwnd);
  }
  delete_window_record(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  // A proxy for another process's window also counts as a window.
  return find_quiet(hwnd) != nullptr || is_remote(hwnd);
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return proc != nullptr ? proc(hwnd, msg, wparam, lparam) : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = find_quiet(hwnd);
  if (w == nullptr) return 0;
  switch (msg) {
    case WM_SETTEXT:
      // A null lparam sets an empty text.
      w->text = lparam != 0 ? nx::u16view(reinterpret_cast<LPCWSTR>(lparam)) : u"";
      notify_changed(hwnd);
      return TRUE;
    case WM_GETTEXT: {
      if (wparam == 0 || lparam == 0) return 0;
      auto* out = reinterpret_cast<WCHAR*>(lparam);
      // Copies at most wparam - 1 characters and terminates: "Hello" with wparam 3 gives "He" and
      // returns 2.
      const std::size_t n = std::min<std::size_t>(w->text.size(), wparam - 1);
      std::copy_n(w->text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      // BeginPaint and EndPaint validate the window even when the procedure draws nothing.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETFONT:
      w->font = reinterpret_cast<HFONT>(wparam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
    case WM_SYSCOMMAND:
      // The low four bits of the command are masked off before comparing, and the close request is
      // posted rather than handled at once.
      if ((wparam & 0xFFF0) == SC_CLOSE) PostMessage(hwnd, WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
  }
}

// Local top-level windows are tried first, in handle order, which is creation order. Only when
// none matches are other processes' published windows searched.
HWND FindWindow(LPCWSTR class_name, LPCWSTR title) {
  const bool any_class = class_name == nullptr;
  const bool any_title = title == nullptr;
  const std::u16string_view cls = any_class || IS_INTRESOURCE(class_name) ? u"" : nx::u16view(class_name);
  const std::u16string_view ttl = any_title ? u"" : nx::u16view(title);
  for (HWND h : all_windows()) {
    Window* w = find_quiet(h);
    if (w == nullptr || w->parent != nullptr) continue;
    if (!any_class && !nx::u16eq_ci(w->cls->name, cls)) continue;
    if (!any_title && !nx::u16eq_ci(w->text, ttl)) continue;
    return h;
  }
  return find_remote_window(cls, ttl, any_class, any_title);
}

HWND GetParent(HWND hwnd) {
  Window* w = find(hwnd);
  if (w == nullptr) return nullptr;
  // A child reports its parent, and a top-level window reports its owner.
  return w->parent != nullptr ? w->parent : w->owner;
}

HWND GetDesktopWindow() {
  return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x10010));
}

// Searches only direct children and returns the first with that id.
HWND GetDlgItem(HWND dlg, int id) {
  Window* w = find(dlg);
  if (w == nullptr) return nullptr;
  for (HWND c : w->children) {
    Window* cw = find_quiet(c);
    if (cw != nullptr && cw->id == id) return c;
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  Window* w = find(hwnd);
  return w != nullptr ? w->id : 0;
}

int GetClassName(HWND hwnd, LPWSTR out, int max) {
  Window* w = find(hwnd);
  if (w == nullptr || out == nullptr || max <= 0) return 0;
  // The class name is truncated to max - 1 characters and terminated.
  const int n = std::min<int>(static_cast<int>(w->cls->name.size()), max - 1);
  std::copy_n(w->cls->name.data(), n, out);
  out[n] = 0;
  return n;
}

// Any command other than SW_HIDE shows the window. The return value is the previous visibility,
// and when nothing changes no message is sent.
BOOL ShowWindow(HWND hwnd, int cmd) {
  Window* w = find(hwnd);
  if (w == nullptr) return FALSE;
  const bool was = (w->style & WS_VISIBLE) != 0;
  const bool show = cmd != SW_HIDE;
  if (was == show) return was;
  if (show) {
    w->style |= WS_VISIBLE;
  } else {
    w->style &= ~WS_VISIBLE;
  }
  // WM_SHOWWINDOW arrives after the style bit has changed. If the procedure destroys the window,
  // the function returns at once.
  call_proc(w, WM_SHOWWINDOW, show, 0);
  if ((w = find_quiet(hwnd)) == nullptr) return was;
  if (w->parent != nullptr) {
    notify_changed(hwnd);
  } else if (show) {
    w->invalid = true;
    if (const auto& fe = nx::ui::front_end(); fe.shown != nullptr) fe.shown(hwnd);
  } else if (const auto& fe = nx::ui::front_end(); fe.hidden != nullptr) {
    fe.hidden(hwnd);
  }
  return was;
}

BOOL IsWindowVisible(HWND hwnd) {
  // Visible only when the window and every ancestor have WS_VISIBLE. A broken parent chain counts
  // as hidden.
  for (Window* w = find_quiet(hwnd); w != nullptr; w = find_quiet(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (w->parent == nullptr) return TRUE;
  }
  return FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = find(hwnd);
  if (w == nullptr) return FALSE;
  // The return value is the previous disabled state. WM_ENABLE and the change notice are sent only
  // when the state really flips.
  const bool was_disabled = (w->style & WS_DISABLED) != 0;
  if (enable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
  }
  if (was_disabled != !enable) {
    call_proc(w, WM_ENABLE, enable, 0);
    notify_changed(hwnd);
  }
  return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = find_quiet(hwnd);
  return w != nullptr && !(w->style & WS_DISABLED);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The z-order only sets or clears the topmost flag.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  Window* w = find(hwnd);
  if (w == nullptr) return FALSE;
  if (!(flags & SWP_NOZORDER)) {
    if (after == HWND_TOPMOST) w->topmost = true;
    if (after == HWND_NOTOPMOST) w->topmost = false;
  }
  RECT r = w->rect;
  // A move keeps the size: {10,10,110,60} moved to (20,30) becomes {20,30,120,80}.
  if (!(flags & SWP_NOMOVE)) {
    r.right += x - r.left;
    r.bottom += y - r.top;
    r.left = x;
    r.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(cx, 0);
    r.bottom = r.top + std::max(cy, 0);
  }
  const bool resized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
                       (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
  w->rect = r;
  // WM_SIZE is sent only when the width or height changes. A top-level window's picture holds its
  // client pixels, so it is dropped at the old size.
  if (resized) {
    call_proc(w, WM_SIZE, 0,
              MAKELPARAM(static_cast<WORD>(r.right - r.left), static_cast<WORD>(r.bottom - r.top)));
    if ((w = find_quiet(hwnd)) == nullptr) return TRUE;
    if (w->parent == nullptr && w->picture != nullptr) {
      DeleteObject(w->picture);
      w->picture = nullptr;
    }
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  notify_changed(hwnd);
  return TRUE;
}

namespace {

// The screen position of a window's client origin.
POINT client_origin(HWND hwnd) {
  // Adds up rect.left and rect.top up the parent chain, with no frame counted: a dialog at
  // (100,50) with a child at (10,20) gives (110,70).
  POINT p{0, 0};
  for (Window* w = find_quiet(hwnd); w != nullptr; w = find_quiet(w->parent)) {
    p.x += w->rect.left;
    p.y += w->rect.top;
    if (w->parent == nullptr) break;
  }
  return p;
}

}  // namespace

BOOL GetWindowRect(HWND hwnd, RECT* out) {
  Window* w = find(hwnd);
  if (w == nullptr || out == nullptr) return FALSE;
  const POINT o = client_origin(hwnd);
  *out = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* out) {
  if (hwnd == GetDesktopWindow() && out != nullptr) {
    *out = RECT{0, 0, 1920, 1080};
    return TRUE;
  }
  Window* w = find(hwnd);
  if (w == nullptr || out == nullptr) return FALSE;
  *out = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* p) {
  if (find(hwnd) == nullptr || p == nullptr) return FALSE;
  const POINT o = client_origin(hwnd);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* p) {
  if (find(hwnd) == nullptr || p == nullptr) return FALSE;
  const POINT o = client_origin(hwnd);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  // A null or desktop handle stands for the screen.
  const POINT a = from != nullptr && from != GetDesktopWindow() ? client_origin(from) : POINT{0, 0};
  const POINT b = to != nullptr && to != GetDesktopWindow() ? client_origin(to) : POINT{0, 0};
  const LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points != nullptr && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // The offset is packed as low and high words: mapping from origin (110,70) to origin (100,50)
  // adds (10,20) and returns MAKELONG(10, 20).
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL SetWindowText(HWND hwnd, LPCWSTR text) {
  if (find(hwnd) == nullptr) return FALSE;
  // Going through SendMessage lets a subclassed or control procedure see the text change.
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : u"")) != 0;
}

int GetWindowText(HWND hwnd, LPWSTR out, int max) {
  if (out == nullptr || max <= 0 || find(hwnd) == nullptr) return 0;
  return static_cast<int>(
      SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(out)));
}

int GetWindowTextLength(HWND hwnd) {
  if (find(hwnd) == nullptr) return 0;
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  Window* w = find(hwnd);
  if (w == nullptr) return 0;
  LONG_PTR old = 0;
  auto swap = [&](auto& field) {
    old = static_cast<LONG_PTR>(field);
    field = static_cast<std::remove_reference_t<decltype(field)>>(value);
  };
  // For a dialog, non-negative indices are tried as DWLP slots first. Anything else falls through
  // to the general indices.
  if (w->dialog && index >= 0) {
    switch (index) {
      case DWLP_MSGRESULT:
        swap(w->dlg_result);
        return old;
      case DWLP_USER:
        swap(w->dlg_user);
        return old;
      case DWLP_DLGPROC:
        old = reinterpret_cast<LONG_PTR>(w->dlg_proc);
        w->dlg_proc = reinterpret_cast<DLGPROC>(value);
        return old;
      default:
        break;
    }
  }
  switch (index) {
    case GWLP_USERDATA:
      swap(w->user_data);
      return old;
    case GWL_STYLE:
      swap(w->style);
      // Changing the style is only recorded and reported to the front end; it sends no show or
      // enable messages.
      notify_changed(hwnd);
      return old;
    case GWL_EXSTYLE:
      swap(w->ex_style);
      return old;
    case GWLP_ID:
      swap(w->id);
      return old;
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    default:
      // Unknown indices, including GWLP_HINSTANCE, cannot be set and return 0 with
      // ERROR_INVALID_PARAMETER.
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  Window* w = find(hwnd);
  if (w == nullptr) return 0;
  if (w->dialog && index >= 0) {
    if (index == DWLP_MSGRESULT) return w->dlg_result;
    if (index == DWLP_USER) return w->dlg_user;
    if (index == DWLP_DLGPROC) return reinterpret_cast<LONG_PTR>(w->dlg_proc);
  }
  switch (index) {
    case GWLP_USERDATA:
      return w->user_data;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_ID:
      return w->id;
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

namespace {
// Focus is tracked per thread, matching the rule that a thread touches only its own windows.
thread_local HWND g_focus = nullptr;
}

// Setting the current focus again sends nothing. An invalid handle returns nullptr and leaves the
// focus unchanged. The order is WM_KILLFOCUS to the old window, the parent records the new one,
// then WM_SETFOCUS to the new window.
HWND SetFocus(HWND hwnd) {
  const HWND old = g_focus;
  if (hwnd == old) return old;
  if (hwnd != nullptr && find(hwnd) == nullptr) return nullptr;
  g_focus = hwnd;
  if (Window* o = find_quiet(old)) call_proc(o, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (Window* n = find_quiet(hwnd)) {
    if (Window* p = find_quiet(n->parent)) p->focus = hwnd;
    call_proc(n, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    notify_changed(hwnd);
  }
  // The old handle is returned only if that window still exists.
  return find_quiet(old) != nullptr ? old : nullptr;
}

HWND GetFocus() {
  // A focus window destroyed since it was set reads as no focus.
  if (find_quiet(g_focus) == nullptr) g_focus = nullptr;
  return g_focus;
}

BOOL SetForegroundWindow(HWND hwnd) {
  // Only checks that the handle names a window.
  return find(hwnd) != nullptr;
}

namespace {
// The system menu is the window itself: the items removed are kept in its record.
constexpr ULONG_PTR kMenuTag = 1;
}  // namespace

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  Window* w = find(hwnd);
  if (w == nullptr) return nullptr;
  if (revert) {
    w->removed_commands.clear();
    return nullptr;
  }
  // Window handles are multiples of 4, so the low bit is free to tag a menu handle. revert clears
  // the removed items and returns nullptr.
  return reinterpret_cast<HMENU>(reinterpret_cast<ULONG_PTR>(hwnd) | kMenuTag);
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  Window* w = find(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(menu) & ~kMenuTag));
  // Only MF_BYCOMMAND is accepted, and a command id is recorded once no matter how often it is
  // removed.
  if (w == nullptr || flags != MF_BYCOMMAND) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (std::find(w->removed_commands.begin(), w->removed_commands.end(), position) ==
      w->removed_commands.end())
    w->removed_commands.push_back(position);
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  return RemoveMenu(menu, position, flags);
}

HCURSOR LoadCursor(HINSTANCE, LPCWSTR name) {
  // The resource name itself serves as the handle, and the same goes for LoadIcon.
  return reinterpret_cast<HCURSOR>(const_cast<WCHAR*>(name));
}

HCURSOR SetCursor(HCURSOR cursor) {
  // Tracked per thread; the previous cursor is returned.
  thread_local HCURSOR current = nullptr;
  const HCURSOR old = current;
  current = cursor;
  return old;
}

HICON LoadIcon(HINSTANCE, LPCWSTR name) {
  return reinterpret_cast<HICON>(const_cast<WCHAR*>(name));
}
