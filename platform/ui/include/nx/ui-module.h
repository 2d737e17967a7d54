// What the window manager hands a front-end module loaded at run time (the Qt front end): the
// module links nothing of ours and reaches the window models only through this table, so the
// program's own symbols need not be exported and the module cannot reach behind the models.
#pragma once

#include <string>
#include <vector>

#include "nx/ui-frontend.h"
#include "nx/ui-headless.h"

namespace nx::ui {

// 2: a control's state carries its style, edit limit and list-view cells.
inline constexpr int kModuleAbi = 2;

struct TopInfo {
  std::u16string title;
  RECT rect{};  // on the screen; the client area has the same size
  bool visible = false;
  bool topmost = false;
  bool can_move = true;  // SC_MOVE not removed from the system menu
  bool can_size = true;  // SC_SIZE not removed
  bool modal = false;    // a modal loop runs for it
  HWND owner = nullptr;
};

struct ModelAccess {
  int abi;
  bool (*top_info)(HWND top, TopInfo* out);
  std::vector<headless::ControlState> (*tree)(HWND top);
  // The window's picture as R, G, B rows, top row first (painted first when out of date).
  bool (*picture_rgb)(HWND top, int* width, int* height, std::vector<unsigned char>* rgb);
  // A person's input, delivered as the messages it causes (see nx/ui-headless.h).
  bool (*click)(HWND dialog, int id);
  bool (*type)(HWND dialog, int id, std::u16string_view text);
  bool (*select)(HWND dialog, int id, int index);
  bool (*focus)(HWND dialog, int id);
  bool (*key)(HWND dialog, WPARAM virtual_key);
  bool (*scroll)(HWND dialog, int id, WORD code, int position);
  bool (*spin)(HWND dialog, int id, int delta);
  bool (*close)(HWND dialog);
  bool (*choose_page)(HWND sheet, int index);
  // Delivers what is waiting in the calling thread's queue (after a person's input).
  void (*pump)();
};

// The module's one entry point: fills `out` with its front end, or returns false with the reason
// (no display, Qt could not start).
using ModuleEntry = bool (*)(const ModelAccess* access, FrontEnd* out, std::string* why);
inline constexpr const char* kModuleEntryName = "nxui_front_end";

// A symbol of the loaded front-end module (nullptr when none is loaded or it has no such symbol):
// tests reach the module's own hooks through it, so they look at the same copy the program uses.
void* module_symbol(const char* name);

// What the Qt module's test hook `nxui_qt_geometry` fills: where each control's widget sits in the
// window's client area, in pixels. Plain C so the hook can be looked up with dlsym.
struct WidgetGeometry {
  void* hwnd;
  int x, y, width, height;
};

}  // namespace nx::ui
