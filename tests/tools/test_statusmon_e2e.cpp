// A printer error reaching the person at the desk: nxprint prints to the printer emulator, the
// language monitor holds the job and signals through the shared status file, and the status
// monitor's window (headless, in this process) shows it, hides it when it clears, and deletes the
// job when Delete is pressed.
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "emulator_process.h"
#include "nx/misc-path.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/statusmon.h"
#include "nx/strings.h"
#include "nx/ui-frontend.h"
#include "nx/ui-headless.h"
#include "nxprint_fixture.h"

namespace {

using nxtest::contains;
using nxtest::Emulator;

class StatusWindowEndToEnd : public nxtest::NxprintTest {
 protected:
  void SetUp() override {
    NxprintTest::SetUp();
    ASSERT_TRUE(std::filesystem::exists(nxtest::emulator_program())) << "the emulator is not built";
    nx::ui::use_front_end(nx::ui::FrontEndKind::Headless);
    SM_ResetState();
    SM_State& s = SM_GetState();
    ASSERT_TRUE(
        MISC_GetPathName(s.status_file, MAX_PATH, MISC_PATH_COMMON_DOCUMENTS | MISC_PATH_STATUS_FILE));
    SM_RegisterResources(instance());
    ASSERT_TRUE(SM_EnsureLanguageFile());
    main_ = SM_CreateMainWindow(instance(), u"statusmon_e2e");
    ASSERT_NE(main_, nullptr);
  }
  void TearDown() override {
    SM_HideDialog(false);
    if (IsWindow(main_)) DestroyWindow(main_);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    UnregisterClass(u"statusmon_e2e", instance());
    NxprintTest::TearDown();
  }
  HINSTANCE instance() { return reinterpret_cast<HINSTANCE>(&tag_); }
  void add_printer(const Emulator& emulator) {
    const auto r = run({"printer", "add", "Emu", "--port", "USBSOCK:" + emulator.socket().string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // Runs the status monitor's messages (its 250 ms poll) until `done` or 60 s passed.
  bool pump_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    MSG msg;
    while (std::chrono::steady_clock::now() < end) {
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessage(SM_GetState().dialog, &msg)) DispatchMessage(&msg);
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool shown() const { return SM_GetState().dialog != nullptr && IsWindowVisible(SM_GetState().dialog); }
  std::u16string first_field() const {
    return nx::ui::headless::state(SM_GetState().dialog, IDC_SM_FIELD_FIRST).text;
  }
  DWORD printer_status() const {
    nx::spool::PrinterSummary summary;
    EXPECT_TRUE(nx::spool::get_printer(u"Emu", summary));
    return summary.status;
  }

  int tag_ = 0;
  HWND main_ = nullptr;
};

TEST_F(StatusWindowEndToEnd, AHeldJobShowsTheWindowUntilTheConditionClears) {
  Emulator emulator(root(), "condition start=page:2 clear=signal set=12:1:0\n");
  ASSERT_TRUE(emulator.ready()) << emulator.log();
  add_printer(emulator);
  const auto pdf = write("three.pdf", nxtest::make_pdf(3));
  nxtest::NxprintProcess print(
      {"print", pdf.string(), "-P", "Emu", "-o", "media=A4", "-o", "media-source=tray-1"}, work_, root());
  ASSERT_TRUE(pump_until([&] { return shown(); })) << "the status window never appeared\n" << emulator.log();
  EXPECT_EQ(first_field(), u"Main tray paper empty.");
  EXPECT_NE(printer_status(), 0u) << "the error is mirrored into the printer's status";
  EXPECT_FALSE(contains(emulator.log(), "page 2 begins")) << "page 2 went out while held";

  emulator.signal(SIGUSR1);  // the tray is filled
  ASSERT_TRUE(pump_until([&] { return !shown(); })) << "the window stayed after the condition cleared";
  const auto printed = print.wait();
  EXPECT_EQ(printed.exit_code, 0) << printed.err;
  ASSERT_TRUE(emulator.wait_for_line("job-0002.prn")) << emulator.log();
  int pages = 0;
  decode(emulator.job(2), &pages);
  EXPECT_EQ(pages, 3) << "the job completes whole";
  EXPECT_TRUE(pump_until([&] { return printer_status() == 0; })) << "the printer's status is cleared";
}

TEST_F(StatusWindowEndToEnd, DeleteEndsTheHeldJobWithTheCancelBlock) {
  Emulator emulator(root(), "condition start=page:2 clear=signal set=6:1:1\n");
  ASSERT_TRUE(emulator.ready()) << emulator.log();
  add_printer(emulator);
  const auto pdf = write("three.pdf", nxtest::make_pdf(3));
  nxtest::NxprintProcess print(
      {"print", pdf.string(), "-P", "Emu", "-o", "media=A4", "-o", "media-source=tray-1"}, work_, root());
  ASSERT_TRUE(pump_until([&] { return shown(); })) << emulator.log();
  EXPECT_FALSE(nx::ui::headless::state(SM_GetState().dialog, IDC_SM_CONTINUE).visible)
      << "a jam offers no Continue";
  ASSERT_TRUE(nx::ui::headless::click(SM_GetState().dialog, IDC_SM_DELETE));
  EXPECT_FALSE(shown());
  const auto printed = print.wait();
  EXPECT_EQ(printed.exit_code, 3) << "a deleted job is a cancelled one\n" << printed.err;
  ASSERT_TRUE(emulator.wait_for_line("job-0002.prn")) << emulator.log();
  const std::string job = nxtest::read_file(emulator.job(2));
  const std::string block =
      "\x1b"
      "E\x1b%-12345X@PJL CANCEL\r\n@PJL EOJ\r\n\x1b%-12345X";
  EXPECT_TRUE(job.ends_with(block)) << "no cancel block at the end";
  EXPECT_FALSE(contains(emulator.log(), "page 2 begins"));
  EXPECT_TRUE(pump_until([&] { return printer_status() == 0; })) << "the printer's status returns to 0";
}

// A lone paper mismatch holds the page for half a minute unless the person says to go on: Continue
// releases it at once, while the printer still reports the other paper.
TEST_F(StatusWindowEndToEnd, ContinueReleasesALonePaperMismatchAtOnce) {
  Emulator emulator(root(), "condition start=page:1 clear=signal set=11:1:5\n");
  ASSERT_TRUE(emulator.ready()) << emulator.log();
  add_printer(emulator);
  const auto pdf = write("one.pdf", nxtest::make_pdf(1));
  nxtest::NxprintProcess print(
      {"print", pdf.string(), "-P", "Emu", "-o", "media=A4", "-o", "media-source=tray-1"}, work_, root());
  ASSERT_TRUE(pump_until([&] { return shown(); })) << emulator.log();
  const HWND dlg = SM_GetState().dialog;
  EXPECT_EQ(first_field(), u"Paper Mismatch.");
  EXPECT_TRUE(nx::ui::headless::state(dlg, IDC_SM_CONTINUE).visible);
  EXPECT_TRUE(nx::ui::headless::state(dlg, IDC_SM_CONTINUE).focused);
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(nx::ui::headless::click(dlg, IDC_SM_CONTINUE));
  EXPECT_FALSE(shown());
  const auto printed = print.wait();
  EXPECT_EQ(printed.exit_code, 0) << printed.err;
  // The half minute of the mismatch rule would have let it go too; Continue does not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(25));
  ASSERT_TRUE(emulator.wait_for_line("job-0002.prn")) << emulator.log();
  EXPECT_FALSE(contains(emulator.log(), "condition cleared")) << "the printer still had the other paper";
}

}  // namespace

namespace {

// With a display, adding a USB printer says how to get its errors on the desktop; without a
// display, for a network printer, or once the status monitor is registered, it says nothing.
TEST_F(StatusWindowEndToEnd, PrinterAddOffersTheStatusMonitorOnADesktop) {
  const std::string offer = "statusmon install";
  const auto config = root() / "config";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("DISPLAY", ":99", 1);
  auto r = run({"printer", "add", "Usb", "--port", "USBSOCK:" + (root() / "p.sock").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, offer)) << r.out;
  r = run({"printer", "add", "Net", "--port", "IP_127.0.0.1"});
  EXPECT_FALSE(contains(r.out, offer)) << "a network printer is not asked for its status\n" << r.out;
  std::filesystem::create_directories(config / "autostart");
  std::ofstream(config / "autostart" / "statusmon.desktop") << "[Desktop Entry]\n";
  r = run({"printer", "add", "Usb2", "--port", "USBSOCK:" + (root() / "q.sock").string()});
  EXPECT_FALSE(contains(r.out, offer)) << "already registered\n" << r.out;
  ::unsetenv("DISPLAY");
  std::filesystem::remove(config / "autostart" / "statusmon.desktop");
  r = run({"printer", "add", "Usb3", "--port", "USBSOCK:" + (root() / "r.sock").string()});
  EXPECT_FALSE(contains(r.out, offer)) << "no display\n" << r.out;
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
