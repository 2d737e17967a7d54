// The program's command words, the logon entry with the resident instance, and the preheat job.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nx/process.h"
#include "nx/registry.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/statusmon.h"
#include "nx/strings.h"
#include "nx/sync.h"
#include "nx_test_root.h"
#include "printer_endpoint.h"

namespace {

// Key under HKEY_LOCAL_MACHINE where "SetATM" and "charset" must leave the DWORD values "AtmMode"
// and "Language".
constexpr const char16_t* kProgramKey = u"software\\KelpData\\Printer\\statusmon";
// Run key whose "statusmon" value must exist only while an "install" instance is resident, and be
// gone after "uninstall" and after every one-shot word.
constexpr const char16_t* kRunKey = u"software\\microsoft\\windows\\currentversion\\run";

// Starts the program at NX_STATUSMON_PATH as a child process, with a private XDG config directory
// so its autostart desktop file lands under config_/autostart where the tests can look for it.
class StartTest : public nxtest::RootTest {
 protected:
  void SetUp() override {
    config_ = root() / "config";
    // Overwrite is 1, so a value from the outer environment cannot reach the child; the headless
    // UI lets it run without a display.
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    setenv("NXPRINT_UI", "headless", 1);
  }
  // Unset again so later tests in the same process do not inherit the test root's config
  // directory.
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("NXPRINT_UI");
  }
  HANDLE start(const std::vector<std::string>& args) {
    std::string error;
    // On failure start_process fills error; the test is marked failed but the null handle is still
    // returned, and finish turns it into -1.
    HANDLE h = nx::start_process(NX_STATUSMON_PATH, args, &error);
    EXPECT_NE(h, nullptr) << error;
    return h;
  }
  // The exit code, or -1 when the program did not end within the time.
  int finish(HANDLE h, DWORD ms = 30000) {
    if (h == nullptr) return -1;
    DWORD code = 0;
    // When the wait times out the exit code is not read and -1 is returned, but the handle is
    // still closed, so it is never waited on twice.
    const bool ended = WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
    if (ended) GetExitCodeProcess(h, &code);
    CloseHandle(h);
    return ended ? static_cast<int>(code) : -1;
  }
  // Start and wait in one step, for words that are expected to end by themselves.
  int run(const std::vector<std::string>& args) { return finish(start(args)); }
  // Reads a REG_DWORD; false when the key cannot be opened, the query fails or the value has
  // another type, so out is only meaningful on true.
  static bool read_dword(const char16_t* key_name, const char16_t* value, DWORD& out) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key_name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // size starts at sizeof out so the query cannot write past the DWORD.
    DWORD type = 0, size = sizeof out;
    const LONG rc = RegQueryValueEx(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&out), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_DWORD;
  }
  static bool has_value(const char16_t* key_name, const char16_t* value) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key_name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // A null buffer with size 0 only asks whether the value exists; its type and data are not
    // checked.
    DWORD type = 0, size = 0;
    const LONG rc = RegQueryValueEx(key, value, nullptr, &type, nullptr, &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
  }

  std::filesystem::path config_;
};

// No arguments, an unknown word, a missing ini, an unknown printer: every one of these runs ends
// with 1.
TEST_F(StartTest, EveryOneShotWordEndsWithOne) {
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(run({"Install"}), 1);  // the words are compared case-sensitively
  EXPECT_EQ(run({"CreateTextBMP", "/tmp/none.ini"}), 1);
  EXPECT_EQ(run({"security", "1", "NX Laser", "1031"}), 1);
  EXPECT_EQ(run({"accounting", "NX Laser", "1031"}), 1);
  EXPECT_EQ(run({"PREHEAT", "No Such Printer"}), 1);
  // None of the words may register autostart: neither the Run value nor the desktop file exists
  // afterwards.
  EXPECT_FALSE(has_value(kRunKey, u"statusmon"));
  EXPECT_FALSE(std::filesystem::exists(config_ / "autostart" / "statusmon.desktop"));
}

