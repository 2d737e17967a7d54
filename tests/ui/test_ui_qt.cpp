// The Qt front end: the demonstration dialog shown through the module, compared with the model,
// driven through a widget; and one real screen picture on a virtual X display.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nx/ui-frontend.h"
#include "nx/ui-headless.h"
#include "nx/ui-module.h"
#include "nx/uidemo.h"
#include "nx_test_root.h"

// The reader compiled into this test alone (static): the suite links no image library.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;
using nx::ui::headless::ControlState;

using GrabHook = bool (*)(HWND, const char*);
using GeometryHook = int (*)(HWND, nx::ui::WidgetGeometry*, int);
using TypeHook = bool (*)(HWND, HWND, const char16_t*);

// What the timer that drives the dialog saw (the dialog's thread only).
struct Drive {
  fs::path png;
  int ticks = 0;
  bool done = false;
  bool grabbed = false;
  std::vector<ControlState> model;              // the controls as the model has them
  std::vector<nx::ui::WidgetGeometry> widgets;  // where the module put their widgets
  std::u16string name_after_typing;             // the model's text of the user name field
  bool clicked = false, ok_enabled = false, ok_visible = false, dialog_visible = false;
};
Drive* g_drive = nullptr;

// Copies a picture the tests made to NXPRINT_TEST_PICTURES when that names a folder, to look at.
void keep_picture(const fs::path& png) {
  const char* keep = std::getenv("NXPRINT_TEST_PICTURES");
  if (keep == nullptr || *keep == 0) return;
  std::error_code ec;
  fs::copy_file(png, fs::path(keep) / png.filename(), fs::copy_options::overwrite_existing, ec);
}

void drive_demo(HWND, UINT, UINT_PTR timer, DWORD) {
  Drive& d = *g_drive;
  ++d.ticks;
  const HWND dlg = FindWindow(WC_DIALOG, u"Every control");
  if (dlg == nullptr && d.ticks < 50) return;
  KillTimer(nullptr, timer);
  if (dlg == nullptr) return;
  auto grab = reinterpret_cast<GrabHook>(nx::ui::module_symbol("nxui_qt_grab"));
  auto geometry = reinterpret_cast<GeometryHook>(nx::ui::module_symbol("nxui_qt_geometry"));
  auto type = reinterpret_cast<TypeHook>(nx::ui::module_symbol("nxui_qt_type"));
  if (grab != nullptr && geometry != nullptr && type != nullptr) {
    d.grabbed = grab(dlg, d.png.c_str());
    d.model = nx::ui::headless::tree(dlg);
    d.widgets.resize(64);
    const int n = geometry(dlg, d.widgets.data(), static_cast<int>(d.widgets.size()));
    d.widgets.resize(static_cast<std::size_t>(std::clamp(n, 0, 64)));
    type(dlg, GetDlgItem(dlg, nx::uidemo::kName), u"Alice");
    d.name_after_typing = nx::ui::headless::state(dlg, nx::uidemo::kName).text;
  }
  d.done = true;
  d.clicked = nx::ui::headless::click(dlg, IDOK);
  d.ok_enabled = IsWindowEnabled(GetDlgItem(dlg, IDOK)) != FALSE;
  d.ok_visible = IsWindowVisible(GetDlgItem(dlg, IDOK)) != FALSE;
  d.dialog_visible = IsWindowVisible(dlg) != FALSE;
  // A refused click must not leave the dialog waiting for a person who never comes.
  if (!d.clicked) EndDialog(dlg, IDCANCEL);
}

bool module_built() {
#ifdef NX_TEST_QT_MODULE
  std::error_code ec;
  return fs::exists(NX_TEST_QT_MODULE, ec);
#else
  return false;
#endif
}

// How many different colours the PNG has (0 when it cannot be read), counting up to `enough`.
int colours_in(const fs::path& png, int enough) {
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
  if (px == nullptr) return 0;
  std::vector<unsigned> seen;
  for (int i = 0; i < w * h && static_cast<int>(seen.size()) < enough; ++i) {
    const unsigned c = px[3 * i] << 16 | px[3 * i + 1] << 8 | px[3 * i + 2];
    if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
  }
  stbi_image_free(px);
  return static_cast<int>(seen.size());
}

class UiQt : public nxtest::RootTest {};

}  // namespace

