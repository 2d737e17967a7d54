// Front ends: what shows a window model to a person. Exactly one is active per process:
// - headless: nothing is shown; tests and programs without a person drive dialogs by control id
//   (nx/ui-headless.h) and render windows to PNG;
// - qt: a Qt 6 Widgets module loaded when a display is present (DISPLAY or WAYLAND_DISPLAY);
// - terminal: no display but a terminal: a modal dialog asks its questions on /dev/tty;
// - none: neither; a modal dialog ends as Cancel and says so on standard error.
// NXPRINT_UI=headless|qt|terminal|none chooses one; otherwise the first that is available in the
// order qt, terminal, none.
#pragma once

#include <string>

#include "nx/wingdi.h"
#include "nx/winuser.h"

namespace nx::ui {

enum class FrontEndKind { Headless, Qt, Terminal, None };

// The hooks a front end offers the window manager. Every hook runs on the thread that owns the
// window concerned. All may be nullptr.
struct FrontEnd {
  FrontEndKind kind = FrontEndKind::None;
  const char* name = "";
  // A top-level window (a dialog, a sheet, a message box) became visible or hidden, or one of its
  // controls changed (text, state, geometry, visibility, enabled) or its picture was redrawn.
  void (*shown)(HWND top) = nullptr;
  void (*hidden)(HWND top) = nullptr;
  void (*changed)(HWND top, HWND control) = nullptr;
  void (*destroyed)(HWND top) = nullptr;
  // The window's picture was redrawn (nx::ui::window_picture has the new pixels).
  void (*painted)(HWND top) = nullptr;
  // A modal loop begins for this dialog. A front end that answers a dialog synchronously (the
  // terminal) does so here and returns true once it ended the dialog; false lets the loop run.
  bool (*run_modal)(HWND dialog) = nullptr;
  // Waits up to `milliseconds` for input of the person (and delivers it as messages), or returns
  // early when wake() is called. nullptr: the window manager waits on its own queue.
  void (*wait)(int milliseconds) = nullptr;
  void (*wake)() = nullptr;
  // Whether modal dialogs can be answered at all (false for none).
  bool can_answer = false;
};

// The pixels of a top-level window's client area as a 24-bpp bitmap, painted first when out of
// date; owned by the window. For front ends.
HBITMAP window_picture(HWND top);

// The active front end, chosen on first use.
const FrontEnd& front_end();
// For tests and programs that know what they want; replaces the active one.
void use_front_end(FrontEndKind kind);
// The name the last choice fell back from and why (empty when nothing failed), for diagnostics.
std::string front_end_note();

}  // namespace nx::ui
