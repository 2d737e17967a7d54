// Choosing the front end: the one asked for by NXPRINT_UI, else Qt with a display, else the
// terminal, else none.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "nx/ui-frontend.h"
#include "ui-frontends.h"

namespace nx::ui {
namespace {

// With can_answer false, run_modal_loop cancels every modal dialog.
const FrontEnd kNone{.kind = FrontEndKind::None, .name = "none", .can_answer = false};

std::mutex choice_mutex;  // guards g_active and g_note
const FrontEnd* g_active = nullptr;
// Holds the most recent reason Qt could not be loaded; front_end_note returns it.
std::string g_note;

bool has_terminal() {
  // O_NOCTTY keeps the open from making /dev/tty the controlling terminal. Success only proves a
  // terminal exists, so the descriptor is closed at once.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The NXPRINT_UI values headless, none and terminal win outright. "qt", or no value with a
// non-empty DISPLAY or WAYLAND_DISPLAY, tries Qt first. Any other value skips Qt. After Qt is
// skipped or fails, a terminal is used if /dev/tty opens, else none.
const FrontEnd* choose() {
  const char* asked = std::getenv("NXPRINT_UI");
  const std::string want = asked != nullptr ? asked : "";
  if (want == "headless") return &detail::headless_front_end();
  if (want == "none") return &kNone;
  if (want == "terminal") return &detail::terminal_front_end();
  const bool display = (std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != 0) ||
                       (std::getenv("WAYLAND_DISPLAY") != nullptr && *std::getenv("WAYLAND_DISPLAY") != 0);
  if (want == "qt" || (want.empty() && display)) {
    std::string why;
    if (const FrontEnd* qt = detail::load_qt_front_end(&why)) return qt;
    g_note = "the Qt front end is not available: " + why;
  }
  if (has_terminal()) return &detail::terminal_front_end();
  return &kNone;
}

}  // namespace

// The choice is made once, on first use, under the mutex. Later calls return the same front end
// unless use_front_end replaces it.
const FrontEnd& front_end() {
  std::lock_guard lock(choice_mutex);
  if (g_active == nullptr) g_active = choose();
  return *g_active;
}

void use_front_end(FrontEndKind kind) {
  std::lock_guard lock(choice_mutex);
  switch (kind) {
    case FrontEndKind::Headless:
      g_active = &detail::headless_front_end();
      break;
    case FrontEndKind::Terminal:
      g_active = &detail::terminal_front_end();
      break;
    case FrontEndKind::Qt: {
      std::string why;
      const FrontEnd* qt = detail::load_qt_front_end(&why);
      if (qt == nullptr) g_note = "the Qt front end is not available: " + why;
      // If Qt cannot load, the fallback is None, not the terminal.
      g_active = qt != nullptr ? qt : &kNone;
      break;
    }
    case FrontEndKind::None:
      g_active = &kNone;
      break;
  }
}

std::string front_end_note() {
  std::lock_guard lock(choice_mutex);
  return g_note;
}

}  // namespace nx::ui