TEST_F(UiQt, DemoDialogWidgetsSitOnTheModelsRectangles) {
  if (!module_built()) GTEST_SKIP() << "the Qt front end was not built (Qt 6 Widgets not found)";
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer this test has twice waited for ever in the dialog's loop (Qt's offscreen
  // event loop running, the driving timer never finishing); until that is understood it runs in the
  // normal build only, and the Xvfb test below still runs the Qt front end under the sanitizers.
  GTEST_SKIP() << "hangs now and then under AddressSanitizer; runs in the normal build";
#endif
  // Before the front end is chosen: Qt draws into memory, no display is needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  nx::ui::use_front_end(nx::ui::FrontEndKind::Qt);
  ASSERT_EQ(nx::ui::front_end().kind, nx::ui::FrontEndKind::Qt) << nx::ui::front_end_note();
  ASSERT_NE(nx::ui::module_symbol("nxui_qt_grab"), nullptr);

  const auto module = reinterpret_cast<HINSTANCE>(0x5151);
  nx::uidemo::register_demo(module);
  Drive drive;
  drive.png = root() / "qt-demo.png";
  g_drive = &drive;
  // A thread timer runs inside the dialog's own loop, once the window was shown.
  ASSERT_NE(SetTimer(nullptr, 0, 200, drive_demo), 0u);
  // On a loaded machine this dialog has twice stayed open after the driving timer had clicked OK.
  // Until that is understood, a dialog still open after a minute is cancelled from another thread
  // (the test then fails with what the timer saw) and one that does not even end then stops the
  // program, so that a run fails instead of waiting for ever.
  std::mutex m;
  std::condition_variable cv;
  bool finished = false, watchdog_fired = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) return;
    watchdog_fired = true;
    if (const HWND dlg = FindWindow(WC_DIALOG, u"Every control"))
      PostMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (cv.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) return;
    std::fprintf(stderr, "the demonstration dialog did not end, not even when cancelled: ticks %d, done %d\n",
                 g_drive != nullptr ? g_drive->ticks : -1, g_drive != nullptr && g_drive->done);
    std::_Exit(1);
  });
  const nx::uidemo::Answers a = nx::uidemo::run_demo(module);
  {
    std::lock_guard lock(m);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
  g_drive = nullptr;
  EXPECT_FALSE(watchdog_fired) << "the dialog was still open after a minute; the timer ran " << drive.ticks
                               << " times, done " << drive.done;

  ASSERT_TRUE(drive.done);
  EXPECT_TRUE(drive.clicked) << "OK enabled " << drive.ok_enabled << ", visible " << drive.ok_visible
                             << ", dialog visible " << drive.dialog_visible;
  EXPECT_TRUE(drive.grabbed);
  EXPECT_GT(colours_in(drive.png, 16), 8) << drive.png;
  keep_picture(drive.png);

  ASSERT_FALSE(drive.model.empty());
  EXPECT_EQ(drive.widgets.size(), drive.model.size());
  for (const ControlState& c : drive.model) {
    SCOPED_TRACE(::testing::Message() << "control " << c.id);
    const auto it = std::find_if(drive.widgets.begin(), drive.widgets.end(),
                                 [&](const nx::ui::WidgetGeometry& g) { return g.hwnd == c.hwnd; });
    ASSERT_NE(it, drive.widgets.end());
    int height = c.rect.bottom - c.rect.top;
    // A drop-down's rectangle holds its open list; the closed field is what is shown.
    if (c.kind == WC_COMBOBOX) height = std::min(height, 21);
    EXPECT_NEAR(it->x, c.rect.left, 1);
    EXPECT_NEAR(it->y, c.rect.top, 1);
    EXPECT_NEAR(it->width, c.rect.right - c.rect.left, 1);
    EXPECT_NEAR(it->height, height, 1);
  }
  // Typed into the Qt line edit, seen by the model, answered by the dialog.
  EXPECT_EQ(drive.name_after_typing, u"Alice");
  EXPECT_EQ(a.result, IDOK);
  EXPECT_EQ(a.name, u"Alice");
  EXPECT_EQ(a.paper, u"A4");
}

TEST_F(UiQt, ScreenshotOnAVirtualDisplayIsNotBlank) {
  if (!module_built()) GTEST_SKIP() << "the Qt front end was not built (Qt 6 Widgets not found)";
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
#ifdef NX_TEST_UIDEMO
  const fs::path png = root() / "qt-screen.png";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The demonstration program finds the display xvfb-run made, not the offscreen platform.
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("NXPRINT_UI");
#ifdef NX_TEST_LSAN_QT
    // A sanitized demonstration program would report what Qt keeps until exit as leaks.
    setenv("LSAN_OPTIONS", "suppressions=" NX_TEST_LSAN_QT, 1);
#endif
    const char* argv[] = {"timeout",      "60",           "xvfb-run",  "-a",
                          NX_TEST_UIDEMO, "--screenshot", png.c_str(), nullptr};
    execvp(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(fs::exists(png));
  EXPECT_GT(colours_in(png, 16), 1);
  keep_picture(png);
#endif
}