TEST_F(StartTest, SetATMAndCharsetWriteTheProgramsKey) {
  EXPECT_EQ(run({"SetATM", "1"}), 1);
  EXPECT_EQ(run({"charset", "4"}), 1);
  DWORD atm = 0, language = 0;
  ASSERT_TRUE(read_dword(kProgramKey, u"AtmMode", atm));
  ASSERT_TRUE(read_dword(kProgramKey, u"Language", language));
  EXPECT_EQ(atm, 1u);
  EXPECT_EQ(language, 4u);
}

TEST_F(StartTest, InstallStaysResidentOnceAndUninstallEndsIt) {
  // Lowercase "install" keeps the process running; its handle is kept so its own exit code can be
  // checked at the end.
  HANDLE resident = start({"install"});
  ASSERT_NE(resident, nullptr);
  HWND found = nullptr;
  // Up to 200 polls 50 ms apart, about 10 s, for a window of class "statusmon", the sign that the
  // instance is up.
  for (int i = 0; i < 200 && found == nullptr; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    found = FindWindow(u"statusmon", nullptr);
  }
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(has_value(kRunKey, u"statusmon"));
  std::ifstream desktop(config_ / "autostart" / "statusmon.desktop");
  std::stringstream text;
  text << desktop.rdbuf();
  // The Exec line must hold the quoted program path followed by " install" and a line end.
  EXPECT_NE(text.str().find(std::string("Exec=\"") + NX_STATUSMON_PATH + "\" install\n"), std::string::npos)
      << text.str();
  // A second start finds the first and ends at once with 0.
  EXPECT_EQ(run({"install"}), 0);
  // "uninstall" itself ends with 1; the first instance must then end with 0 within 10 s and both
  // autostart entries must be gone.
  EXPECT_EQ(run({"uninstall"}), 1);
  EXPECT_EQ(finish(resident, 10000), 0);
  EXPECT_FALSE(has_value(kRunKey, u"statusmon"));
  EXPECT_FALSE(std::filesystem::exists(config_ / "autostart" / "statusmon.desktop"));
}

// The whole way: the program sends the preheat job through the spooler to a printer on the USB
// test port; the printer receives both blocks in one connection. A second printer on a file port
// (no "USB" in its name) counts as a network printer and gets nothing.
TEST_F(StartTest, PreheatReachesAPrinterOnTheUsbTestPort) {
  // The socket in the test root plays the USB printer; the endpoint keeps the bytes of each
  // connection as one document.
  const auto sock = root() / "usb.sock";
  lmtest::PrinterEndpoint endpoint(sock);
  ASSERT_TRUE(endpoint.ok());
  nx::spool::PrinterDefinition def;
  def.name = u"NX USB";
  // The port name contains "USB", which is what makes this printer count as a USB printer.
  def.port = u"USBSOCK:" + nx::to_utf16(sock.string());
  def.driver = u"NX Laser GDI";
  std::string error;
  ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;
  const auto out = root() / "file-port.prn";
  // def is reused; only name and port change, and the file path lets the test see that nothing was
  // written.
  def.name = u"NX File";
  def.port = u"FILE:" + nx::to_utf16(out.string());
  ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;

  EXPECT_EQ(run({"PREHEAT", "NX USB"}), 1);
  EXPECT_EQ(run({"PREHEAT", "NX File"}), 1);
  const auto docs = endpoint.documents(1);
  ASSERT_EQ(docs.size(), 1u);
  const std::string block =
      "\x1B"
      "E\x1B%-12345X@PJL WAKEUP\r\n@PJL PREHEAT\r\n@PJL SET TIMEOUT=5\r\n@PJL EOJ\r\n\x1B%-12345X";
  // The block, 512 zero bytes, the block again. Comparing with == keeps the binary bytes out of
  // the failure text, which shows only the size.
  EXPECT_TRUE(docs[0] == block + std::string(512, '\0') + block) << docs[0].size() << " bytes arrived";
  EXPECT_FALSE(std::filesystem::exists(out));
}

