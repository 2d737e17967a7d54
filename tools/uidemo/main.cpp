// nxprint-uidemo: opens the demonstration dialog (or the secret question) with the front end this
// session offers — Qt with a display, the terminal without one — and prints what was answered.
//   nxprint-uidemo [--secret] [--png FILE] [--screenshot FILE]
// --png draws the dialog headless into FILE and ends it as Cancel.
// --screenshot shows the dialog with the Qt front end, saves a picture of the whole screen into
// FILE once it is up, and ends it as Cancel (for trying the front end on a virtual display).
#include <cstdio>
#include <cstring>
#include <string>

#include "nx/strings.h"
#include "nx/ui-frontend.h"
#include "nx/ui-headless.h"
#include "nx/ui-module.h"
#include "nx/uidemo.h"

namespace {

std::string g_screenshot;  // where --screenshot saves the screen (main thread only)
bool g_shot_taken = false;

// Runs from the dialog's loop: by the second tick the window has been shown and painted.
void take_screenshot(HWND, UINT, UINT_PTR timer, DWORD) {
  static int ticks = 0;
  if (++ticks < 2) return;
  KillTimer(nullptr, timer);
  using Shot = bool (*)(const char*);
  if (auto shot = reinterpret_cast<Shot>(nx::ui::module_symbol("nxui_qt_screenshot")))
    g_shot_taken = shot(g_screenshot.c_str());
  if (HWND dlg = FindWindow(WC_DIALOG, nullptr))
    PostMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

}  // namespace

int main(int argc, char** argv) {
  bool secret = false;
  std::string png;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--secret") == 0) {
      secret = true;
    } else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
      png = argv[++i];
    } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
      g_screenshot = argv[++i];
    } else {
      std::fprintf(stderr, "usage: nxprint-uidemo [--secret] [--png FILE] [--screenshot FILE]\n");
      return 1;
    }
  }
  const auto module = reinterpret_cast<HINSTANCE>(&main);
  nx::uidemo::register_demo(module);
  if (!png.empty()) {
    nx::ui::use_front_end(nx::ui::FrontEndKind::Headless);
    bool written = false;
    std::string error;
    nx::ui::headless::on_modal([&](HWND dlg) {
      written = nx::ui::headless::render_png(dlg, png, &error);
      nx::ui::headless::click(dlg, IDCANCEL);
    });
    secret ? nx::uidemo::run_secret(module) : nx::uidemo::run_demo(module);
    if (!written) {
      std::fprintf(stderr, "nxprint-uidemo: %s\n", error.c_str());
      return 2;
    }
    return 0;
  }
  if (!g_screenshot.empty()) {
    nx::ui::use_front_end(nx::ui::FrontEndKind::Qt);
    if (nx::ui::front_end().kind != nx::ui::FrontEndKind::Qt) {
      std::fprintf(stderr, "nxprint-uidemo: %s\n", nx::ui::front_end_note().c_str());
      return 2;
    }
    SetTimer(nullptr, 0, 300, take_screenshot);
    secret ? nx::uidemo::run_secret(module) : nx::uidemo::run_demo(module);
    if (!g_shot_taken) {
      std::fprintf(stderr, "nxprint-uidemo: the screen could not be saved into %s\n", g_screenshot.c_str());
      return 2;
    }
    return 0;
  }
  if (const std::string note = nx::ui::front_end_note();
      !note.empty() && nx::ui::front_end().kind != nx::ui::FrontEndKind::Qt)
    std::fprintf(stderr, "nxprint-uidemo: %s\n", note.c_str());
  const nx::uidemo::Answers a = secret ? nx::uidemo::run_secret(module) : nx::uidemo::run_demo(module);
  std::printf("front end: %s\nresult: %s\n", nx::ui::front_end().name,
              a.result == IDOK       ? "OK"
              : a.result == IDCANCEL ? "Cancel"
                                     : std::to_string(a.result).c_str());
  if (a.result == IDOK) {
    // The password is not printed: only whether one was given and its length.
    std::printf("name: %s\npassword: %zu characters\n", nx::to_utf8(a.name).c_str(), a.password.size());
    if (secret) {
      std::printf("keep: %s\n", a.collate ? "yes" : "no");
    } else {
      std::printf("copies: %s\ncollate: %s\npaper: %s\nlandscape: %s\nscale: %d\n",
                  nx::to_utf8(a.copies).c_str(), a.collate ? "yes" : "no", nx::to_utf8(a.paper).c_str(),
                  a.landscape ? "yes" : "no", a.scale);
    }
  }
  return a.result == IDOK ? 0 : 3;
}