// The preheat job as the port receives it, caught at the despooler.
std::vector<std::string> g_sent;
// Despooler hook: instead of sending to a port it records the document name, a line end and the
// whole spooled data, and returning true reports the job as done. g_sent is global because the
// hook is a plain function.
bool capture(const nx::spool::DespoolJob& job, std::string&) {
  std::ifstream in(job.data_file, std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  g_sent.push_back(nx::to_utf8(job.document) + "\n" + data.str());
  return true;
}

class PreheatTest : public nxtest::RootTest {
 protected:
  void SetUp() override {
    // Cleared for each test so g_sent holds only this test's jobs.
    g_sent.clear();
    nx::spool::set_despooler(capture);
  }
  // Removing the hook lets later tests despool normally.
  void TearDown() override { nx::spool::set_despooler(nullptr); }
  void add(const char16_t* name, const char16_t* port) {
    nx::spool::PrinterDefinition def;
    def.name = name;
    def.port = port;
    def.driver = u"NX Laser GDI";
    std::string error;
    ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;
  }
};

TEST_F(PreheatTest, AUsbPrinterGetsTwoBlocksApartBy512Zeros) {
  // The socket path need not exist: the hook takes the spooled data instead of the port.
  add(u"NX USB", u"USBSOCK:/tmp/none.sock");
  EXPECT_TRUE(SM_PreHeat(u"NX USB"));
  ASSERT_EQ(g_sent.size(), 1u);
  const std::string block =
      "\x1B"
      "E\x1B%-12345X@PJL WAKEUP\r\n@PJL PREHEAT\r\n@PJL SET TIMEOUT=5\r\n@PJL EOJ\r\n\x1B%-12345X";
  // 77 bytes; a mistyped escape in the literal shows up here before the comparison below.
  ASSERT_EQ(block.size(), 77u);
  // "PreHeat" is the document name the job was spooled under.
  EXPECT_EQ(g_sent[0], "PreHeat\n" + block + std::string(512, '\0') + block);
}

TEST_F(PreheatTest, AQueuedPreheatJobOrANetworkPortSendsNothing) {
  add(u"NX USB", u"USB001");
  add(u"NX Net", u"IP_127.0.0.1");
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinter(u"NX USB", &h, nullptr));
  std::u16string doc = u"preheat";
  DOC_INFO_1 info{doc.data(), nullptr, nullptr};
  // The open document leaves a job in the queue; while it is pending, SM_PreHeat sends nothing for
  // that printer.
  ASSERT_NE(StartDocPrinter(h, 1, &info), 0u);  // still being spooled
  EXPECT_FALSE(SM_PreHeat(u"NX USB"));
  EXPECT_FALSE(SM_PreHeat(u"NX Net"));
  // A null printer name is refused the same way.
  EXPECT_FALSE(SM_PreHeat(nullptr));
  EXPECT_TRUE(g_sent.empty());
  // Aborting before closing removes the pending job from the queue.
  AbortPrinter(h);
  ClosePrinter(h);
}

}  // namespace

// The autostart entry's Exec key: what the session reads back is the program's path, whatever it
// holds; a path with a line end is not written.
TEST(StatusmonAutostart, ThePathIsQuotedAsDesktopEntriesReadIt) {
  // Each path must come back in double quotes, with % doubled and each quote, $ or backslash
  // preceded by a backslash, after which every backslash is doubled once more. One backslash in
  // the path thus becomes four: escaped to two, then doubled.
  struct Case {
    std::string path, exec;
  };
  const Case cases[] = {
      {"/usr/bin/statusmon", "\"/usr/bin/statusmon\""},
      {"/opt/My Printer/statusmon", "\"/opt/My Printer/statusmon\""},
      {"/tmp/100%/statusmon", "\"/tmp/100%%/statusmon\""},
      {"/tmp/a\"b/statusmon", "\"/tmp/a\\\\\"b/statusmon\""},
      {"/tmp/$HOME/statusmon", "\"/tmp/\\\\$HOME/statusmon\""},
      {"/tmp/back\\slash/statusmon", "\"/tmp/back\\\\\\\\slash/statusmon\""},
  };
  for (const Case& c : cases) {
    std::string exec;
    ASSERT_TRUE(SM_DesktopExecArgument(c.path, &exec)) << c.path;
    EXPECT_EQ(exec, c.exec) << c.path;
  }
  std::string exec;
  // A line end in the path makes the call fail, so no entry is written for such a path; exec is
  // not checked.
  EXPECT_FALSE(SM_DesktopExecArgument("/tmp/line\nend/statusmon", &exec));
}
